// Fallowby and the database lock: it waits, showing who holds the lock, and a
// key gives up; it lets the lock go while a pause dialog waits; and runs of
// several processes on one WP file lose no line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "fallowby/cli.h"
#include "fallowby_run.h"
#include "platform/db_lock.h"
#include "support/process_name.h"
#include "support/test_seams.h"
#include "wp/lines.h"
#include "wp/wp_record.h"

namespace {

using testsupport::CommandRun;
using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::RunCaptured;
using testsupport::TempDir;
using testsupport::UnattendedMerge;

// A console that runs a hook whenever the program waits for a key or tests the keyboard.
class HookConsole : public MergeConsole {
 public:
  int ReadKey() override {
    if (onReadKey) onReadKey();
    return MergeConsole::ReadKey();
  }
  std::optional<int> TakeWaitingKey() override {
    if (onKeyboardTest) onKeyboardTest();
    return MergeConsole::TakeWaitingKey();
  }
  std::function<void()> onReadKey;
  std::function<void()> onKeyboardTest;
};

std::string WaitMessage() {
  return "Database in use by korndale (pid " + std::to_string(::getpid()) + "), waiting - any key gives up";
}

// The lines of `count` callsigns Q<n>AC (n of three digits), all filed into 0C.WP.
std::string Lines(int first, int count) {
  std::string text;
  for (int n = first; n < first + count; ++n)
    text += "C~Q" + std::to_string(n) + "AC Q~Q9BBS O~910101\r\n";
  return text;
}

std::set<std::string> StoredLines(const TempDir& dir) {
  std::set<std::string> lines;
  for (const auto& line : common::SplitLines(dir.Read("WP/0C.WP"))) lines.insert(line);
  return lines;
}

TEST(DatabaseLock, AKeyGivesUpTheWaitAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string keys;  // the keys from the start screen on
  };
  for (const Case& c : {Case{"merge", "N"}, Case{"clean-up", "Y"}}) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("WP/0C.WP", "bad\r\n");
    dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\n");
    const testsupport::ProcessNamed holderName("korndale");
  platform::DatabaseLock other("WP/", "korndale");
    ASSERT_TRUE(other.TryTake());
    MergeConsole con;
    con.Keys(c.keys);
    if (c.keys == "N") con.Line("in/");
    con.Waiting("x").Keys("Q");
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal) << c.name;
    EXPECT_TRUE(con.ScriptDone()) << c.name;
    EXPECT_EQ(dir.Read("WP/0C.WP"), "bad\r\n") << c.name;
    // The message stood as a row of its own until the key; then the start screen.
    bool shown = false;
    for (const auto& screen : con.keyboardScreens)
      for (const auto& row : DumpRows(screen)) shown |= row == WaitMessage();
    EXPECT_TRUE(shown) << c.name;
    EXPECT_NE(con.snapshots.back().find("Do you wish to clean up"), std::string::npos) << c.name;
  }
}

TEST(DatabaseLock, TheMergeGoesOnOnceTheHolderLetsGo) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\n");
  std::filesystem::create_directories(dir.path() / "WP");
  const testsupport::ProcessNamed holderName("korndale");
  platform::DatabaseLock other("WP/", "korndale");
  ASSERT_TRUE(other.TryTake());
  // The holder lets go once the merge has begun to wait.
  bool waited = false;
  platform::seam::StopHook letGo("lock-wait", 1, [&] {
    waited = true;
    other.Release();
  });
  MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
  EXPECT_TRUE(waited);
  EXPECT_FALSE(other.held());
  EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS \r\n");
  const auto rows = DumpRows(testsupport::FirstScreenWith(con, "Hit any key to return to menu"));
  EXPECT_EQ(rows[0], WaitMessage());
  EXPECT_EQ(rows[2], "Checking C~Q1ABC");
}

TEST(DatabaseLock, HeldThroughTheRunAndFreeWhileAPauseDialogWaits) {
  // At the line dialog another program saves an entry in the file the merge
  // writes; the merge then reads that file afresh and keeps the entry.
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\nC~Q2ABC Q~Q9BBS\r\n");
  std::filesystem::create_directories(dir.path() / "WP");
  HookConsole con;
  con.waitingAt[2] = ' ';  // after the first line
  con.Keys("N").Line("in/").Keys("x").Keys(" Q");
  int readKeys = 0;
  int takenDuringRun = 0;
  int keyboardTests = 0;
  bool savedAtDialog = false;
  con.onKeyboardTest = [&] {
    platform::DatabaseLock probe("WP/", "korndale");
    ++keyboardTests;
    if (probe.TryTake()) {
      ++takenDuringRun;
      probe.Release();
    }
  };
  con.onReadKey = [&] {
    if (++readKeys != 6) return;  // N, i, n, /, Enter, then the dialog's key
    platform::DatabaseLock probe("WP/", "korndale");
    ASSERT_TRUE(probe.TryTake());
    common::WriteRecord(common::WriteMode::Save, "C~Q5ABC Q~Q5BBS \r\n", "WP/0C.WP");
    probe.Release();
    savedAtDialog = true;
  };
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
  EXPECT_TRUE(savedAtDialog);
  EXPECT_EQ(keyboardTests, 262);
  EXPECT_EQ(takenDuringRun, 0);
  EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS \r\nC~Q5ABC Q~Q5BBS \r\nC~Q2ABC Q~Q9BBS \r\n");
}

// Runs `body` in a child process; returns its pid.
pid_t Child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  return pid;
}

int ExitOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MergeInChild(const std::string& input) {
  platform::ScriptedConsole con;
  con.Keys("N").Line(input).Keys(" Q");
  return merge::RunFallowby(con) == merge::Outcome::Normal ? 0 : 2;
}

TEST(DatabaseLock, ProcessesWritingOneWpFileAtOnceLoseNoLine) {
  constexpr int kEach = 200;
  {
    SCOPED_TRACE("two Fallowby runs");
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    std::filesystem::create_directories(dir.path() / "WP");
    dir.Write("IN1/0A.WP", Lines(100, kEach));
    dir.Write("IN2/0A.WP", Lines(300, kEach));
    const pid_t a = Child([] { return MergeInChild("in1/"); });
    const pid_t b = Child([] { return MergeInChild("in2/"); });
    EXPECT_EQ(ExitOf(a), 0);
    EXPECT_EQ(ExitOf(b), 0);
    EXPECT_EQ(StoredLines(dir).size(), 2u * kEach);
  }
  {
    SCOPED_TRACE("a Fallowby run and another program saving entries one by one");
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    std::filesystem::create_directories(dir.path() / "WP");
    dir.Write("IN1/0A.WP", Lines(100, kEach));
    const pid_t a = Child([] { return MergeInChild("in1/"); });
    const pid_t b = Child([] {
      for (int n = 500; n < 500 + kEach; ++n) {
        platform::DatabaseLock lock("WP/", "korndale");
        if (!platform::TakeLockWithin(lock, 30)) return 3;
        common::WriteRecord(common::WriteMode::Save, "C~Q" + std::to_string(n) + "AC Q~Q9BBS \r\n", "WP/0C.WP");
        lock.Release();
      }
      return 0;
    });
    EXPECT_EQ(ExitOf(a), 0);
    EXPECT_EQ(ExitOf(b), 0);
    EXPECT_EQ(StoredLines(dir).size(), 2u * kEach);
  }
}

}  // namespace

namespace {

// A lock that cannot be had (here KORNDALE.LCK is a directory) stops both
// merges before they write anything, with the report and error 75.
TEST(DatabaseLock, NoLockNoWriting) {
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "interactive");
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("WP/0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\n");
    std::filesystem::create_directories(dir.path() / "WP/KORNDALE.LCK");
    dir.Write("IN/0A.WP", "C~Q1ABC Q~Q8BBS O~920101\r\nC~Q2ABD Q~Q9BBS\r\n");
    if (unattended) {
      const CommandRun run = RunCaptured(UnattendedMerge({"IN"}));
      EXPECT_EQ(run.status, merge::kExitFatal);
      EXPECT_NE(run.err.find("fallowby: the database lock cannot be taken: error 75 (Path/File access "
                                "error) on the lock WP/KORNDALE.LCK; nothing merged"),
                std::string::npos)
          << run.err;
    } else {
      MergeConsole con;
      con.Keys("N").Line("in/");
      EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported);
      const auto rows = DumpRows(con.screen().Dump());
      EXPECT_EQ(rows[12], "Last file opened WP/KORNDALE.LCK");
    }
    EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS O~910101 \r\n");
    EXPECT_FALSE(dir.Has("WP/0D.WP"));
    EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 75"));
  }
}

}  // namespace
