// The usage error's line in MERGE.LOG.
#include "wp/run_log.h"

#include <string>

#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/dates.h"
#include "wp/kept_files.h"
#include "wp/settings.h"
#include "wp/text.h"

namespace common {

void LogUsageError(std::string_view input, std::string_view problem) {
  if (!platform::files::Exists(kConfigFileName)) return;
  Settings settings;
  std::string lastFileName = kConfigFileName;
  try {
    ReadConfiguration(settings, lastFileName);
    const std::string line =
        LogTimeStamp() + " | " + LogField(input) + " | usage error: " + LogField(problem) + " | not run\r\n";
    platform::files::AppendSideFile(kMergeLogName, line, KeptFilesOf(settings));
  } catch (const platform::RunError&) {
    // The usage error on standard error is the report; a log that cannot be written adds nothing to it.
  }
}

}  // namespace common
