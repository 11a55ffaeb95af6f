// Korndale's current record: its lookup in its WP file, and its write under
// the database lock with the check that nobody changed it meanwhile.
#include <optional>

#include "korndale/korndale.h"
#include "wp/wp_record.h"

namespace editor {

bool FindRecord(Korndale& k, const std::string& callsign, const std::string& fileName) {
  return TakeFoundRecord(k, common::FindRecord(callsign, fileName));
}

bool TakeFoundRecord(Korndale& k, common::FoundRecord found) {
  if (!found.found) return false;
  common::ClearRecord(k.record);
  k.recordLineText = std::move(found.lineText);
  k.record = std::move(found.record);
  return true;
}

platform::DatabaseLock& DatabaseLockOf(Korndale& k) {
  if (!k.databaseLock) k.databaseLock.emplace(k.settings.databaseDir, "korndale");
  return *k.databaseLock;
}

platform::LockTake ConsoleLockTake(Korndale& k, const ShowText& showWait) {
  return [&k, showWait](platform::DatabaseLock& lock) { return platform::TakeLockAtConsole(lock, k.console, showWait); };
}

WriteOutcome WriteCurrentRecord(Korndale& k, common::WriteMode mode, const ShowText& showWait) {
  std::optional<platform::LockHold> hold;
  try {
    hold.emplace(DatabaseLockOf(k), ConsoleLockTake(k, showWait));
  } catch (const platform::LockError& e) {
    // The edit stays where it is: the screen says why it cannot be written.
    k.lockProblem = e;
    return WriteOutcome::NoLock;
  }
  if (!hold->held()) return WriteOutcome::GaveUp;
  const auto stored = common::FindRecord(k.record.callsign, k.recordFileName);
  if (stored.found ? stored.lineText != k.recordLineText : !k.recordLineText.empty()) return WriteOutcome::Changed;
  const std::string line = common::BuildRecordLine(k.record);
  common::ClearRecord(k.record);
  common::WriteRecord(mode, line, k.recordFileName);
  return WriteOutcome::Written;
}

}  // namespace editor
