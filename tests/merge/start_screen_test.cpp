// Fallowby's start-up, start screen and path question.
#include <gtest/gtest.h>

#include "fallowby_run.h"
#include "platform/files.h"

namespace {

using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::FirstScreenWith;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::TempDir;

// Drives the interactive program through a scripted console in a fresh temporary directory, then
// compares screen rows, outcome, bells and settings with what is expected. KORNDALE.CFG is written
// before each run except where its absence is the point. The capacity test calls StartUp directly
// and needs no keys. Expected rows are built with a column counted from 1, so column 5 puts four
// spaces before the text, and column 0 must not be passed.
std::string At(int col, const std::string& text) { return std::string(col - 1, ' ') + text; }

TEST(StartScreen, RowsOfBothFormats) {
  for (const std::string type : {"S", "L"}) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig(type));
    MergeConsole con;
    con.Keys("Q");
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
    ASSERT_EQ(con.snapshots.size(), 1u);
    const auto rows = DumpRows(FirstScreenWith(con, "Do you wish", 25));
    // Only the first 35 columns are compared, four spaces and 31 characters of title; the rest of
    // the row is left unchecked.
    EXPECT_EQ(rows[1].substr(0, 35), At(5, "Fallowby V2.13A   Vexor utility")) << type;
    EXPECT_EQ(rows[3], At(24, "Merivan database merge program")) << type;
    EXPECT_EQ(rows[8], type == "S" ? At(13, " Your system is set up with the SMALL capacity format")
                                   : At(10, " Your system is set up with the MASTER/LARGE capacity format"))
        << type;
    const std::vector<std::string> text = {
        "The files to be added must be in the Merivan format and in one directory or disk",
        "They will be compared by date and the newest  will  be used others will be added",
        "     They may be in any order,incomplete or a compilation of various files",
        "   or Merivan update messages, produced by Tolsend & Tolpost when run by ORBIS",
        "",
        "",
        "Read Files should be named #?.wp ( Like 0A.wp or 3Z.wp ). Records need not be in",
        "the proper Filename.ext as Fallowby will look at each one and merge them in",
        "",
        At(12, " Don't forget the final  \\  backslash in the path below !"),
        "",
        At(12, " Files will be placed in your WP/ Directory"),
        "",
        At(7, "Do you wish to clean up the existing database  first  <Y>es <N>o <Q>uit ?"),
    };
    // The 14 expected rows from index 11 on fix the screen at 25 rows, so an extra or missing row
    // fails here too.
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 11, rows.end()), text) << type;
  }
}

TEST(StartScreen, KeysAndPathAnswers) {
  struct Case {
    const char* name;
    std::string keys;  // keys after the first start screen, Enter as \r
    int startScreens;  // start screens shown in all
    int bells;
  };
  // In "N\rQ" the N declines the clean-up, the bare Enter gives an empty path and brings the start
  // screen back, and Q ends there: two start screens, no bell. In the last case the space is used
  // up between the merge and the second start screen; taken as an "other key" there, it would make
  // a third.
  const Case cases[] = {
      {"other key shows it again", "xQ", 2, 0},
      {"lower-case q ends", "q", 1, 0},
      {"empty path", "N\rQ", 2, 0},
      {"path without final separator", "NIN\rQ", 2, 1},
      {"q at the path question ends", "Nq  \r", 1, 0},
      {"clean-up comes back", "YQ", 2, 0},
      {"merge of a missing directory ends normally", "NNOWHERE/\r Q", 2, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    MergeConsole con;
    con.Keys(c.keys);
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal) << c.name;
    EXPECT_TRUE(con.ScriptDone()) << c.name;
    EXPECT_EQ(testsupport::ScreensWith(con, "Do you wish", 25), static_cast<size_t>(c.startScreens)) << c.name;
    EXPECT_EQ(con.bells, c.bells) << c.name;
  }
}

TEST(PathQuestion, RowsWhileTyping) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  RunFallowbyScript(con);
  const auto rows = DumpRows(FirstScreenWith(con, "in/", 25));  // before Enter
  EXPECT_EQ(rows[23], "What is the full input path, as in C:\\VEXOR\\ or Disk as in B:\\ <Q>uit ?");
  // The typed path starts in the second column.
  EXPECT_EQ(rows[24].substr(0, 5), " in/ ");
}

TEST(StartUp, WholeNumberCapacity) {
  struct Case {
    const char* value;
    double limit;
  };
  // Halves round to the even number, so 100.5 gives 100 but 101.5 gives 102. A result of 0, as
  // from 0.4, and anything above 32000 become 32000, while a negative value stays.
  const Case cases[] = {
      {"100.5", 100}, {"101.5", 102}, {"500", 500},     {"0", 32000},       {"0.4", 32000},
      {"32000.4", 32000}, {"40000", 32000}, {"99999999999999999999", 32000}, {"-5", -5}, {"ABC", 32000},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig("S", c.value, "SUB\\HIERLOOK.TXT"));
    MergeConsole con;
    merge::Fallowby f(con);
    merge::StartUp(f);
    EXPECT_EQ(f.settings.fileSizeLimit, c.limit) << c.value;
    // The directory part stays in lastFileName but is cut from lookupFileName. No such file exists
    // here, so StartUp must return without it.
    EXPECT_EQ(f.lastFileName, "SUB\\HIERLOOK.TXT") << c.value;
    EXPECT_EQ(f.hier.lookupFileName, "HIERLOOK.TXT") << c.value;
  }
}

TEST(StartUp, MissingConfigurationIsReported) {
  TempDir dir;
  MergeConsole con;
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported);
  // No keys were scripted, so the report is read from the screen as the run left it.
  const auto rows = DumpRows(con.screen().Dump());
  EXPECT_EQ(rows[11], At(12, "Execution Error # 53  File NOT found"));
  EXPECT_EQ(rows[12], "Last file opened KORNDALE.CFG");
  EXPECT_EQ(dir.Read("ERROR.LOG"), "*** Fallowby *** Execution error # 53\r\n\r\n\r\nLast file opened KORNDALE.CFG\r\n" +
                                       std::string(66, '-') + "\r\n");
  EXPECT_EQ(con.bells, 1);
}

}  // namespace
