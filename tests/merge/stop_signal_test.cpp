// SIGTERM, SIGINT and SIGHUP stop a merge between two lines: what was filed is
// on disk, MERGE.LOG says "interrupted by signal N", the unattended merge exits
// with 128+N after its summary, and the same input merged again completes it.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "fallowby/cli.h"
#include "fallowby_run.h"
#include "platform/db_lock.h"
#include "platform/stop_signal.h"
#include "support/test_seams.h"

namespace {

using testsupport::FallowbyConfig;
using testsupport::FileMap;
using testsupport::FilesBesideTheLock;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::RunCaptured;
using testsupport::TempDir;
using testsupport::UnattendedMerge;

const std::string kInput = "C~Q1ABC Q~Q9BBS O~910101\r\nOn 261201 Q2ABD/U @ Q9BBS zip ? Ann ?\r\nC~Q3ABE Q~Q9BBS\r\n";
const FileMap kMerged = {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\n"},
                         {"0D.WP", "C~Q2ABD Q~Q9BBS O~261201 N~Ann \r\n"},
                         {"0E.WP", "C~Q3ABE Q~Q9BBS \r\n"}};

std::string MaskedLog(const TempDir& dir) {
  return std::regex_replace(dir.Read("MERGE.LOG"), std::regex(R"((^|\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| )"), "$1");
}

void WriteFixture(TempDir& dir) {
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  std::filesystem::create_directories(dir.path() / "WP");
  dir.Write("IN/0A.WP", kInput);
}

int RunUnattended(bool clean) {
  merge::CommandLine line = UnattendedMerge({"IN"});
  line.clean = clean;
  line.waitSeconds = 0;
  return RunCaptured(line).status;
}

// A console on which the signal comes at the keyboard test before the first
// input file, that is while its first line is read and filed.
class SignalledConsole : public MergeConsole {
 public:
  explicit SignalledConsole(int sig) : sig_(sig) {}
  std::optional<int> TakeWaitingKey() override {
    if (keyboardTests == 0) platform::NoteStopSignal(sig_);
    return MergeConsole::TakeWaitingKey();
  }

 private:
  int sig_;
};

TEST(StopSignal, TheInteractiveMergeStopsAfterTheLineInHandAndLogsIt) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    WriteFixture(dir);
    SignalledConsole con(sig);
    con.Keys("N").Line("in/");
    {
      platform::StopSignalGuard cleared(0);
      EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Interrupted);
    }
    EXPECT_TRUE(con.ScriptDone());
    EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), (FileMap{{"0C.WP", kMerged.at("0C.WP")}}));
    EXPECT_EQ(MaskedLog(dir), "IN/ | 1 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | "
                              "interrupted by signal " + std::to_string(sig) + "\r\n");
    EXPECT_FALSE(dir.Has("ERROR.LOG"));
    MergeConsole again;
    again.Keys("N").Line("in/").Keys(" Q");
    EXPECT_EQ(RunFallowbyScript(again), merge::Outcome::Normal);
    EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), kMerged);
  }
}

// The checkpoint that a stop signal ends the interactive merge with writes
// while the merge still holds the lock: nobody else may write meanwhile.
TEST(StopSignal, TheInteractiveMergeWritesWhatWasFiledUnderTheLock) {
  TempDir dir;
  WriteFixture(dir);
  platform::DatabaseLock other("WP/", "korndale");
  int checkpoints = 0;
  int otherGotIn = 0;
  platform::seam::StopHook atCheckpoint("checkpoint", 1, [&] {
    ++checkpoints;
    if (other.TryTake()) {
      ++otherGotIn;
      other.Release();
    }
  });
  SignalledConsole con(SIGTERM);
  con.Keys("N").Line("in/");
  {
    platform::StopSignalGuard cleared(0);
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Interrupted);
  }
  EXPECT_EQ(checkpoints, 1);
  EXPECT_EQ(otherGotIn, 0);
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), (FileMap{{"0C.WP", kMerged.at("0C.WP")}}));
  // And the lock is free once the program has ended.
  EXPECT_TRUE(other.TryTake());
  other.Release();
}

TEST(StopSignal, TheUnattendedMergeExitsWith128PlusTheSignal) {
  for (const bool clean : {false, true}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(sig) + (clean ? " with --clean" : ""));
      TempDir dir;
      WriteFixture(dir);
      {
        platform::StopSignalGuard stop(sig);
        EXPECT_EQ(RunUnattended(clean), 128 + sig);
      }
      // A signal that came before the run stops it before its first file.
      EXPECT_EQ(MaskedLog(dir), "IN | 0 lines read, 0 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | "
                                "interrupted by signal " + std::to_string(sig) + "\r\n");
      EXPECT_TRUE(FilesBesideTheLock(dir.path() / "WP").empty());
      EXPECT_EQ(RunUnattended(clean), merge::kExitDone);
      EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), kMerged);
    }
  }
}

// The handlers only note the first stop signal; the program goes on.
TEST(StopSignal, TheHandlersNoteTheSignal) {
  platform::StopSignalGuard cleared(0);
  platform::CatchStopSignals();
  EXPECT_EQ(platform::StopSignal(), 0);
  std::raise(SIGHUP);
  EXPECT_EQ(platform::StopSignal(), SIGHUP);
  platform::NoteStopSignal(SIGINT);
  EXPECT_EQ(platform::StopSignal(), SIGHUP) << "the first signal stays";
  EXPECT_THROW(platform::StopOnSignal(), platform::StopRequested);
  platform::RestoreStopSignals();
}

}  // namespace
