// Interrupting a merge: the pause dialogs between input files and after a
// line; a failed checkpoint, which ends the merge with its error number; a
// target that may not be written, which skips its lines; and a failure in the
// clean-up, which leaves that file as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "ui/error_report.h"

#include "fallowby_run.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "support/test_seams.h"
#include "support/unprivileged.h"

namespace {

using platform::files::FaultOp;
using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::FileMap;
using testsupport::FilesBesideTheLock;
using testsupport::FirstScreenWith;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::TempDir;

const FileMap kDatabase = {
    {"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q2ABC Q~Q9BBS O~910101 \r\nC~Q3ABC Q~Q9BBS \r\n"},
    {"0D.WP", "C~Q1ABD Q~Q9BBS O~910101 \r\n"},
};

// Merges the lines as IN/0A.WP into kDatabase and returns the WP files.
FileMap Merge(const std::vector<std::string>& lines, MergeConsole& con, TempDir& dir) {
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  for (const auto& [name, text] : kDatabase) dir.Write("WP/" + name, text);
  std::string input;
  for (const auto& l : lines) input += l + "\r\n";
  dir.Write("IN/0A.WP", input);
  con.Keys("N").Line("in/").Keys(" Q");
  RunFallowbyScript(con);
  return FilesBesideTheLock(dir.path() / "WP");
}

TEST(StopCheck, BetweenInputFiles) {
  for (const char key : {'x', 'Q'}) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\n");
    std::filesystem::create_directories(dir.path() / "WP");
    MergeConsole con;
    con.Keys("N").Line("in/").Waiting(" ").Keys(std::string(1, key));  // waiting at the first input name
    if (key != 'Q') con.Keys(" ");
    con.Keys("Q");
    RunFallowbyScript(con);
    EXPECT_TRUE(con.ScriptDone()) << key;
    EXPECT_EQ(DumpRows(FirstScreenWith(con, "Hit any key to continue", 25))[24],
              std::string(23, ' ') + "Hit any key to continue or <Q>uit")
        << key;
    EXPECT_EQ(dir.Has("WP/0C.WP"), key != 'Q') << key;
    if (key != 'Q') {
      // The test before 1A.WP, after the line of 0A.WP.
      EXPECT_EQ(DumpRows(FirstScreenWith(con.keyboardScreens, "IN/1A.WP", 25))[24].substr(0, 47),
                "Fm > IN/1A.WP" + std::string(18, ' ') + "Hit any key stop");
    }
  }
}

TEST(LineStopCheck, AfterALine) {
  for (const char key : {'x', 'Q'}) {
    TempDir dir;
    MergeConsole con;
    con.waitingAt[2] = ' ';  // the test after the first line of 0A.WP
    con.Keys("N").Line("in/").Keys(std::string(1, key));
    if (key != 'Q') con.Keys(" ");
    con.Keys("Q");
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\nC~Q2ABC Q~Q9BBS\r\n");
    std::filesystem::create_directories(dir.path() / "WP");
    RunFallowbyScript(con);
    EXPECT_TRUE(con.ScriptDone()) << key;
    const auto dialog = DumpRows(FirstScreenWith(con, "Hit any key to continue", 25));
    EXPECT_EQ(dialog[24], std::string(25, ' ') + "Hit any key to continue or <Q>uit") << key;
    if (key == 'Q') {
      EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS \r\n");
      continue;
    }
    EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS \r\nC~Q2ABC Q~Q9BBS \r\n");
    // The test after the second line.
    EXPECT_EQ(DumpRows(FirstScreenWith(con.keyboardScreens, "Checking C~Q2ABC"))[24].substr(0, 48),
              std::string(29, ' ') + "Hit any key to stop");
    // Back one row above: the next line's empty line ends the row of the filing report.
    const auto end = DumpRows(FirstScreenWith(con, "Hit any key to return to menu", 25));
    EXPECT_EQ(end[3], "Filed in < WP/0C.WP > Filesize is < 18  > Run count < 1 >");
    EXPECT_EQ(end[4], "Checking C~Q2ABC");
  }
}

// Five of these lines are filed, one write each; the fourth is older and dropped.
const std::vector<std::string> kFaultLines = {
    "C~Q2ABC Q~Q8BBS O~920101",  // replace in 0C.WP
    "C~Q4ABC Q~Q8BBS",           // append to 0C.WP
    "C~Q1ABE Q~Q8BBS",           // first entry of 0E.WP
    "C~Q1ABD Q~Q8BBS O~900101",  // dropped
    "C~Q1ABD Q~Q8BBS O~950101",  // replace in 0D.WP
    "C~Q2ABE Q~Q8BBS",           // append to 0E.WP
};

// kDatabase, and kFaultLines as IN/0A.WP.
void WriteFaultFixture(TempDir& dir) {
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  for (const auto& [file, text] : kDatabase) dir.Write("WP/" + file, text);
  std::string input;
  for (const auto& l : kFaultLines) input += l + "\r\n";
  dir.Write("IN/0A.WP", input);
}

// The lines reach the disk at the checkpoint before the end-of-run dialog,
// which writes 0C.WP, 0D.WP and 0E.WP. A failure of any of its writes, flushes
// or renames ends the merge through the error trap with its number, the other
// files written; the same input merged again gives the uninterrupted result.
TEST(FaultSeam, AFailedCheckpointEndsTheMergeWithItsNumber) {
  FileMap uninterrupted;
  {
    TempDir dir;
    MergeConsole con;
    uninterrupted = Merge(kFaultLines, con, dir);
  }
  for (const int number : {platform::kDiskFull, platform::kDeviceIoError, platform::kPermissionDenied}) {
    for (const FaultOp op : {FaultOp::Write, FaultOp::Flush, FaultOp::Rename}) {
      for (int n = 1; n <= 3; ++n) {
        const std::string name = "error " + std::to_string(number) + " at operation " +
                                 std::to_string(static_cast<int>(op)) + " number " + std::to_string(n);
        TempDir dir;
        WriteFaultFixture(dir);
        MergeConsole con;
        con.Keys("N").Line("in/");
        {
          platform::files::FaultGuard fault(op, n, number);
          EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported) << name;
        }
        EXPECT_TRUE(con.ScriptDone()) << name;
        const std::string text = std::string(ui::ErrorMessage(number));
        const auto rows = DumpRows(con.screen().Dump());
        EXPECT_EQ(rows[11], std::string(11, ' ') + "Execution Error # " + std::to_string(number) + "  " + text) << name;
        const std::string failed = std::string("WP/0") + "CDE"[n - 1] + ".WP";
        EXPECT_EQ(rows[12], "Last file opened " + failed) << name;
        // The files the checkpoint could write are written.
        for (const auto& [file, written] : FilesBesideTheLock(dir.path() / "WP"))
          EXPECT_EQ(written, "WP/" + file == failed ? (kDatabase.count(file) ? kDatabase.at(file) : "") : uninterrupted.at(file))
              << name << " " << file;
        EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # " + std::to_string(number)))
            << name;
        // No temporary file is left, and the same input merged again completes the merge.
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "WP"))
          EXPECT_FALSE(e.path().filename().string().starts_with(".wp-tmp-")) << name;
        MergeConsole again;
        again.Keys("N").Line("in/").Keys(" Q");
        EXPECT_EQ(RunFallowbyScript(again), merge::Outcome::Normal) << name;
        EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), uninterrupted) << name;
      }
    }
  }
}

// The directory flush after the checkpoint's renames fails as a failing
// device would: the merge ends through the error trap with 57 and says so in
// MERGE.LOG; the files were renamed whole, and the same input merged again
// gives the uninterrupted result.
TEST(FaultSeam, AFailedDirectoryFlushAtTheCheckpointEndsTheMergeWith57) {
  FileMap uninterrupted;
  {
    TempDir dir;
    MergeConsole con;
    uninterrupted = Merge(kFaultLines, con, dir);
  }
  TempDir dir;
  WriteFaultFixture(dir);
  MergeConsole con;
  con.Keys("N").Line("in/");
  {
    platform::files::FaultGuard fault(FaultOp::DirectoryFlush, 1, platform::kDeviceIoError);
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported);
  }
  EXPECT_TRUE(con.ScriptDone());
  const auto rows = DumpRows(con.screen().Dump());
  EXPECT_EQ(rows[11], std::string(11, ' ') + "Execution Error # 57  " + std::string(ui::ErrorMessage(57)));
  EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 57"));
  EXPECT_NE(dir.Read("MERGE.LOG").find("| ended by error 57 ("), std::string::npos) << dir.Read("MERGE.LOG");
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), uninterrupted) << "the renames before the flush stand";
  MergeConsole again;
  again.Keys("N").Line("in/").Keys(" Q");
  EXPECT_EQ(RunFallowbyScript(again), merge::Outcome::Normal);
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), uninterrupted);
}

// Lines whose target file is a directory, or a file its user may not write,
// are not filed; the merge goes on with the others.
TEST(FileIncomingLine, ATargetThatMayNotBeWrittenSkipsItsLines) {
  if (!testsupport::CanRunAsNonRoot()) GTEST_SKIP() << testsupport::kNoOtherUser;
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  for (const auto& [file, text] : kDatabase) dir.Write("WP/" + file, text);
  std::filesystem::create_directories(dir.path() / "WP/0E.WP");
  std::string input;
  for (const auto& l : kFaultLines) input += l + "\r\n";
  dir.Write("IN/0A.WP", input);
  ::chmod((dir.path() / "WP/0D.WP").c_str(), 0444);
  // Permissions bind only a user other than root: the merge runs as nobody then.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(dir.path() / "WP", std::filesystem::perms::all);
  std::filesystem::permissions(dir.path() / "IN", std::filesystem::perms::all);
  std::filesystem::permissions(dir.path() / "WP/0C.WP", std::filesystem::perms::all);
  ASSERT_EQ(testsupport::ExitStatusAsNonRoot([] {
              platform::ScriptedConsole con;
              con.Keys("N").Line("in/").Keys(" Q");
              return merge::RunFallowby(con) == merge::Outcome::Normal && con.ScriptDone() ? 0 : 1;
            }),
            0);
  EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q2ABC Q~Q8BBS O~920101 \r\nC~Q3ABC Q~Q9BBS \r\n"
                                  "C~Q4ABC Q~Q8BBS \r\n");
  EXPECT_EQ(dir.Read("WP/0D.WP"), kDatabase.at("0D.WP"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "WP/0E.WP"));
  EXPECT_FALSE(dir.Has("ERROR.LOG"));
}

TEST(FaultSeam, AFailedRewriteInTheCleanUpLeavesThatFile) {
  for (const FaultOp op : {FaultOp::Write, FaultOp::Flush, FaultOp::Rename}) {
    for (int n = 1; n <= 3; ++n) {
      TempDir dir;
      dir.Write("KORNDALE.CFG", FallowbyConfig());
      const FileMap before = {{"0A.WP", "bad\r\nC~Q1BA Q~Q9BBS \r\n"}, {"0B.WP", "bad\r\n"}};
      for (const auto& [name, text] : before) dir.Write("WP/" + name, text);
      MergeConsole con;
      con.Keys("YQ");
      {
        platform::files::FaultGuard fault(op, n, platform::kPermissionDenied);
        RunFallowbyScript(con);
      }
      FileMap expected = {{"0A.WP", "C~Q1BA Q~Q9BBS \r\n"}, {"0B.WP", ""}};
      // A file left as it was gives no totals line and adds nothing to the counts.
      std::vector<std::string> totals = {"Total done  1     Total fixed  0     Total bad lines removed  1",
                                         "Total done  1     Total fixed  0     Total bad lines removed  2"};
      if (n == 1) totals = {"Total done  0     Total fixed  0     Total bad lines removed  1"};
      if (n == 2) totals.pop_back();
      if (n <= 2) {
        const std::string name = n == 1 ? "0A.WP" : "0B.WP";
        expected[name] = before.at(name);
      }
      EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), expected) << "operation " << static_cast<int>(op) << " number " << n;
      std::vector<std::string> shown;
      for (const auto& row : DumpRows(con.keyboardScreens.back()))
        if (row.starts_with("Total")) shown.push_back(row);
      EXPECT_EQ(shown, totals) << "operation " << static_cast<int>(op) << " number " << n;
    }
  }
}

}  // namespace
