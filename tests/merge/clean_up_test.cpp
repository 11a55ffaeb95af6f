// The clean-up before a merge: lines kept, repaired and removed, the totals,
// the names looked at in each format, and the counts of each clean-up.
#include <gtest/gtest.h>

#include "fallowby_run.h"

namespace {

using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::FileMap;
using testsupport::FilesBesideTheLock;
using testsupport::FirstScreenWith;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::TempDir;

// Runs the whole program on a scripted console against a small WP directory, then compares the
// files left on disk, the number of keyboard tests and the screens kept at those tests.
// WriteDatabase has to come before the run, since it supplies both the configuration and the
// files. In the key scripts Y starts a clean-up and the final Q leaves the program from the start
// screen.
const std::string kMixed =
    "C~Q1ABC Q~Q9BBS O~910101 \r\n"
    "C~Q1 Q~Q9BBS\r\n"
    "C~Q1 X Q~Q9BBS\r\n"
    "C~Q Q~Q9BBS\r\n"
    "\r\n"
    "C~Q2ABC O~910101 \r\n"
    "C~Q3ABC Q~Q9\nBBS \r\n";

// What a clean-up makes of kMixed: three lines are kept as they are and the Q3ABC line is repaired
// by dropping its stray LF, giving 4 done and 1 fixed. The callsign without a digit, the empty
// line and the line without a home BBS are the 3 removed.
const std::string kCleaned = "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q1 Q~Q9BBS\r\nC~Q1 X Q~Q9BBS\r\nC~Q3ABC Q~Q9BBS \r\n";

void WriteDatabase(TempDir& dir, const std::string& type, const FileMap& files) {
  dir.Write("KORNDALE.CFG", FallowbyConfig(type));
  std::filesystem::create_directories(dir.path() / "WP");
  for (const auto& [name, text] : files) dir.Write("WP/" + name, text);
}

TEST(CleanDatabase, LinesKeptRepairedAndRemoved) {
  TempDir dir;
  WriteDatabase(dir, "S", {{"0C.WP", kMixed}, {"0d.wp", ""}, {"0E.WP", "C~Q1ABE Q~Q9BBS \nC~Q2ABE \n"},
                           {"1A.WP", "junk\r\n"}});
  MergeConsole con;
  con.Keys("YQ");
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
  // 1A.WP keeps its junk because file type S does not look at it. In 0E.WP the bare LF becomes CR
  // LF.
  const FileMap expected = {
      {"0C.WP", kCleaned},
      {"0d.wp", ""},
      {"0E.WP", "C~Q1ABE Q~Q9BBS \r\n"},
      {"1A.WP", "junk\r\n"},
  };
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), expected);

  // 26 names, each tested for a key before it, and the three files after them.
  ASSERT_EQ(con.keyboardTests, 29);
  const auto rows = DumpRows(con.keyboardScreens.back());
  const std::vector<std::string> messages = {
      "0C~Q1ABC Q~Q9BBS O~910101",
      "0C~Q1 Q~Q9BBS",
      "0C~Q1 X Q~Q9BBS",
      "Fixed bad format",
      "0C~Q3ABC Q~Q9BBS",
      "Total done  4     Total fixed  1     Total bad lines removed  3",
      "Total done  4     Total fixed  1     Total bad lines removed  3",
      "0C~Q1ABE Q~Q9BBS",
      "Total done  5     Total fixed  1     Total bad lines removed  4",
      "",
  };
  // The totals run on over the files. The empty 0d.wp repeats the line unchanged, and 0E.WP adds
  // one done and one removed; its new line end does not count as a fix.
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 14, rows.begin() + 24), messages);
  EXPECT_EQ(rows[24], std::string(29, ' ') + "Hit any key to stop");
}

TEST(CleanDatabase, MasterLargeLooksAtAll260Names) {
  TempDir dir;
  WriteDatabase(dir, "L", {{"0A.WP", "bad\r\n"}, {"1A.WP", "bad\r\nC~Q1BA Q~Q9BBS \r\n"}, {"9Z.WP", "bad\r\n"}});
  MergeConsole con;
  con.Keys("YQ");
  RunFallowbyScript(con);
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), (FileMap{{"0A.WP", ""}, {"1A.WP", "C~Q1BA Q~Q9BBS \r\n"}, {"9Z.WP", ""}}));
  // 260 names, ten digits by 26 letters, plus one more test after each of the three files present.
  EXPECT_EQ(con.keyboardTests, 263);
}

TEST(CleanDatabase, CountsStartAgainAtTheStartScreen) {
  TempDir dir;
  WriteDatabase(dir, "S", {{"0C.WP", kMixed}});
  MergeConsole con;
  con.Keys("YYQ");
  RunFallowbyScript(con);
  // The second clean-up finds only kept lines.
  const auto rows = DumpRows(con.keyboardScreens.back());
  EXPECT_EQ(rows[22], "Total done  4     Total fixed  0     Total bad lines removed  0");
}

TEST(CleanDatabase, StopCheckBetweenFiles) {
  for (const char key : {'x', 'Q'}) {
    TempDir dir;
    WriteDatabase(dir, "S", {{"0C.WP", kMixed}, {"0E.WP", "bad\r\n"}});
    MergeConsole con;
    // Tests 1 to 3 come before 0A, 0B and 0C.
    con.waitingAt[4] = ' ';  // after 0C.WP
    con.Keys("Y" + std::string(1, key) + "Q");
    RunFallowbyScript(con);
    EXPECT_EQ(DumpRows(FirstScreenWith(con, "Hit any key to continue", 25))[24],
              std::string(23, ' ') + "Hit any key to continue or <Q>uit")
        << key;
    EXPECT_EQ(dir.Read("WP/0C.WP"), kCleaned) << key;
    // Q at the dialog leaves the next file untouched; another key goes on, and the bad line is
    // removed.
    EXPECT_EQ(dir.Read("WP/0E.WP"), key == 'Q' ? "bad\r\n" : "") << key;
    if (key != 'Q') {
      // The test after the dialog, before the next file.
      EXPECT_EQ(DumpRows(FirstScreenWith(con.keyboardScreens, "Hit any key stop", 25))[24],
                std::string(31, ' ') + "Hit any key stop");
    }
  }
}

}  // namespace
