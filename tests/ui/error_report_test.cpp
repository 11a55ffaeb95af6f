// The fatal error report on screen and its ERROR.LOG entry, in both programs' forms.
#include "ui/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace {

using ui::ProgramName;

// The line that ends an ERROR.LOG entry: 66 hyphens and CR LF. The log tests compare whole file
// contents, so a change of length or line end shows in each of them.
const std::string kSeparator = std::string(66, '-') + "\r\n";

TEST(ErrorReport, MessageTable) {
  EXPECT_EQ(ui::ErrorMessage(53), "File NOT found");
  EXPECT_EQ(ui::ErrorMessage(88), "Database needs repair");
  EXPECT_EQ(ui::ErrorMessage(5), "Illegal function call");
  EXPECT_EQ(ui::ErrorMessage(76), "Path not found");
  // A number without a text gives an empty string, neither an error nor a stand-by message.
  EXPECT_EQ(ui::ErrorMessage(15), "");
  EXPECT_EQ(ui::ErrorMessage(255), "");
}

TEST(ErrorReport, KorndaleReportAndLog) {
  testsupport::TempDir dir;
  platform::ScriptedConsole con;
  // Old text on row 3 lets the check below prove that the report clears the screen first.
  con.screen().PrintAt(3, 1, "old text");
  ui::ReportFatalError(con, ProgramName::Korndale, platform::RunError(53, "KORNDALE.CFG"), "", {});
  // The second report shows that the log is appended to, not replaced, and that the bell sounds
  // once per report.
  ui::ReportFatalError(con, ProgramName::Korndale, platform::RunError(53, "KORNDALE.CFG"), "", {});
  const auto& s = con.screen();
  EXPECT_EQ(s.RowTrimmed(3), "");
  EXPECT_EQ(s.RowTrimmed(12), std::string(11, ' ') + "Execution Error # 53  File NOT found");
  EXPECT_EQ(s.RowTrimmed(13), std::string(11, ' ') + "Last file opened KORNDALE.CFG");
  EXPECT_EQ(con.bells, 2);
  const std::string entry = "*** Korndale *** Execution error # 53\r\n\r\n\r\nLast file opened KORNDALE.CFG\r\n" + kSeparator;
  EXPECT_EQ(dir.Read("ERROR.LOG"), entry + entry);
}

TEST(ErrorReport, EntryWithoutLastFileHasFourLines) {
  // Heading, two empty lines and separator make the four lines; the "Last file opened" line is
  // left out, not written empty.
  EXPECT_EQ(ui::ErrorLogEntry(ProgramName::Fallowby, 5, ""),
            "*** Fallowby *** Execution error # 5\r\n\r\n\r\n" + kSeparator);
}

TEST(ErrorReport, FallowbyCapacityForm) {
  testsupport::TempDir dir;
  platform::ScriptedConsole con;
  // The file in the fourth argument wins over the one in the RunError for the "Last file opened"
  // line, while the last argument is the file named on row 2.
  ui::ReportFatalError(con, ProgramName::Fallowby, platform::RunError(88, "WP/0C.WP"), "IN/0C.WP", {}, "WP/0C.WP");
  const auto& s = con.screen();
  EXPECT_EQ(s.RowTrimmed(1), "");
  EXPECT_EQ(s.RowTrimmed(2), "Vexor capacity exceeded make larger filesize or edit WP/0C.WP");
  EXPECT_EQ(s.RowTrimmed(12), std::string(11, ' ') + "Execution Error # 88  Database needs repair");
  EXPECT_EQ(s.RowTrimmed(13), "Last file opened IN/0C.WP");
  EXPECT_EQ(dir.Read("ERROR.LOG"),
            "*** Fallowby *** Execution error # 88\r\n\r\n\r\nLast file opened IN/0C.WP\r\n" + kSeparator);
}

TEST(ErrorReport, UnwritableLogIsNotedOnce) {
  testsupport::TempDir dir;
  // A directory of that name makes the log impossible to open for writing, whatever rights the
  // test runs with.
  std::filesystem::create_directory(dir.path() / "ERROR.LOG");
  platform::ScriptedConsole con;
  ui::ReportFatalError(con, ProgramName::Korndale, platform::RunError(61, ""), "", {});
  EXPECT_EQ(con.screen().RowTrimmed(12), std::string(11, ' ') + "Execution Error # 61  Disk full");
  EXPECT_NE(con.screen().RowTrimmed(15).find("ERROR.LOG could not be written"), std::string::npos);
}

}  // namespace
