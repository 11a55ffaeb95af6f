// Korndale's current record: its lookup in its WP file, and its write under
// the database lock with the check that nobody changed it meanwhile.
#include "korndale/korndale.h"
#include "wp/record_save.h"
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
  auto result = common::SaveRecord(DatabaseLockOf(k), ConsoleLockTake(k, showWait), mode, k.record, k.recordLineText,
                                   k.recordFileName);
  switch (result.outcome) {
    case common::SaveResult::Outcome::Written: common::ClearRecord(k.record); return WriteOutcome::Written;
    case common::SaveResult::Outcome::Changed: return WriteOutcome::Changed;
    case common::SaveResult::Outcome::GaveUp: return WriteOutcome::GaveUp;
    case common::SaveResult::Outcome::NoLock:
      // The edit stays where it is: the screen says why it cannot be written.
      k.lockProblem = std::move(result.lockProblem);
      return WriteOutcome::NoLock;
  }
  return WriteOutcome::GaveUp;
}

}  // namespace editor
