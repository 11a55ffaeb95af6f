// MERGE.LOG, the log of the commands for a schedule, and the line a usage
// error of one of them leaves there, so that a cron job that never runs shows.
#pragma once
#include <string_view>

namespace common {

inline constexpr const char* kMergeLogName = "MERGE.LOG";

// Appends to MERGE.LOG, when the current directory holds KORNDALE.CFG, a line
// of the time, `input` (the command line), "usage error: " and `problem`, and
// "not run". Nothing else is touched; a configuration or log that cannot be
// read or written is passed over.
void LogUsageError(std::string_view input, std::string_view problem);

}  // namespace common
