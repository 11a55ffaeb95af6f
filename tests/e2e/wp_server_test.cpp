// The WP server run for real, as a crontab runs it, on a copy of the demo: the
// README's walk-through with its outbox, a second run that does nothing twice,
// the daily update that follows, and runs stopped at a point of the test seam
// (WP_STOP_AT) then killed, or sent SIGTERM from outside.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/temp_dir.h"
#include "support/today.h"

namespace {

namespace fs = std::filesystem;
using e2e::ExitCode;

// The server's input is MAIL/EXPORT.MSG, the last argument, and its replies go to MAIL/IMPORT.MSG.
// The paths are relative, so every run works on the copy it is started in.
const std::vector<std::string> kServe = {"--serve",  "--station",    "Q1BBS.#NEV.NV.USA.NOAM", "--outbox",
                                         "MAIL/IMPORT.MSG", "--routes", "HIERLOOK.TXT", "MAIL/EXPORT.MSG"};

class WpServer : public e2e::DemoCopy {
 protected:
  // Each call is a new process in the same copy, so whatever one run passes to the next goes
  // through the files there.
  e2e::PlainRun Fallowby(std::vector<std::string> args) const {
    e2e::ProgramRun run{e2e::FallowbyPath(), dir_.path()};
    run.args = std::move(args);
    return e2e::RunWithoutTerminal(run, std::chrono::seconds(20));
  }
};

// The steps build on each other and can't be reordered: the first run uses message numbers 1 and
// 2, the second must add nothing, the daily update takes number 3, and the last server run
// delivers it.
TEST_F(WpServer, TheReadmeWalkThrough) {
  const e2e::PlainRun run = Fallowby(kServe);
  EXPECT_EQ(ExitCode(run.status), 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("fallowby: 5 messages read, 0 seen before, 0 refused, 4 queries answered, 3 updates filed, "
                         "2 routes learned, 2 replies written, 4 senders filed, 1 route change not written, 1 "
                         "incomplete left for the next run\n"),
            std::string::npos)
      << run.out;
  // The 4 queries answered make 2 replies: three lines to Q4TOM, where a callsign not on file
  // counts as answered, and one line to Q8ANN.
  EXPECT_EQ(Read("MAIL/IMPORT.MSG"),
            "SP Q4TOM @ Q4BBS.#MUC.BY.DEU.EU < Q1BBS $1_Q1BBS\r\nWP reply\r\n"
            "On 250612 Q1ABC/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89501 Alice Reno\r\n"
            "On 261219 Q6GAD/G @ Q3BBS.#TOR.ON.CAN.NOAM zip L1H7K4 Gus Oshawa\r\n"
            "Q9ZZZ not on file\r\n/EX\r\n"
            "SP Q8ANN @ Q7BBS.#LDN.GBR.EU < Q1BBS $2_Q1BBS\r\nWP reply\r\n"
            "On 251222 Q2WEC/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89431 Hugo Sparks\r\n/EX\r\n");
  const std::string outbox = Read("MAIL/IMPORT.MSG");

  const e2e::PlainRun again = Fallowby(kServe);
  EXPECT_EQ(ExitCode(again.status), 0);
  // Both counts are zero because the first run took its messages out of the input; they are not
  // read again and then recognised.
  EXPECT_NE(again.out.find("0 messages read, 0 seen before"), std::string::npos) << again.out;
  EXPECT_EQ(Read("MAIL/IMPORT.MSG"), outbox);

  // The daily update to the forwarding partner, numbered after the replies.
  std::vector<std::string> update = {"--export", "--since-last", "--station", "Q1BBS.#NEV.NV.USA.NOAM", "--outbox",
                                     "MAIL/IMPORT.MSG", "--to", "WP@Q2BBS.#SFL.FL.USA.NOAM"};
  // The start date is the date of Q6GAD's entry, which the update must contain, so an entry dated
  // on the start day itself is included.
  update.insert(update.end(), {"--since", "261219"});
  const e2e::PlainRun daily = Fallowby(update);
  EXPECT_EQ(ExitCode(daily.status), 0) << daily.err;
  // The BBS has not taken the outbox: the update waits in the queue. It reads
  // the outbox and deletes it; the next server run hands the queue over.
  EXPECT_EQ(Read("MAIL/IMPORT.MSG"), outbox);
  // The queue is read before the next server run, which hands it over, so that the outbox can be
  // compared with it byte for byte.
  const std::string queued = Read("WP/SERVER.QUE");
  fs::remove(dir_.path() / "MAIL/IMPORT.MSG");
  EXPECT_EQ(ExitCode(Fallowby(kServe).status), 0);
  const std::string sent = Read("MAIL/IMPORT.MSG");
  EXPECT_EQ(sent, queued);
  EXPECT_TRUE(sent.starts_with("SP WP @ Q2BBS.#SFL.FL.USA.NOAM < Q1BBS $3_Q1BBS\r\nWP Update\r\n")) << sent;
  EXPECT_NE(sent.find("On 261219 Q6GAD/G @ Q3BBS.#TOR.ON.CAN.NOAM zip L1H7K4 Gus Oshawa\r\n"), std::string::npos);
  // The date recorded for the next update is the day of the run, not the --since date given above.
  EXPECT_EQ(Read("WP/UPDATE.DAT"), testsupport::Today() + "\r\n");
  // The time of each log line varies, so it is replaced by a fixed word before the lines are
  // looked for.
  const std::string log = std::regex_replace(Read("MERGE.LOG"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"), "DATE");
  EXPECT_NE(log.find("DATE | serve MAIL/EXPORT.MSG | 5 messages read, 0 seen before"), std::string::npos) << log;
  EXPECT_NE(log.find("DATE | daily update to WP@Q2BBS.#SFL.FL.USA.NOAM | "), std::string::npos) << log;
}

// The replies of an outbox (or of every place one waits) by their BID, each BID once.
std::map<std::string, int> BidsOf(const std::string& outbox) {
  // A header line ending in "< Q1BBS $1_Q1BBS" counts under "1_Q1BBS": the key runs from behind "
  // $" up to the carriage return. A reply present twice gets the count 2.
  std::map<std::string, int> bids;
  for (size_t at = outbox.find(" $"); at != std::string::npos; at = outbox.find(" $", at + 1))
    ++bids[outbox.substr(at + 2, outbox.find('\r', at) - at - 2)];
  return bids;
}

TEST_F(WpServer, KilledAtEachCheckpointStepAndRunAgainRepliesOnce) {
  E2E_NEEDS_STOP_POINTS();
  for (const char* point : {"serve-batch-recorded", "serve-batch-file", "serve-batch-applied", "serve-outbox-staged",
                            "serve-outbox-handed"}) {
    SCOPED_TRACE(point);
    // Every stop point starts from its own fresh copy, since a run uses up the input and leaves
    // its progress in the files.
    testsupport::TempDir dir;
    fs::copy(e2e::SourcePath("examples/demo"), dir.path(), fs::copy_options::recursive);
    e2e::ProgramRun run{e2e::FallowbyPath(), dir.path(), {{"WP_STOP_AT", point}}};
    run.args = kServe;
    {
      e2e::PtySession s(run);
      ASSERT_TRUE(s.WaitForStop());
      s.Kill();
    }
    // Without this the second run would stop at the same point again instead of finishing the
    // work.
    run.env.clear();
    const e2e::PlainRun again = e2e::RunWithoutTerminal(run, std::chrono::seconds(20));
    EXPECT_EQ(ExitCode(again.status), 0) << again.err;
    // How far the killed run came decides where a reply waits: in the outbox, in the staged file
    // beside it or in the queue. Joining all three shows a reply that is in two places as a count
    // of 2, and a lost one as missing.
    const std::string waiting = dir.Read("MAIL/IMPORT.MSG") + (dir.Has("MAIL/IMPORT.MSG.NEXT") ? dir.Read("MAIL/IMPORT.MSG.NEXT") : "") +
                                (dir.Has("WP/SERVER.QUE") ? dir.Read("WP/SERVER.QUE") : "");
    EXPECT_EQ(BidsOf(waiting), (std::map<std::string, int>{{"1_Q1BBS", 1}, {"2_Q1BBS", 1}}));
  }
}

TEST_F(WpServer, SigtermFromOutsideStopsBetweenTwoMessages) {
  E2E_NEEDS_STOP_POINTS();
  e2e::ProgramRun run{e2e::FallowbyPath(), dir_.path(), {{"WP_STOP_AT", "serve-message:2"}}};
  run.args = kServe;
  {
    e2e::PtySession s(run);
    ASSERT_TRUE(s.WaitForStop());
    // The order matters: SIGTERM stays pending while the process is stopped, so it is already
    // there when SIGCONT lets the process go on. Sent the other way round, the run could get past
    // this point first.
    s.Signal(SIGTERM);
    s.Signal(SIGCONT);
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(ExitCode(*status), 128 + SIGTERM);
  }
  // The input taken over by the interrupted run stays in this work file, and the run after it
  // picks up the rest: 2 + 3 messages read and 3 + 1 queries answered give the 5 and 4 of an
  // undisturbed run.
  EXPECT_TRUE(fs::exists(dir_.path() / "MAIL/EXPORT.MSG.WORK1"));
  EXPECT_NE(Read("MERGE.LOG").find("2 messages read, 0 seen before, 0 refused, 3 queries answered"), std::string::npos)
      << Read("MERGE.LOG");
  EXPECT_NE(Read("MERGE.LOG").find("| interrupted by signal 15\r\n"), std::string::npos);
  // The interrupted run still delivers the reply to the message it had finished, the one with
  // three queries.
  EXPECT_EQ(BidsOf(Read("MAIL/IMPORT.MSG")), (std::map<std::string, int>{{"1_Q1BBS", 1}}));
  run.env.clear();
  const e2e::PlainRun rest = e2e::RunWithoutTerminal(run, std::chrono::seconds(20));
  EXPECT_EQ(ExitCode(rest.status), 0) << rest.err;
  EXPECT_NE(rest.out.find("3 messages read, 0 seen before, 0 refused, 1 query answered"), std::string::npos)
      << rest.out;
  // Nobody has taken the outbox since the first run, so the second reply may still wait in the
  // queue. Both places are counted together, and each reply must be there exactly once.
  EXPECT_EQ(BidsOf(Read("MAIL/IMPORT.MSG") + Read("WP/SERVER.QUE")),
            (std::map<std::string, int>{{"1_Q1BBS", 1}, {"2_Q1BBS", 1}}));
}

}  // namespace
