// The save and delete of one entry, as every program that edits entries makes
// them: the field rule for typed text, and the write under the database lock
// that refuses an entry another program changed since it was shown.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/db_lock.h"
#include "wp/wp_record.h"

namespace common {

// Where typed text holds a character that no stored field may hold: "~" (it
// would start a field) or a control character (a line end would split the
// line). npos when there is none.
size_t UnstorableAt(std::string_view text);

// What every program says of a save or delete refused as Changed.
inline constexpr const char* kChangedNotSaved = "This entry was changed by another program meanwhile - not saved";
inline constexpr const char* kChangedNotDeleted = "This entry was changed by another program meanwhile - not deleted";

struct SaveResult {
  enum class Outcome {
    Written,
    Changed,  // the stored line is no longer the one shown: nothing written
    GaveUp,   // the lock was held elsewhere and the take gave up: nothing written
    NoLock,   // the lock cannot be had (lockProblem says why): nothing written
  } outcome;
  std::optional<platform::LockError> lockProblem;  // for NoLock
};

// Writes `record`'s line into `fileName` (save), or removes the stored line
// of its callsign (delete), holding the database lock taken by `take`, when
// the line stored now is still `shownLine`: the line as FindRecord gave it
// when the entry was shown, or empty for an entry that was not stored then.
// A file error is thrown as the file layer's RunError.
SaveResult SaveRecord(platform::DatabaseLock& lock, const platform::LockTake& take, WriteMode mode,
                      const WpRecord& record, std::string_view shownLine, const std::string& fileName);

}  // namespace common
