// The counts of a merge run and its line in MERGE.LOG.
#include <ctime>

#include "common/error_report.h"
#include "merge/fallowby.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace merge {

std::string CountsText(const MergeCounts& c) {
  return std::to_string(c.read) + " lines read, " + std::to_string(c.added) + " added, " +
         std::to_string(c.replaced) + " replaced, " + std::to_string(c.kept) + " kept, " +
         std::to_string(c.rejected) + " rejected, " + std::to_string(c.notFiled) + " not filed";
}

int AppendMergeLog(const std::string& input, const MergeCounts& counts, const std::string& ending) {
  return AppendRunLog(input, CountsText(counts), ending);
}

// A log that cannot be written comes back as an error number, not as a RunError, so a caller that
// is already ending a run can finish doing so and decide for itself what the failure means.
int AppendRunLog(const std::string& input, const std::string& countsText, const std::string& ending) {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Four parts parted by " | ": time, input, counts, ending. The line is built whole and handed
  // over in one append, its line end included.
  const std::string line = std::string(stamp) + " | " + input + " | " + countsText + " | " + ending + "\r\n";
  try {
    platform::files::Append(kMergeLogName, line);
  } catch (const platform::RunError& e) {
    return e.number();
  }
  return 0;
}

// Number 76 gives "ended by error 76 (...)", with the text of common::ErrorMessage in the
// brackets.
std::string EndedByError(int number) {
  return "ended by error " + std::to_string(number) + " (" + std::string(common::ErrorMessage(number)) + ")";
}

}  // namespace merge
