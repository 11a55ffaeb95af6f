// The fatal error trap of both programs: the table of error texts, the report
// on screen and the entry appended to ERROR.LOG.
#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"

namespace common {

inline constexpr const char* kErrorLogName = "ERROR.LOG";

enum class ProgramName { Korndale, Fallowby };

// The text of an error number; empty for numbers outside the table.
std::string_view ErrorMessage(int number);

// The ERROR.LOG entry of one fatal error, CR LF line ends included.
std::string ErrorLogEntry(ProgramName program, int number, std::string_view lastFileName);

// Shows the report, rings the bell and appends the entry to ERROR.LOG. With a
// non-empty `capacityFile` (Fallowby only) the report begins with the capacity
// notice naming that WP file. A log that cannot be written is noted on the
// screen and not retried.
void ReportFatalError(platform::Console& console, ProgramName program, int number,
                      std::string_view lastFileName, std::string_view capacityFile = {});

}  // namespace common
