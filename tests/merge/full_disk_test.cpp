// A merge onto a full disk, for real: a child process under a file size limit
// (which the program sees as a full disk) ends with error 61 and its report,
// leaves every WP file whole, and a second run completes the merge.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "fallowby_run.h"
#include "platform/files.h"
#include "wp/lines.h"

namespace {

using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::TempDir;

constexpr int kLines = 600;
constexpr rlim_t kLimit = 8192;  // bytes a file may grow to

std::string Record(int n) { return "C~Q" + std::to_string(100 + n) + "AC Q~Q9BBS O~910101 \r\n"; }

// Runs the merge in a child under the size limit; the child leaves its last
// screen in SCREEN.TXT. Returns the child's exit code: 1 after the error report.
int MergeUnderLimit() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    platform::files::ReportSizeLimitAsFullDisk();
    struct rlimit limit {kLimit, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    platform::ScriptedConsole con;
    con.Keys("N").Line("in/");
    merge::Outcome outcome = merge::Outcome::Normal;
    try {
      outcome = merge::RunFallowby(con);
    } catch (...) {
      ::_exit(3);
    }
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::ofstream("SCREEN.TXT", std::ios::binary) << con.screen().Dump();
    ::_exit(outcome == merge::Outcome::Reported ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FullDisk, TheMergeEndsWithErrorSixtyOneAndASecondRunCompletesIt) {
  for (const bool logWritable : {true, false}) {
    SCOPED_TRACE(logWritable ? "ERROR.LOG written" : "ERROR.LOG on the full disk too");
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    std::filesystem::create_directories(dir.path() / "WP");
    std::string input;
    std::string all;
    for (int n = 0; n < kLines; ++n) {
      input += Record(n).substr(0, Record(n).size() - 3) + "\r\n";
      all += Record(n);
    }
    dir.Write("IN/0A.WP", input);
    const std::string fullLog(kLimit + 100, 'x');
    if (!logWritable) dir.Write("ERROR.LOG", fullLog);

    ASSERT_EQ(MergeUnderLimit(), 1);
    const std::string stored = dir.Read("WP/0C.WP");
    EXPECT_LE(stored.size(), kLimit);
    EXPECT_TRUE(all.starts_with(stored)) << "0C.WP holds a part of a line or lines out of order";
    const size_t filed = common::SplitLines(stored).size();
    std::printf("[ figures  ] %d lines, files limited to %d bytes: %zu on disk at error 61, %zu reported, not dropped\n",
                kLines, static_cast<int>(kLimit), filed, kLines - filed);
    const auto rows = DumpRows(dir.Read("SCREEN.TXT"));
    EXPECT_EQ(rows[11], std::string(11, ' ') + "Execution Error # 61  Disk full");
    EXPECT_EQ(rows[12], "Last file opened WP/0C.WP");
    if (logWritable) {
      EXPECT_EQ(dir.Read("ERROR.LOG"), "*** Fallowby *** Execution error # 61\r\n\r\n\r\nLast file opened WP/0C.WP\r\n" +
                                           std::string(66, '-') + "\r\n");
    } else {
      EXPECT_EQ(dir.Read("ERROR.LOG"), fullLog);
      EXPECT_EQ(rows[14], std::string(11, ' ') + "ERROR.LOG could not be written: 61 Disk full");
    }

    MergeConsole again;
    again.Keys("N").Line("in/").Keys(" Q");
    EXPECT_EQ(RunFallowbyScript(again), merge::Outcome::Normal);
    EXPECT_EQ(dir.Read("WP/0C.WP"), all);
  }
}

}  // namespace
