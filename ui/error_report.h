// The fatal error trap of both programs: the table of error texts, the report
// on screen and the entry appended to ERROR.LOG.
#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace ui {

inline constexpr const char* kErrorLogName = "ERROR.LOG";

enum class ProgramName { Korndale, Fallowby };

// The text of an error number; empty for numbers outside the table.
std::string_view ErrorMessage(int number);

// The ERROR.LOG entry of one fatal error, CR LF line ends included.
std::string ErrorLogEntry(ProgramName program, int number, std::string_view lastFileName);

// The file a fatal report names: the file of the error (the one whose open,
// read or write failed), or `lastFileName`, the file last opened, for an error
// that names none and for the capacity error, whose notice names its WP file.
std::string_view ReportedFileName(const platform::RunError& error, std::string_view lastFileName);

// Shows the report of `error`, rings the bell and appends the entry to
// ERROR.LOG, a side file that may not lead to one of `kept`. The report names
// ReportedFileName. With a non-empty `capacityFile` (Fallowby only) it begins
// with the capacity notice naming that WP file; a side file refused says why
// below it. A log that cannot be written is noted on the screen and not retried.
void ReportFatalError(platform::Console& console, ProgramName program, const platform::RunError& error,
                      std::string_view lastFileName, const platform::files::KeptFiles& kept,
                      std::string_view capacityFile = {});

// The line an unattended command adds after the report of error 53 when the
// current directory holds no KORNDALE.CFG: where it looked, and that
// `korndale --new-database` makes a station. Empty otherwise.
std::string NoStationLine(int errorNumber);

}  // namespace ui
