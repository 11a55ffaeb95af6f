// The counts of a merge run and its line in MERGE.LOG, and the check of the
// side files a run appends to.
#include <ctime>
#include <string_view>

#include "common/error_report.h"
#include "common/kept_files.h"
#include "common/settings.h"
#include "merge/fallowby.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace merge {

std::string CountsText(const MergeCounts& c) {
  return std::to_string(c.read) + " lines read, " + std::to_string(c.added) + " added, " +
         std::to_string(c.replaced) + " replaced, " + std::to_string(c.kept) + " kept, " +
         std::to_string(c.rejected) + " rejected, " + std::to_string(c.notFiled) + " not filed";
}

int AppendMergeLog(const Fallowby& f, const std::string& input, const MergeCounts& counts, const std::string& ending) {
  return AppendRunLog(f, input, CountsText(counts), ending);
}

namespace {

// The local date and time a log line begins with.
std::string LogStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

// A command line's text as one log field: at most 200 bytes, each control byte and "|" as "?".
std::string LogField(std::string_view text) {
  std::string field(text.substr(0, 200));
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '|') c = '?';
  return field;
}

}  // namespace

int AppendRunLog(const Fallowby& f, const std::string& input, const std::string& countsText,
                 const std::string& ending) {
  const std::string line = LogStamp() + " | " + input + " | " + countsText + " | " + ending + "\r\n";
  try {
    platform::files::AppendSideFile(kMergeLogName, line, f.keptFiles);
  } catch (const platform::RunError& e) {
    return e.number();
  }
  return 0;
}

void LogUsageError(std::string_view input, std::string_view problem) {
  if (!platform::files::Exists(common::kConfigFileName)) return;
  common::Settings settings;
  std::string lastFileName = common::kConfigFileName;
  try {
    common::ReadConfiguration(settings, lastFileName);
    const std::string line = LogStamp() + " | " + LogField(input) + " | usage error: " + LogField(problem) +
                             " | not run\r\n";
    platform::files::AppendSideFile(kMergeLogName, line, common::KeptFilesOf(settings));
  } catch (const platform::RunError&) {
    // The usage error on standard error is the report; a log that cannot be written adds nothing to it.
  }
}

void CheckRunSideFiles(const Fallowby& f) {
  for (const char* side : {kMergeLogName, common::kErrorLogName}) platform::files::CheckSideFile(side, f.keptFiles);
}

// Number 76 gives "ended by error 76 (...)", with the text of common::ErrorMessage in the
// brackets.
std::string EndedByError(int number) {
  return "ended by error " + std::to_string(number) + " (" + std::string(common::ErrorMessage(number)) + ")";
}

}  // namespace merge
