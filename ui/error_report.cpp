// The error table and the fatal report.
#include "ui/error_report.h"

#include <filesystem>
#include <map>

#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/numbers.h"
#include "wp/settings.h"

namespace ui {
namespace {

// Turns a run-time error into what the operator sees and what ERROR.LOG keeps. ReportFatalError
// takes the error's text from the table, lets ReportedFileName choose the file to name, prints
// both at fixed rows and then appends an ErrorLogEntry; a failure of that append is caught and
// noted on the screen, so it cannot hide the first error. NoStationLine stands apart and gives a
// hint for error 53. The table is built on first use and holds views of string literals, so the
// texts handed out stay valid for the whole run.
const std::map<int, std::string_view>& Table() {
  static const std::map<int, std::string_view> table = {
      {1, "NEXT without FOR"}, {2, "Syntax error"}, {3, "RETURN without GOSUB"}, {4, "Out of DATA"},
      {5, "Illegal function call"}, {6, "Overflow"}, {7, "Out of memory"}, {8, "Label not defined"},
      {9, "Subscript out of range"}, {10, "Duplicate definition"}, {11, "Division by zero"},
      {12, "Illegal in direct mode"}, {13, "Type mismatch"}, {14, "Out of string space"},
      {16, "String formula too complex"}, {17, "Cannot continue"}, {18, "Function not defined"},
      {19, "No RESUME"}, {20, "RESUME without error"}, {24, "Device timeout"}, {25, "Device fault"},
      {26, "FOR without NEXT"}, {27, "Out of paper"}, {29, "WHILE without WEND"},
      {30, "WEND without WHILE"}, {33, "Duplicate label"}, {35, "Subprogram NOT defined"},
      {37, "Argument-count mismatch"}, {38, "Array NOT defined"}, {40, "Variable required"},
      {50, "FIELD overflow"}, {51, "Internal error"}, {52, "Bad file name or number"},
      {53, "File NOT found"}, {54, "Bad file mode"}, {55, "File already open"},
      {56, "FIELD statement active"}, {57, "Device I/O error"}, {58, "File already exists"},
      {59, "Bad record length"}, {61, "Disk full"}, {62, "Input past end of file"},
      {63, "Bad record number"}, {64, "Bad file name"}, {67, "Too many files"},
      {68, "Device unavailable"}, {69, "Communication-buffer overflow"}, {70, "Permission denied"},
      {71, "Disk not ready"}, {72, "Disk-media error"}, {73, "Feature unavailable"},
      {74, "Rename across disks"}, {75, "Path/File access error"}, {76, "Path not found"},
      {80, "Feature removed"}, {81, "Invalid name"}, {82, "Table not found"}, {83, "Index not found"},
      {84, "Invalid column"}, {85, "No current record"}, {86, "Duplicate value for unique index"},
      {87, "Invalid operation on null index"}, {88, "Database needs repair"},
  };
  return table;
}

// A side file's refusal says why on a row of its own.
void ShowWhyRefused(platform::Screen& screen, int row, const platform::RunError& error) {
  // The kind of error is told by its dynamic type, so it must arrive by reference; a RunError
  // copied by value would have lost the reason and print nothing.
  const auto* refused = dynamic_cast<const platform::files::RefusedSideFile*>(&error);
  if (!refused) return;
  screen.Locate(row, 12);
  screen.PrintLine(refused->why());
}

}  // namespace

std::string_view ErrorMessage(int number) {
  const auto it = Table().find(number);
  // The numbers have gaps, such as 15 and 60, and for these the caller gets an empty text to print
  // after the number.
  return it == Table().end() ? std::string_view() : it->second;
}

std::string ErrorLogEntry(ProgramName program, int number, std::string_view lastFileName) {
  const char* header = program == ProgramName::Korndale ? "*** Korndale *** Execution error #"
                                                        : "*** Fallowby *** Execution error #";
  // The first CR LF ends the header line, and the other two leave two blank lines below it.
  std::string entry = header + common::NumberForm(number) + "\r\n\r\n\r\n";
  if (!lastFileName.empty()) entry += "Last file opened " + std::string(lastFileName) + "\r\n";
  // The row of 66 dashes closes the entry, which keeps it apart from the next one appended to the
  // same log.
  entry += std::string(66, '-') + "\r\n";
  return entry;
}

std::string_view ReportedFileName(const platform::RunError& error, std::string_view lastFileName) {
  if (error.file().empty() || error.number() == platform::kCapacityExceeded) return lastFileName;
  return error.file();
}

void ReportFatalError(platform::Console& console, ProgramName program, const platform::RunError& error,
                      std::string_view lastFileName, const platform::files::KeptFiles& kept,
                      std::string_view capacityFile) {
  auto& screen = console.screen();
  const int number = error.number();
  // This is a view into the error or into lastFileName, so both must live until the log entry has
  // been built.
  const std::string_view fileName = ReportedFileName(error, lastFileName);
  screen.SetColor(7, 0);
  screen.Clear();
  // The notice goes out from the top of the cleared screen. The rows below are set with Locate, so
  // they stay at 12 and 13 with or without it.
  if (!capacityFile.empty()) {
    screen.NewLine();
    screen.PrintLine("Vexor capacity exceeded make larger filesize or edit " + std::string(capacityFile));
    screen.NewLine();
  }
  screen.Locate(12, 12);
  screen.PrintLine("Execution Error #" + common::NumberForm(number) + " " + " " + std::string(ErrorMessage(number)));
  // Only the column differs between the programs: 12 for Korndale, 1 for Fallowby.
  screen.Locate(13, program == ProgramName::Korndale ? 12 : 1);
  screen.PrintLine("Last file opened " + std::string(fileName));
  ShowWhyRefused(screen, 14, error);
  console.Bell();
  // A RunError let out of here would end the report before the flush and put the log's failure in
  // place of the error being reported.
  try {
    platform::files::AppendSideFile(kErrorLogName, ErrorLogEntry(program, number, fileName), kept);
  } catch (const platform::RunError& e) {
    screen.Locate(15, 12);
    screen.PrintLine("ERROR.LOG could not be written:" + common::NumberForm(e.number()) + " " +
                     std::string(ErrorMessage(e.number())));
    if (e.file() != error.file()) ShowWhyRefused(screen, 16, e);  // a refused ERROR.LOG says why once
  }
  // The flush comes after the log attempt, so that the rows about a failed log are on the screen
  // before it.
  console.Flush();
}

std::string NoStationLine(int errorNumber) {
  // Error 53 may come from some other missing file; as long as KORNDALE.CFG is there, the
  // directory is a station and the hint would mislead.
  if (errorNumber != platform::kFileNotFound || platform::files::Exists(common::kConfigFileName)) return {};
  // This form of current_path reports failure through the code instead of throwing, for instance
  // when the directory has been removed; the line then falls back to general words.
  std::error_code failed;
  const std::string here = std::filesystem::current_path(failed).string();
  return std::string("no ") + common::kConfigFileName + " in " + (failed ? std::string("the current directory") : here) +
         ": start the command in the station's directory; korndale --new-database DIR makes a station";
}

}  // namespace ui
