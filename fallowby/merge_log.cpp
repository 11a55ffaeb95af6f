// The counts of a merge run and its line in MERGE.LOG, and the check of the
// side files a run appends to.
#include <ctime>
#include <string_view>

#include "fallowby/fallowby.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "ui/error_report.h"
#include "wp/dates.h"
#include "wp/kept_files.h"
#include "wp/settings.h"
#include "wp/text.h"

namespace merge {

std::string CountsText(const MergeCounts& c) {
  return std::to_string(c.read) + " lines read, " + std::to_string(c.added) + " added, " +
         std::to_string(c.replaced) + " replaced, " + std::to_string(c.kept) + " kept, " +
         std::to_string(c.rejected) + " rejected, " + std::to_string(c.notFiled) + " not filed";
}

int AppendMergeLog(const Fallowby& f, const std::string& input, const MergeCounts& counts, const std::string& ending) {
  return AppendRunLog(f, input, CountsText(counts), ending);
}


int AppendRunLog(const Fallowby& f, const std::string& input, const std::string& countsText,
                 const std::string& ending) {
  // The whole line is built first and handed over in one append; a stopped run's ends with, say, "
  // | interrupted by signal 15" and CR LF.
  const std::string line = common::LogTimeStamp() + " | " + input + " | " + countsText + " | " + ending + "\r\n";
  try {
    platform::files::AppendSideFile(kMergeLogName, line, f.keptFiles);
  } catch (const platform::RunError& e) {
    return e.number();
  }
  return 0;
}

void CheckRunSideFiles(const Fallowby& f) {
  // MERGE.LOG is checked first, and a refusal there throws before ERROR.LOG is looked at.
  // f.keptFiles must be set by then, as StartUp does.
  for (const char* side : {kMergeLogName, ui::kErrorLogName}) platform::files::CheckSideFile(side, f.keptFiles);
}

std::string EndedByError(int number) {
  // For 88 this gives "ended by error 88 (", the message text and ")".
  return "ended by error " + std::to_string(number) + " (" + std::string(ui::ErrorMessage(number)) + ")";
}

}  // namespace merge
