// The save and delete of one entry under the database lock, with the check
// that nobody changed it since it was shown.
#include "wp/record_save.h"

namespace common {

size_t UnstorableAt(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '~' || byte < 0x20 || byte == 0x7F) return i;
  }
  return std::string_view::npos;
}

SaveResult SaveRecord(platform::DatabaseLock& lock, const platform::LockTake& take, WriteMode mode,
                      const WpRecord& record, std::string_view shownLine, const std::string& fileName) {
  using Outcome = SaveResult::Outcome;
  std::optional<platform::LockHold> hold;
  try {
    hold.emplace(lock, take);
  } catch (const platform::LockError& e) {
    return {Outcome::NoLock, e};
  }
  if (!hold->held()) return {Outcome::GaveUp, {}};
  const auto stored = FindRecord(record.callsign, fileName);
  if (stored.found ? stored.lineText != shownLine : !shownLine.empty()) return {Outcome::Changed, {}};
  WriteRecord(mode, BuildRecordLine(record), fileName);
  return {Outcome::Written, {}};
}

}  // namespace common
