// The WP server and the daily update as a schedule runs them: the demo's
// messages to the byte, hostile input, the strict doors, a run killed or
// stopped at every named point and run again, and the daily update's messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fallowby/cli.h"
#include "fallowby_run.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "server/bbs_message.h"
#include "server/serve.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"
#include "support/today.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandRun;
using testsupport::FileMap;
using testsupport::RunCaptured;
using testsupport::TempDir;

const std::string kStation = "Q1BBS.#NEV.NV.USA.NOAM";

// Runs Fallowby's command line in this process, as main does.
CommandRun Fallowby(const std::vector<std::string>& args) {
  std::string error;
  const auto line = merge::ParseCommandLine(args, error);
  if (!line) {
    std::FILE* err = std::tmpfile();
    const int status = merge::ReportUsageError(args, error, err);
    return {status, "", testsupport::Drain(err)};
  }
  return RunCaptured(*line);
}

std::vector<std::string> ServeArgs(std::vector<std::string> inboxes, bool routes = true) {
  std::vector<std::string> args = {"--serve", "--station", kStation, "--outbox", "MAIL/IMPORT.MSG"};
  if (routes) args.insert(args.end(), {"--routes", "HIERLOOK.TXT"});
  args.insert(args.end(), inboxes.begin(), inboxes.end());
  return args;
}

// The demo database with its mail, in the test's directory.
void CopyDemo(const TempDir& dir) {
  fs::copy(fs::path(WP_SOURCE_DIR) / "examples/demo", dir.path(), fs::copy_options::recursive);
}

// Every file below the directory by its path, the lock and the logs aside, and
// the second names of replaced files that the armed crash seam keeps.
FileMap Tree(const fs::path& root) {
  FileMap files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name == "KORNDALE.LCK" || name == "MERGE.LOG" || name == "SERVER.LOG" ||
        name.ends_with(".unflushed-old"))
      continue;
    files[fs::relative(e.path(), root).string()] = testsupport::ReadFile(e.path());
  }
  return files;
}

std::vector<std::string> Lines(const std::string& text) { return common::SplitLines(text); }

// A child's run ended as a case expects: killed by `signal` when `exitStatus`
// is negative, else with that status; MERGE.LOG in `dir` holds one line
// ending in `logEnd`, or none when `logEnd` is empty.
void ExpectRunEnded(int status, int exitStatus, int signal, const TempDir& dir, const char* logEnd) {
  if (exitStatus < 0) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), exitStatus);
  }
  const auto log = Lines(dir.Has("MERGE.LOG") ? dir.Read("MERGE.LOG") : "");
  if (*logEnd) {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(logEnd)) << log[0];
  } else {
    EXPECT_TRUE(log.empty());
  }
}

const char* const kDemoOutbox =
    "SP Q4TOM @ Q4BBS.#MUC.BY.DEU.EU < Q1BBS $1_Q1BBS\r\n"
    "WP reply\r\n"
    "On 250612 Q1ABC/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89501 Alice Reno\r\n"
    "On 261219 Q6GAD/G @ Q3BBS.#TOR.ON.CAN.NOAM zip L1H7K4 Gus Oshawa\r\n"
    "Q9ZZZ not on file\r\n"
    "/EX\r\n"
    "SP Q8ANN @ Q7BBS.#LDN.GBR.EU < Q1BBS $2_Q1BBS\r\n"
    "WP reply\r\n"
    "On 251222 Q2WEC/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89431 Hugo Sparks\r\n"
    "/EX\r\n";

TEST(Serve, TheDemoMailToTheByte) {
  TempDir dir;
  CopyDemo(dir);
  const std::string lookup = dir.Read("HIERLOOK.TXT");
  const CommandRun ran = Fallowby(ServeArgs({"MAIL/EXPORT.MSG"}));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "fallowby: route of Q9BBS is .#NY.USA.NOAM in the routes file, R: line of 261221 gives "
            ".#NYC.NY.USA.NOAM; not rewritten\n"
            "fallowby: 5 messages read, 0 seen before, 0 refused, 4 queries answered, 3 updates filed, 2 routes "
            "learned, 2 replies written, 4 senders filed, 1 route change not written, 1 incomplete left for the "
            "next run\n");
  EXPECT_EQ(dir.Read("MAIL/IMPORT.MSG"), kDemoOutbox);
  EXPECT_EQ(dir.Read("HIERLOOK.TXT"), lookup + "Q6BBS .#SEA.WA.USA.NOAM\r\nQ8BBS .#SJC.CA.USA.NOAM\r\n");
  EXPECT_EQ(dir.Read("WP/SERVER.SEQ"), "2\r\n");
  // The BIDs handled, and how far the work file with the unfinished message is handled.
  EXPECT_EQ(dir.Read("WP/SERVER.BID"), "WPQ3BBS0001\r\nQ4TOM_Q1\r\n=8D42F4C7E1037B89\r\n88_Q9BBS\r\nBUL4711Q5\r\n"
                                       "~WORK 1035 MAIL/EXPORT.MSG.WORK1\r\n");
  // The update bulletin: a newer first-hand line replaces (its expiry kept), a second-hand one never does.
  EXPECT_NE(dir.Read("WP/0D.WP").find("C~Q6GAD Q~Q3BBS.#TOR.ON.CAN.NOAM O~261219 E~251016 N~Gus Z~L1H7K4 L~Oshawa "),
            std::string::npos);
  EXPECT_NE(dir.Read("WP/0C.WP").find("C~Q5MRC Q~Q9BBS.#NY.USA.NOAM O~240711 N~Greta"), std::string::npos);
  // The QTH update, its bare BBS completed from the lookup file; senders filed from their bottom R: line.
  EXPECT_NE(dir.Read("WP/0N.WP").find("C~Q8ANN Q~Q7BBS.#LDN.GBR.EU O~261221 \r\n"), std::string::npos);
  EXPECT_NE(dir.Read("WP/0D.WP").find("C~Q5ZED Q~Q8BBS.#SJC.CA.USA.NOAM O~261221 \r\n"), std::string::npos);
  // The incomplete last message waits in the work file; the inbox name is free for the BBS.
  EXPECT_FALSE(dir.Has("MAIL/EXPORT.MSG"));
  EXPECT_EQ(dir.Read("MAIL/EXPORT.MSG.WORK1"), testsupport::ReadFile(fs::path(WP_SOURCE_DIR) / "examples/demo/MAIL/EXPORT.MSG"));
  const auto log = Lines(dir.Read("MERGE.LOG"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" | serve MAIL/EXPORT.MSG | 5 messages read, "), std::string::npos);
  EXPECT_TRUE(log[0].ends_with(" | completed"));

  // Run again: what the work file held is not read again. Then the BBS finishes the last message in a new file.
  const FileMap before = Tree(dir.path());
  const CommandRun again = Fallowby(ServeArgs({"MAIL/EXPORT.MSG"}));
  EXPECT_NE(again.out.find("0 messages read, 0 seen before, 0 refused, 0 queries answered, 0 updates filed, 0 "
                           "routes learned, 0 replies written, 1 incomplete left for the next run"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(Tree(dir.path()), before);
  dir.Write("MAIL/EXPORT.MSG", "Q0ORD QTH?\r\n/EX\r\n");
  EXPECT_EQ(Fallowby(ServeArgs({"MAIL/EXPORT.MSG"})).status, 0);
  // The BBS has not taken the outbox yet: the reply waits in the queue, the outbox unchanged.
  EXPECT_EQ(dir.Read("MAIL/IMPORT.MSG"), kDemoOutbox);
  const std::string third =
      "SP Q3LIZ @ Q3BBS.#TOR.ON.CAN.NOAM < Q1BBS $3_Q1BBS\r\nWP reply\r\n"
      "On 261115 Q1ZEE/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89423 Olga Minden\r\n"
      "On 260810 Q0ORD/G @ Q5BBS.#SYD.NSW.AUS.OC zip 2150 Lars Parramatta\r\n/EX\r\n";
  EXPECT_EQ(dir.Read("WP/SERVER.QUE"), third);
  // The BBS takes the outbox away; the next run hands the queue over.
  fs::rename(dir.path() / "MAIL/IMPORT.MSG", dir.path() / "TAKEN.MSG");
  EXPECT_EQ(Fallowby(ServeArgs({"MAIL/EXPORT.MSG"})).status, 0);
  EXPECT_EQ(dir.Read("MAIL/IMPORT.MSG"), third);
  EXPECT_EQ(dir.Read("WP/SERVER.QUE"), "");
  EXPECT_EQ(fs::directory_iterator(dir.path() / "MAIL")->path().filename(), "IMPORT.MSG")
      << "every work file is gone once its messages are on disk";
}

// A small database, its configuration and lookup file.
void SmallDatabase(const TempDir& dir) {
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n");
  dir.Write("HIERLOOK.TXT", "Q7BBS .#LDN.GBR.EU\r\n");
  dir.Write("WP/0C.WP", "C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612 N~Alice Z~89501 L~Reno \r\n");
  fs::create_directories(dir.path() / "MAIL");
}

std::string Message(const std::string& sLine, const std::string& title, const std::vector<std::string>& body,
                    bool end = true) {
  std::string text = sLine + "\r\n" + title + "\r\n";
  for (const auto& line : body) text += line + "\r\n";
  return text + (end ? "/EX\r\n" : "");
}

// Every message of an outbox is whole and well formed: a sound S-line with a BID, no control byte.
void ExpectSoundOutbox(const std::string& text) {
  merge::MessageReader reader;
  int messages = 0;
  for (const std::string& line : common::SplitLines(text)) {
    for (char c : line) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << line;
    const bool inMessage = reader.InMessage();
    if (!reader.Take(line)) {
      EXPECT_TRUE(inMessage || reader.InMessage() || common::TrimControlRight(line).empty())
          << "a line outside every message: " << line;
      continue;
    }
    ++messages;
    ASSERT_TRUE(reader.Finished().header) << reader.Finished().sLineText;
    EXPECT_FALSE(reader.Finished().header->bid.empty());
  }
  EXPECT_FALSE(reader.InMessage());
}

TEST(Serve, HostileInputGetsItsCountAndNeverAMalformedReply) {
  TempDir dir;
  SmallDatabase(dir);
  dir.Write("WP/SERVER.BID", "OLD1\r\n");
  std::vector<std::string> many = {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU"};
  for (int i = 0; i < 10000; ++i) many.push_back(i % 2 ? "Q1ABC QTH?" : "Q" + std::to_string(i % 10) + "ZZ QTH?");
  std::string mail;
  mail += Message("SP WP < Q8ANN $MANY", "q", many);
  mail += Message("SP WP < Q8BOB $CTRL", "q\x01\x1b[2J",
                  {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?\x1b[31m", "On 261221 Q1ABC/U @ Q1\x01" "BBS zip ? ? ?",
                   "Q1ABC QTH?"});
  mail += Message("SP WP < Q8CAT $BADDE", "q", {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "DE Q8CAT @ Q7~BBS", "Q1ABC QTH?"});
  mail += Message("SP WP < Q8DAN $OLD1", "q", {"Q1ABC QTH?", "DE Q8DAN @ Q7BBS"});
  mail += Message("SP WP < Q8EVE $TWICE", "q", {"Q1ABC QTH?", "DE Q8EVE @ Q7BBS"});
  mail += Message("SP WP < Q8EVE $TWICE", "q", {"Q1ABC QTH?", "DE Q8EVE @ Q7BBS"});
  mail += Message("SP WP", "q", {"Q1ABC QTH?", "DE Q8FAY @ Q7BBS"});
  mail += Message("SP WP <", "q", {"Q1ABC QTH?", "DE Q8FAY @ Q7BBS"});
  mail += Message("SP WP < Q8GUS $NOADDR", "q", {"Q1ABC QTH?"});
  mail += Message("SB WP @ WW < Q8HAL $BUL", "q", {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"});
  dir.Write("MAIL/IN.MSG", mail);
  const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("fallowby: 10 messages read, 2 seen before, 2 refused, 53 queries answered, 0 updates "
                         "filed, 1 route learned, 4 replies written"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.out.find("1 line rejected, 9950 queries left out, 1 without return address, 1 bad DE line"),
            std::string::npos)
      << ran.out;
  const std::string outbox = dir.Read("MAIL/IMPORT.MSG");
  ExpectSoundOutbox(outbox);
  const auto lines = Lines(outbox);
  ASSERT_EQ(lines.size(), (50 + 4) + 3 * (1 + 3) + 0u);
  EXPECT_EQ(lines[0], "SP Q8ANN @ Q7BBS.#LDN.GBR.EU < Q1BBS $1_Q1BBS");
  EXPECT_EQ(lines[2], "Q0ZZ not on file");
  EXPECT_EQ(lines[3], "On 250612 Q1ABC/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89501 Alice Reno");
  EXPECT_EQ(lines[52], "9950 more queries left out: at most 50 are answered in one message");
  // Control bytes: the query line with them is no query, the update line with them is refused.
  EXPECT_EQ(lines[54], "SP Q8BOB @ Q7BBS.#LDN.GBR.EU < Q1BBS $2_Q1BBS");
  EXPECT_EQ(lines[57], "/EX");
  // A DE line with a bad address: the reply goes to the sender at the bottom R: line's BBS.
  EXPECT_EQ(lines[58], "SP Q8CAT @ Q7BBS.#LDN.GBR.EU < Q1BBS $3_Q1BBS");
}

TEST(Serve, NoReplyToBulletinsServersOrItself) {
  TempDir dir;
  SmallDatabase(dir);
  const std::vector<std::string> body = {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"};
  dir.Write("MAIL/IN.MSG", Message("SB WP @ WW < Q8ANN $A", "q", body) + Message("SP WP < WP $B", "q", body) +
                               Message("SP WP < Q1BBS $C", "q", body) + Message("SP WP < Q8ANN $D", " wp REPLY ", body) +
                               Message("ST WP < Q8ANN $E", "q", body) + Message("SP Q8ANN < Q8BOB $F", "q", body));
  const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("6 messages read, 0 seen before, 0 refused, 0 queries answered"), std::string::npos) << ran.out;
  EXPECT_FALSE(dir.Has("MAIL/IMPORT.MSG"));
  EXPECT_FALSE(dir.Has("WP/SERVER.SEQ"));
}

TEST(Serve, ADirectoryInboxTakesEachFileAndLeavesNothingHalfDone) {
  TempDir dir;
  SmallDatabase(dir);
  const std::vector<std::string> body = {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"};
  dir.Write("IN/A.MSG", Message("SP WP < Q8ANN $A", "q", body));
  dir.Write("IN/B.MSG", Message("SP WP < Q8BOB $B", "q", body, false));  // still being written
  dir.Write("IN/B.MSG.WORK3", Message("SP WP < Q8CAT $C", "q", body));  // left by a killed run
  const CommandRun ran = Fallowby(ServeArgs({"IN"}, false));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("2 messages read, 0 seen before, 0 refused, 2 queries answered, 0 updates filed, 1 route "
                         "learned, 2 replies written, 2 senders filed, 1 incomplete left for the next run"),
            std::string::npos)
      << ran.out;
  EXPECT_EQ(testsupport::FilesBesideTheLock(dir.path() / "IN"),
            (FileMap{{"B.MSG.WORK4", Message("SP WP < Q8BOB $B", "q", body, false)}}));
  // The first inbox's reply made the outbox; the next one waits in the queue until the BBS takes that.
  const auto lines = Lines(dir.Read("MAIL/IMPORT.MSG"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SP Q8ANN @ Q7BBS.#LDN.GBR.EU < Q1BBS $1_Q1BBS");
  EXPECT_EQ(Lines(dir.Read("WP/SERVER.QUE"))[0], "SP Q8CAT @ Q7BBS.#LDN.GBR.EU < Q1BBS $2_Q1BBS");

  // The BBS goes on with a new file that begins with a message of its own: the cut-off one is dropped.
  dir.Write("IN/B.MSG", Message("SP WP < Q8DAN $D", "q", body));
  const CommandRun next = Fallowby(ServeArgs({"IN"}, false));
  EXPECT_NE(next.out.find("1 message read, 0 seen before"), std::string::npos) << next.out;
  EXPECT_NE(next.out.find("1 incomplete dropped"), std::string::npos) << next.out;
  EXPECT_TRUE(fs::is_empty(dir.path() / "IN"));
}

// Mail from strangers, one message a case: dates later than tomorrow, the
// station's own address and entry, second-hand QTH lines and a flood of R: lines.
TEST(Serve, MailFromStrangersTeachesOnlyWhatItMay) {
  std::vector<std::string> flood = {};
  for (int i = 0; i < 150; ++i) flood.push_back("R:261221/0900 1@Q" + std::to_string(i % 10) + "F" + std::string(1, char('A' + i / 10 % 26)) + std::string(1, char('A' + i % 26)) + ".#F.XX");
  flood.push_back("Q1ABC QTH?");
  struct Case {
    const char* name;
    std::string mail;
    const char* counts;  // in the summary
    std::function<void(const TempDir&)> check;
  };
  const std::string q7 = "R:261221/1015 512@Q7BBS.#LDN.GBR.EU";
  const Case cases[] = {
      {"an update line dated later than tomorrow is refused",
       Message("SB WP @ WW < Q8ANN $A", "u", {q7, "On 801231 Q2NEW/U @ Q7BBS.#LDN.GBR.EU zip ? Nat Leeds"}),
       "0 updates filed", [](const TempDir& d) { EXPECT_FALSE(d.Has("WP/0W.WP")); }},
      {"an R: line dated later than tomorrow teaches no route and files no sender",
       Message("SB ALL @ WW < Q8ANN $A", "t", {"R:801231/0900 1@Q6BBS.#SEA.WA.USA.NOAM"}),
       "1 dated later than tomorrow",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("HIERLOOK.TXT"), "Q7BBS .#LDN.GBR.EU\r\n");
         EXPECT_FALSE(d.Has("WP/0N.WP"));
       }},
      {"the station's own route is never learned, the reply goes to its own address",
       Message("SP WP < Q8ANN $A", "q", {"R:261221/0900 1@Q1BBS.#EVIL.XX", "Q1ABC QTH?"}), "1 reply written",
       [](const TempDir& d) {
         EXPECT_EQ(d.Read("HIERLOOK.TXT"), "Q7BBS .#LDN.GBR.EU\r\n");
         EXPECT_EQ(Lines(d.Read("MAIL/IMPORT.MSG"))[0], "SP Q8ANN @ Q1BBS.#NEV.NV.USA.NOAM < Q1BBS $1_Q1BBS");
         EXPECT_NE(d.Read("WP/0N.WP").find("C~Q8ANN Q~Q1BBS.#NEV.NV.USA.NOAM O~261221"), std::string::npos);
       }},
      {"the station's own entry is never changed by mail",
       Message("SP WP < Q8ANN $A", "q", {q7, "Q1BBS QTH Q4BBS", "On 261221 Q1BBS/U @ Q4BBS zip ? Eve Evil"}),
       "2 lines for the station's own entry passed over",
       [](const TempDir& d) { EXPECT_EQ(d.Read("WP/0S.WP"), "C~Q1BBS Q~Q1BBS.#NEV.NV.USA.NOAM O~250101 \r\n"); }},
      {"a stranger's CALL QTH MAILBOX only fills",
       Message("SP WP < Q8ANN $A", "q", {q7, "Q1ABC QTH Q7BBS", "Q2NEW QTH Q7BBS"}), "1 update filed",
       [](const TempDir& d) {
         EXPECT_NE(d.Read("WP/0C.WP").find("C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612"), std::string::npos);
         EXPECT_EQ(d.Read("WP/0W.WP"), "C~Q2NEW Q~Q7BBS.#LDN.GBR.EU O~261221 \r\n");
       }},
      {"CALL's own QTH line is first hand", Message("SP WP < Q1ABC $A", "q", {q7, "Q1ABC QTH Q7BBS"}),
       "1 update filed",
       [](const TempDir& d) {
         EXPECT_NE(d.Read("WP/0C.WP").find("C~Q1ABC Q~Q7BBS.#LDN.GBR.EU O~261221"), std::string::npos);
       }},
      {"one message teaches at most 100 routes", Message("SP WP < Q8ANN $A", "q", flood),
       "100 routes learned, 1 reply written, 1 sender filed, 50 R: lines past the 100 of a message",
       [](const TempDir& d) {
         EXPECT_EQ(Lines(d.Read("HIERLOOK.TXT")).size(), 1u + 100u);
         EXPECT_EQ(Lines(d.Read("MAIL/IMPORT.MSG"))[0], "SP Q8ANN @ Q9FOT.#F.XX < Q1BBS $1_Q1BBS")
             << "the bottom R: line is kept as the last";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("HIERLOOK.TXT", "Q7BBS .#LDN.GBR.EU\r\n");
    dir.Write("WP/0S.WP", "C~Q1BBS Q~Q1BBS.#NEV.NV.USA.NOAM O~250101 \r\n");
    dir.Write("MAIL/IN.MSG", c.mail);
    const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find(c.counts), std::string::npos) << ran.out;
    c.check(dir);
  }
}

TEST(Serve, ABareHomeBbsIsFiledAndAnsweredWithTheAddressTheRoutesOrTheLookupFileKnow) {
  const std::string q7 = "R:261221/1015 512@Q7BBS.#LDN.GBR.EU";
  const std::string q6 = "R:261221/1015 77@Q6BBS.#PDX.OR.USA.NOAM";
  struct Case {
    const char* name;
    std::string mail;
    std::string wpFile;    // a WP file to read after the run
    std::string expected;  // its content
    std::string replyLine; // the reply's third line, empty for no reply
  };
  const Case cases[] = {
      {"a route learned in the same message completes the first entry of a new file",
       Message("SP WP < Q8QQ $A", "u", {q6, "Q8QQ QTH Q6BBS"}), "WP/0Q.WP",
       "C~Q8QQ Q~Q6BBS.#PDX.OR.USA.NOAM O~261221 \r\n", ""},
      {"the lookup file completes an update line", Message("SP WP < Q8QQ $A", "u", {q6, "On 261220 Q2NEW/U @ Q7BBS zip ? Nat Leeds"}),
       "WP/0W.WP", "C~Q2NEW Q~Q7BBS.#LDN.GBR.EU O~261220 N~Nat L~Leeds \r\n", ""},
      {"the routes file completes what the lookup file does not know",
       Message("SP WP < Q8QQ $A", "u", {q7, "Q2NEW QTH Q5BBS"}), "WP/0W.WP",
       "C~Q2NEW Q~Q5BBS.#SYD.NSW.AUS.OC O~261221 \r\n", ""},
      {"a BBS neither knows stays as given", Message("SP WP < Q8QQ $A", "u", {q7, "Q8QQ QTH Q4XYZ"}), "WP/0Q.WP",
       "C~Q8QQ Q~Q4XYZ O~261221 \r\n", ""},
      {"a reply completes a stored bare entry from the lookup file",
       Message("SP WP < Q8ANN $A", "q", {q7, "Q3OLD QTH?"}), "WP/0D.WP", "C~Q3OLD Q~Q7BBS O~250101 N~Old \r\n",
       "On 250101 Q3OLD/G @ Q7BBS.#LDN.GBR.EU zip ? Old ?"},
      {"a reply completes a stored bare entry from the routes file",
       Message("SP WP < Q8ANN $A", "q", {q7, "Q3RTE QTH?"}), "WP/0E.WP", "C~Q3RTE Q~Q5BBS O~250102 \r\n",
       "On 250102 Q3RTE/G @ Q5BBS.#SYD.NSW.AUS.OC zip ? ? ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("ROUTES.TXT", "Q5BBS .#SYD.NSW.AUS.OC\r\n");
    dir.Write("WP/0D.WP", "C~Q3OLD Q~Q7BBS O~250101 N~Old \r\n");
    dir.Write("WP/0E.WP", "C~Q3RTE Q~Q5BBS O~250102 \r\n");
    dir.Write("MAIL/IN.MSG", c.mail);
    const CommandRun ran = Fallowby({"--serve", "--station", kStation, "--outbox", "MAIL/IMPORT.MSG", "--routes",
                                     "ROUTES.TXT", "MAIL/IN.MSG"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(dir.Read(c.wpFile), c.expected);
    const auto outbox = Lines(dir.Has("MAIL/IMPORT.MSG") ? dir.Read("MAIL/IMPORT.MSG") : "");
    if (c.replyLine.empty()) {
      EXPECT_TRUE(outbox.empty());
    } else {
      ASSERT_GE(outbox.size(), 3u);
      EXPECT_EQ(outbox[2], c.replyLine);
    }
  }
}

// SERVER.LOG: one line per message handled, what it was and what came of it;
// --verbose shows the same lines; a run without mail writes neither log.
TEST(ServerLog, OneLineForEachMessageHandled) {
  const std::string q7 = "R:261221/1015 512@Q7BBS.#LDN.GBR.EU";
  struct Case {
    const char* name;
    std::string mail;
    std::string logged;  // the line after its time stamp
  };
  const Case cases[] = {
      {"a query", Message("SP WP < Q8ANN $A", "q", {q7, "Q1ABC QTH?", "Q9ZZZ QTH?"}),
       " | $A from Q8ANN | query to WP | queries: Q1ABC found, Q9ZZZ not on file; 1 line filed; reply $1_Q1BBS to "
       "Q8ANN @ Q7BBS.#LDN.GBR.EU"},
      {"an update", Message("SP WP < Q8BOB $B", "u", {q7, "On 261220 Q2NEW/U @ Q7BBS zip ? Nat Leeds"}),
       " | $B from Q8BOB | update to WP | 2 lines filed; no reply"},
      {"a bulletin", Message("SB ALL @ WW < Q5ZED $C", "b", {"R:261221/1015 77@Q6BBS.#PDX.OR.USA.NOAM"}),
       " | $C from Q5ZED | bulletin to ALL @ WW | 1 line filed; 1 route learned; no reply"},
      {"another server's reply", Message("SP WP @ Q1BBS < Q9BBS $D", "WP reply", {q7, "Q1ABC QTH?"}),
       " | $D from Q9BBS | reply from another server to WP @ Q1BBS | 1 line filed; no reply"},
      {"seen before", Message("SP WP < Q8ANN $A", "q", {q7}) + Message("SP WP < Q8ANN $A", "q", {q7}),
       " | $A from Q8ANN | seen before | passed over"},
      {"a refused S-line, control bytes made harmless", Message("SP WP <\x1b|", "q", {q7}),
       " | refused: its S-line is not one: SP WP <?? |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("MAIL/IN.MSG", c.mail);
    std::vector<std::string> args = ServeArgs({"MAIL/IN.MSG"});
    args.insert(args.begin() + 1, "--verbose");
    const CommandRun ran = Fallowby(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const auto log = Lines(dir.Read("WP/SERVER.LOG"));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(c.logged), std::string::npos) << log.back();
    EXPECT_EQ(log.back().find(c.logged) + c.logged.size(), log.back().size()) << log.back();
    EXPECT_EQ(dir.Read("WP/SERVER.LOG").find('\x1b'), std::string::npos);
    EXPECT_NE(ran.out.find(log.back() + "\n"), std::string::npos) << "--verbose shows the line: " << ran.out;
  }

  // A run without mail writes no line to either log, unless --verbose is given.
  for (const bool verbose : {false, true}) {
    TempDir dir;
    SmallDatabase(dir);
    std::vector<std::string> args = ServeArgs({"MAIL/NONE.MSG"});
    if (verbose) args.insert(args.begin() + 1, "--verbose");
    EXPECT_EQ(Fallowby(args).status, 0);
    EXPECT_FALSE(dir.Has("WP/SERVER.LOG"));
    EXPECT_EQ(dir.Has("MERGE.LOG"), verbose);
  }
}

TEST(Serve, AFullWpFileRefusesItsEntryAloneAndTheRunEndsWithStatus4) {
  TempDir dir;
  SmallDatabase(dir);
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 60\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n");
  const std::string q7 = "R:261221/1015 512@Q7BBS.#LDN.GBR.EU";
  dir.Write("MAIL/IN.MSG",
            Message("SP WP < Q8ANN $A", "q",
                    {q7, "On 261221 Q2ABC/U @ Q7BBS zip ? Ann Leeds", "Q1ABC QTH?", "On 261221 Q3ABC/U @ Q7BBS zip ? Bo Hull"}) +
                Message("SP WP < Q8BOB $B", "q", {q7, "Q1ABC QTH?", "On 261221 Q4ABC/U @ Q7BBS zip ? Cy York"}));
  const std::string full = dir.Read("WP/0C.WP");
  const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_EQ(ran.status, 4) << ran.err;
  EXPECT_NE(ran.out.find("2 messages read, 0 seen before, 0 refused, 2 queries answered, 0 updates filed, 1 route "
                         "learned, 2 replies written, 2 senders filed, 3 not filed: 0C.WP full"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(ran.err.find("the database needs room"), std::string::npos) << ran.err;
  EXPECT_NE(dir.Read("MERGE.LOG").find("3 not filed: 0C.WP full | completed"), std::string::npos);
  EXPECT_EQ(dir.Read("WP/0C.WP"), full);
  const auto outbox = Lines(dir.Read("MAIL/IMPORT.MSG"));
  ASSERT_EQ(outbox.size(), 8u);
  EXPECT_EQ(outbox[0], "SP Q8ANN @ Q7BBS.#LDN.GBR.EU < Q1BBS $1_Q1BBS");
  EXPECT_EQ(outbox[4], "SP Q8BOB @ Q7BBS.#LDN.GBR.EU < Q1BBS $2_Q1BBS");
  // Each message is handled once, full file or not.
  const CommandRun again = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("0 messages read"), std::string::npos) << again.out;
}

// The files of a fixture run on a fresh copy: the demo, its mail and a second inbox.
void CrashFixture(const TempDir& dir) {
  CopyDemo(dir);
  const std::vector<std::string> body = {"R:261222/0800 1@Q4BBS.#MUC.BY.DEU.EU", "Q8ANN QTH?", "Q5ZED QTH?",
                                         "On 261222 Q1ABC/U @ Q2BBS zip ? ? ?"};
  dir.Write("MAIL/SECOND.MSG",
            Message("SP WP < Q4ULF $S1", "q", body) + Message("SP WP < Q4VAL", "q", {"Q1ABC QTH?", "DE Q4VAL @ Q4BBS"}));
}

std::vector<std::string> CrashArgs() { return ServeArgs({"MAIL/EXPORT.MSG", "MAIL/SECOND.MSG"}); }

// The outbox's messages without their BIDs, and the BIDs: each must be given once.
struct Replies {
  std::vector<std::string> texts;
  std::set<std::string> bids;
  size_t count = 0;
};

Replies RepliesOf(const std::string& outbox) {
  Replies r;
  merge::MessageReader reader;
  for (const std::string& line : common::SplitLines(outbox)) {
    if (!reader.Take(line)) continue;
    const auto& m = reader.Finished();
    std::string text = m.header->to + "@" + m.header->at + "|" + m.title;
    for (const auto& b : m.body) text += "|" + b;
    r.texts.push_back(text);
    r.bids.insert(m.header->bid);
    ++r.count;
  }
  return r;
}

// The replies of a tree wherever they wait, taken out of it with SERVER.SEQ:
// the outbox, its next content staged beside it, then the queue.
Replies TakeReplies(FileMap& tree) {
  std::string text;
  for (const char* file : {"MAIL/IMPORT.MSG", "MAIL/IMPORT.MSG.NEXT", "WP/SERVER.QUE"}) {
    text += tree[file];
    tree.erase(file);
  }
  tree.erase("WP/SERVER.SEQ");
  return RepliesOf(text);
}


// Runs the server (or the command line `args`) in a child process that does
// `action` the `nth` time it reaches `point`; `before` runs in the child
// first. The child's wait status.
int RunChildDoing(const std::string& point, int nth, const std::function<void()>& action,
                  const std::function<void()>& before = {}, const std::vector<std::string>& args = CrashArgs()) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (before) before();
    platform::seam::StopHook hook(point, nth, action);
    const CommandRun ran = Fallowby(args);
    ::_exit(ran.status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Runs the server in a child process that the test seam kills with SIGKILL,
// as a crash of the machine would (what was not flushed is lost), or stops
// with `signal`, the `nth` time it reaches `point`. The child's wait status.
int RunChild(const std::string& point, int nth, int signal = SIGKILL) {
  return RunChildDoing(point, nth, [signal] {
    if (signal == SIGKILL) platform::files::DropUnflushed();
    ::raise(signal);
  });
}

// The BBS writes its export file while the server takes it: wherever its
// writes are cut (between CR and LF too), the bytes the server took and the
// new file are one stream, and every message is handled once, whole. The
// mail mixes CR LF and LF-only messages and a Ctrl-Z stuck to an S-line.
TEST(ServeStream, EveryCutOfTheMailAcrossTwoInboxFilesHandlesEachMessageOnce) {
  const std::string q7 = "R:261221/1015 512@Q7BBS.#LDN.GBR.EU";
  const std::string mail =
      Message("SP WP < Q8ANN $A", "q", {q7, "Q1ABC QTH?"}) +
      "SP WP < Q8BOB $B\nq\n" + q7 + "\nOn 261221 Q2ABC/U @ Q7BBS.#LDN.GBR.EU zip ? Ann Leeds\nQ2ABC QTH?\n/EX\n" +
      "\x1a" + Message("SP WP < Q8CAT $C", "q", {q7, "Q1ABC QTH?", "Q2ABC QTH?"});
  const auto run = [] {
    const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
    EXPECT_EQ(ran.status, 0) << ran.err;
  };
  FileMap reference;
  {
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("MAIL/IN.MSG", mail);
    run();
    reference = Tree(dir.path());
  }
  const Replies replies = TakeReplies(reference);
  ASSERT_EQ(replies.count, 3u);
  EXPECT_EQ(replies.texts[1], "Q8BOB@Q7BBS.#LDN.GBR.EU|WP reply|On 261221 Q2ABC/G @ Q7BBS.#LDN.GBR.EU zip ? Ann Leeds");
  for (size_t cut = 0; cut <= mail.size(); ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("MAIL/IN.MSG", mail.substr(0, cut));
    run();
    dir.Write("MAIL/IN.MSG", mail.substr(cut));
    run();
    FileMap after = Tree(dir.path());
    EXPECT_EQ(TakeReplies(after).texts, replies.texts);
    EXPECT_EQ(after, reference);
    if (HasFailure()) break;
  }
}

// A work file of more messages than SERVER.BID keeps, stopped half way: the
// rerun goes on where the first run stopped, so no message is answered twice.
TEST(ServeStream, AWorkFileOfMoreMessagesThanTheBidsKeptIsNeverAnsweredTwice) {
  TempDir dir;
  SmallDatabase(dir);
  std::string mail;
  const int count = static_cast<int>(merge::kBidsKept) + 200;
  for (int i = 0; i < count; ++i)
    mail += Message("SP WP < Q8ANN $M" + std::to_string(i), "q", {"Q1ABC QTH?", "DE Q8ANN @ Q7BBS"});
  dir.Write("MAIL/IN.MSG", mail);
  const int status = RunChildDoing("serve-message", count - 100, [] { ::raise(SIGTERM); }, {},
                                   ServeArgs({"MAIL/IN.MSG"}, false));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  const CommandRun rest = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_NE(rest.out.find("100 messages read, 0 seen before"), std::string::npos) << rest.out;
  FileMap after = Tree(dir.path());
  const Replies replies = TakeReplies(after);
  EXPECT_EQ(replies.count, static_cast<size_t>(count));
  EXPECT_EQ(replies.bids.size(), replies.count);
}

// A BBS that goes on writing through the file it had open when the server
// took it: what it wrote after the server read the work file is not lost.
TEST(ServeStream, WhatTheBbsWroteToATakenFileAfterItWasReadIsReadByTheNextRun) {
  TempDir dir;
  SmallDatabase(dir);
  const std::string late = Message("SP WP < Q8BOB $B", "q", {"Q1ABC QTH?", "DE Q8BOB @ Q7BBS"});
  dir.Write("MAIL/IN.MSG", Message("SP WP < Q8ANN $A", "q", {"Q1ABC QTH?", "DE Q8ANN @ Q7BBS"}));
  {
    platform::seam::StopHook hook("serve-batch-applied", 1, [&] {
      std::ofstream(dir.path() / "MAIL/IN.MSG.WORK1", std::ios::binary | std::ios::app) << late;
    });
    ASSERT_EQ(Fallowby(ServeArgs({"MAIL/IN.MSG"}, false)).status, 0);
  }
  EXPECT_TRUE(dir.Has("MAIL/IN.MSG.WORK1"));
  const CommandRun next = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_NE(next.out.find("1 message read, 0 seen before"), std::string::npos) << next.out;
  EXPECT_FALSE(dir.Has("MAIL/IN.MSG.WORK1"));
  FileMap after = Tree(dir.path());
  EXPECT_EQ(TakeReplies(after).count, 2u);
}

// Killed once a work file was removed but before its note went: the next
// file the BBS writes gets a work name above the note, which so never
// applies to it.
TEST(ServeStream, ANoteOfARemovedWorkFileNeverAppliesToTheNextOne) {
  TempDir dir;
  SmallDatabase(dir);
  // The BBS has not taken the outbox: nothing is handed over, so no hand-off rewrites the journal.
  dir.Write("MAIL/IMPORT.MSG", Message("SP Q8CAT @ Q7BBS < Q1BBS $7_Q1BBS", "WP reply", {"x"}));
  dir.Write("MAIL/IN.MSG", Message("SP WP < Q8ANN $A", "q", {"Q1ABC QTH?", "DE Q8ANN @ Q7BBS"}));
  const auto crash = [] {
    platform::files::DropUnflushed();
    ::raise(SIGKILL);
  };
  ASSERT_TRUE(WIFSIGNALED(RunChildDoing("serve-work-removed", 1, crash, {}, ServeArgs({"MAIL/IN.MSG"}, false))));
  ASSERT_NE(dir.Read("WP/SERVER.BID").find("~WORK "), std::string::npos);
  dir.Write("MAIL/IN.MSG", Message("SP WP < Q8BOB $B", "a longer title than the first message had",
                                   {"Q1ABC QTH?", "DE Q8BOB @ Q7BBS"}));
  // Killed again as soon as that file is taken, while the old note is still on disk.
  ASSERT_TRUE(WIFSIGNALED(RunChildDoing("serve-inbox-taken", 1, crash, {}, ServeArgs({"MAIL/IN.MSG"}, false))));
  const CommandRun next = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
  EXPECT_NE(next.out.find("1 message read, 0 seen before"), std::string::npos) << next.out;
  EXPECT_EQ(dir.Read("WP/SERVER.BID"), "A\r\nB\r\n");
  FileMap after = Tree(dir.path());
  EXPECT_EQ(TakeReplies(after).count, 3u);
}

// The BBS imports the outbox in one of its usual ways at any step of the
// server's runs: every reply is read once, none is lost.
TEST(ServeHandOff, EachImportHabitReadsEveryReplyOnce) {
  enum class Habit { RenameThenRead, ReadThenDelete, ReadThenTruncate };
  const std::vector<std::string> points = {"serve-message", "serve-batch-recorded", "serve-batch-applied",
                                           "serve-outbox-staged", "serve-outbox-handed"};
  for (Habit habit : {Habit::RenameThenRead, Habit::ReadThenDelete, Habit::ReadThenTruncate}) {
    for (const std::string& point : points) {
      SCOPED_TRACE(point + " habit " + std::to_string(static_cast<int>(habit)));
      TempDir dir;
      SmallDatabase(dir);
      std::string read;  // what the BBS imported, in order
      const auto import = [&] {
        const fs::path outbox = dir.path() / "MAIL/IMPORT.MSG";
        if (!fs::exists(outbox)) return;
        if (habit == Habit::RenameThenRead) {
          fs::rename(outbox, dir.path() / "TAKEN");
          read += dir.Read("TAKEN");
          fs::remove(dir.path() / "TAKEN");
          return;
        }
        read += dir.Read("MAIL/IMPORT.MSG");
        if (habit == Habit::ReadThenDelete) fs::remove(outbox);
        else fs::resize_file(outbox, 0);
      };
      int n = 0;
      for (int round = 0; round < 4; ++round) {
        std::string mail;
        for (int i = 0; i < 3; ++i, ++n)
          mail += Message("SP WP < Q8ANN $M" + std::to_string(n), "q", {"Q1ABC QTH?", "DE Q8ANN @ Q7BBS"});
        dir.Write("MAIL/IN.MSG", mail);
        platform::seam::StopHook hook(point, 1 + round % 2, import);
        ASSERT_EQ(Fallowby(ServeArgs({"MAIL/IN.MSG"}, false)).status, 0);
      }
      // The BBS goes on importing; runs without mail hand over what waits.
      for (int round = 0; round < 3; ++round) {
        import();
        ASSERT_EQ(Fallowby(ServeArgs({"MAIL/IN.MSG"}, false)).status, 0);
      }
      import();
      const Replies replies = RepliesOf(read);
      EXPECT_EQ(replies.count, 12u);
      EXPECT_EQ(replies.bids.size(), replies.count);
    }
  }
}

TEST(ServeCrash, KilledAtEveryPointAndRunAgainAnswersAndFilesEachOnce) {
  FileMap reference;
  Replies referenceReplies;
  {
    TempDir dir;
    CrashFixture(dir);
    ASSERT_EQ(Fallowby(CrashArgs()).status, 0);
    reference = Tree(dir.path());
    referenceReplies = TakeReplies(reference);
    ASSERT_EQ(referenceReplies.count, 4u);
  }
  const std::vector<std::string> points(std::begin(merge::kServePoints), std::end(merge::kServePoints));
  int killed = 0;
  for (const std::string& point : points) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("killed at " + point + ":" + std::to_string(nth));
      TempDir dir;
      CrashFixture(dir);
      const int status = RunChild(point, nth);
      if (!WIFSIGNALED(status)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GT(nth, 1) << "every point is passed";
        break;
      }
      ++killed;
      // Killed once more at the same point of the rerun, when it gets that far; then run to its end.
      RunChild(point, nth);
      const CommandRun again = Fallowby(CrashArgs());
      ASSERT_EQ(again.status, 0) << again.err;
      FileMap after = Tree(dir.path());
      const Replies replies = TakeReplies(after);
      EXPECT_EQ(replies.texts, referenceReplies.texts);
      EXPECT_EQ(replies.bids.size(), replies.count);
      EXPECT_EQ(after, reference);
      // SERVER.LOG never claims a message handled twice, nor one that no batch kept.
      std::set<std::string> logged;
      for (const std::string& entry : Lines(dir.Has("WP/SERVER.LOG") ? dir.Read("WP/SERVER.LOG") : "")) {
        if (entry.find(" | seen before |") != std::string::npos) continue;
        const size_t at = entry.find(" | $");
        ASSERT_NE(at, std::string::npos) << entry;
        EXPECT_TRUE(logged.insert(entry.substr(at, entry.find(' ', at + 4) - at)).second) << entry;
      }
    }
  }
  EXPECT_GT(killed, 20);
}

TEST(ServeCrash, ASignalStopsBetweenTwoMessagesAndTheNextRunGoesOn) {
  FileMap reference;
  {
    TempDir dir;
    CrashFixture(dir);
    ASSERT_EQ(Fallowby(CrashArgs()).status, 0);
    reference = Tree(dir.path());
  }
  const Replies referenceReplies = TakeReplies(reference);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    TempDir dir;
    CrashFixture(dir);
    const int status = RunChild("serve-message", 2, signal);
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(dir.Has("MAIL/EXPORT.MSG.WORK1")) << "the unfinished work file is kept";
    const auto log = Lines(dir.Read("MERGE.LOG"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with("| interrupted by signal " + std::to_string(signal))) << log[0];
    EXPECT_NE(dir.Read("WP/SERVER.BID").find("WPQ3BBS0001\r\nQ4TOM_Q1\r\n"), std::string::npos)
        << "what was handled is on disk";
    ASSERT_EQ(Fallowby(CrashArgs()).status, 0);
    FileMap after = Tree(dir.path());
    EXPECT_EQ(TakeReplies(after).texts, referenceReplies.texts) << signal;
    EXPECT_EQ(after, reference) << signal;
  }
}

// The stop signals' other rules, for the server: a second signal ends it at
// once, a signal it was started ignoring stays ignored, and a signal during
// the wait for the lock ends the run with nothing touched.
TEST(ServeCrash, TheStopSignalsRulesHoldForTheServer) {
  FileMap fixture;
  FileMap reference;
  {
    TempDir dir;
    CrashFixture(dir);
    fixture = Tree(dir.path());
    ASSERT_EQ(Fallowby(CrashArgs()).status, 0);
    reference = Tree(dir.path());
  }
  struct SignalCase {
    const char* name;
    const char* point;
    std::function<void()> action;
    std::function<void()> before;  // in the child, before the run
    bool lockHeld;                 // another program holds the lock
    int exitStatus;                // -1: ended by the signal itself
    bool untouched;                // the tree is the fixture's; otherwise the rerun completes it
    const char* logEnd;            // how MERGE.LOG's line ends, or empty
  };
  const SignalCase cases[] = {
      {"a second signal ends at once", "serve-message", [] { ::raise(SIGTERM); ::raise(SIGTERM); }, {}, false, -1,
       false, ""},
      {"a signal ignored at start stays ignored", "serve-message", [] { ::raise(SIGHUP); },
       [] { ::signal(SIGHUP, SIG_IGN); }, false, 0, false, "| completed"},
      {"a signal during the lock wait", "lock-wait", [] { ::raise(SIGINT); }, {}, true, 128 + SIGINT, true,
       "| not run: interrupted by signal 2"},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CrashFixture(dir);
    platform::DatabaseLock other("WP/", "korndale");
    if (c.lockHeld) {
      ASSERT_TRUE(other.TryTake());
    }
    const int status = RunChildDoing(c.point, 1, c.action, c.before);
    ASSERT_NO_FATAL_FAILURE(ExpectRunEnded(status, c.exitStatus, SIGTERM, dir, c.logEnd));
    if (c.lockHeld) other.Release();
    if (c.untouched) {
      EXPECT_EQ(Tree(dir.path()), fixture);
    } else {
      if (c.exitStatus != 0) {
        ASSERT_EQ(Fallowby(CrashArgs()).status, 0);
      }
      EXPECT_EQ(Tree(dir.path()), reference);
    }
  }
}

struct DoorCase {
  const char* name;
  std::vector<std::string> args;
};

TEST(ServeDoors, UsageErrorsTouchNothing) {
  const DoorCase cases[] = {
      {"unknown option", {"--serve", "--station", kStation, "--outbox", "O", "--fast", "IN"}},
      {"repeated option", {"--serve", "--station", kStation, "--station", kStation, "--outbox", "O", "IN"}},
      {"repeated --serve", {"--serve", "--serve", "--station", kStation, "--outbox", "O", "IN"}},
      {"no inbox", {"--serve", "--station", kStation, "--outbox", "O"}},
      {"no --station", {"--serve", "--outbox", "O", "IN"}},
      {"no --outbox", {"--serve", "--station", kStation, "IN"}},
      {"--outbox without its value", {"--serve", "--station", kStation, "IN", "--outbox"}},
      {"station without its address", {"--serve", "--station", "Q1BBS", "--outbox", "O", "IN"}},
      {"station with a bad address", {"--serve", "--station", "Q1BBS.#NE~V", "--outbox", "O", "IN"}},
      {"station callsign without a digit", {"--serve", "--station", "QBBS.#NEV.USA", "--outbox", "O", "IN"}},
      {"--to with the server", {"--serve", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL", "IN"}},
      {"--wait not a number", {"--serve", "--station", kStation, "--outbox", "O", "--wait", "x", "IN"}},
      {"--serve with --export", {"--serve", "--export", "--since-last", "--station", kStation, "--outbox", "O", "IN"}},
      {"--since-last without --export", {"--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL"}},
      {"daily update without --to", {"--export", "--since-last", "--station", kStation, "--outbox", "O"}},
      {"--to without an address", {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP"}},
      {"--to a partner without its address",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS"}},
      {"--to WW without --bulletin",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@WW"}},
      {"--since not a real date",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL", "--since", "260230"}},
      {"--type X",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL", "--type", "X"}},
      {"--routes with the update",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL", "--routes", "R"}},
      {"inbox with the update",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL", "IN"}},
  };
  ::setenv("SAMDATA", "CB/CALLBOOK.TXT", 1);
  for (const auto& c : cases) {
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("IN", Message("SP WP < Q8ANN $A", "q", {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"}));
    dir.Write("CB/CALLBOOK.TXT", "Q1ABC|Alice|Reno|NV|89501|\n");
    const FileMap before = Tree(dir.path());
    const CommandRun ran = Fallowby(c.args);
    EXPECT_EQ(ran.status, merge::kExitUsage) << c.name;
    EXPECT_FALSE(ran.err.empty()) << c.name;
    EXPECT_EQ(Tree(dir.path()), before) << c.name;
    // The cron job that never runs shows in MERGE.LOG: the problem as standard error gives it.
    const auto log = Lines(dir.Has("MERGE.LOG") ? dir.Read("MERGE.LOG") : "");
    ASSERT_EQ(log.size(), 1u) << c.name;
    const std::string problem = ran.err.substr(10, ran.err.find('\n') - 10);
    EXPECT_TRUE(log[0].ends_with(" | usage error: " + problem + " | not run")) << c.name << ": " << log[0];
  }
  ::unsetenv("SAMDATA");
}

// Damaged state files: each report names the file that failed; a lost or
// damaged SERVER.SEQ gives the next number above every BID that may be about.
TEST(ServeState, DamagedStateFilesAreNamedOrLoseNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> damage;
    int status;
    const char* named;  // in the report, or nullptr
    const char* bid;    // the new reply's BID, or nullptr
  };
  const std::string outbox = Message("SP Q4TOM @ Q4BBS < Q1BBS $1_Q1BBS", "WP reply", {"x"}) +
                             Message("SP Q4TOM @ Q4BBS < Q1BBS $2_Q1BBS", "WP reply", {"x"});
  const Case cases[] = {
      {"garbage SERVER.BID", [](const TempDir& d) { d.Write("WP/SERVER.BID", "A1\r\n\x01Q\x02\xff\r\n"); }, 1,
       "Last file opened WP/SERVER.BID", nullptr},
      {"a damaged redo record", [](const TempDir& d) { d.Write("WP/SERVER.RDO", "R 0 3"); }, 1,
       "Last file opened WP/SERVER.RDO", nullptr},
      {"SERVER.SEQ that is a directory", [](const TempDir& d) { fs::create_directories(d.path() / "WP/SERVER.SEQ"); }, 1,
       "WP/SERVER.SEQ", nullptr},
      {"SERVER.SEQ removed while the outbox holds 1 and 2", [&](const TempDir& d) { d.Write("MAIL/IMPORT.MSG", outbox); },
       0, nullptr, "3_Q1BBS"},
      {"garbage SERVER.SEQ",
       [&](const TempDir& d) {
         d.Write("MAIL/IMPORT.MSG", outbox);
         d.Write("WP/SERVER.SEQ", "x\r\n");
       },
       0, nullptr, "3_Q1BBS"},
      {"SERVER.SEQ too large for 12 characters rounds again past the BIDs about",
       [&](const TempDir& d) {
         d.Write("MAIL/IMPORT.MSG", outbox);
         d.Write("WP/SERVER.SEQ", "999999999999999\r\n");
       },
       0, nullptr, "3_Q1BBS"},
      {"the last number of all", [](const TempDir& d) { d.Write("WP/SERVER.SEQ", "999999\r\n"); }, 0, nullptr,
       "1_Q1BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("MAIL/IN.MSG", Message("SP WP < Q8ANN $A", "q", {"Q1ABC QTH?", "DE Q8ANN @ Q7BBS"}));
    c.damage(dir);
    const CommandRun ran = Fallowby(ServeArgs({"MAIL/IN.MSG"}, false));
    EXPECT_EQ(ran.status, c.status) << ran.err;
    if (c.named) {
      EXPECT_NE(ran.err.find(c.named), std::string::npos) << ran.err;
      EXPECT_TRUE(dir.Has("MAIL/IN.MSG") || dir.Has("MAIL/IN.MSG.WORK1")) << "the mail waits for the next run";
    }
    if (c.bid) {
      const std::string waiting = dir.Read("MAIL/IMPORT.MSG") + dir.Read("WP/SERVER.QUE");
      EXPECT_NE(waiting.find(std::string("< Q1BBS $") + c.bid + "\r\n"), std::string::npos) << waiting;
    }
  }
}

TEST(ServeDoors, WhatTheRunNeedsIsThereBeforeItTouchesAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"outbox in a missing directory", {"--serve", "--station", kStation, "--outbox", "NO/O", "IN"}, 2,
       "no directory for the outbox NO/O"},
      {"outbox is a directory", {"--serve", "--station", kStation, "--outbox", "WP", "IN"}, 2, "is a directory"},
      {"outbox is the inbox", {"--serve", "--station", kStation, "--outbox", "IN", "IN"}, 2, "--outbox names the inbox IN"},
      {"outbox in an inbox directory", {"--serve", "--station", kStation, "--outbox", "MAIL/O", "MAIL"}, 2,
       "the inbox MAIL would take O"},
      {"lookup file in an inbox directory", {"--serve", "--station", kStation, "--outbox", "MAIL/O", "."}, 2,
       "the inbox . would take"},
      {"routes file as the inbox", {"--serve", "--station", kStation, "--outbox", "O", "--routes", "R.TXT", "R.TXT"},
       2, "would take R.TXT"},
      {"the lookup file as the inbox", {"--serve", "--station", kStation, "--outbox", "O", "hierlook.txt"}, 2,
       "would take HIERLOOK.TXT"},
      {"the database directory as the inbox", {"--serve", "--station", kStation, "--outbox", "O", "WP"}, 2,
       "would take the database's own files"},
      {"a WP file as the inbox", {"--serve", "--station", kStation, "--outbox", "O", "WP/0C.WP"}, 2,
       "would take the database's own files"},
      {"inbox in a missing directory", {"--serve", "--station", kStation, "--outbox", "O", "NO/IN"}, 2,
       "no directory for the inbox NO/IN"},
      {"outbox is a WP file", {"--serve", "--station", kStation, "--outbox", "WP/0A.WP", "IN"}, 2,
       "the outbox WP/0A.WP is a file the programs keep"},
      {"outbox is SERVER.BID", {"--serve", "--station", kStation, "--outbox", "wp/server.bid", "IN"}, 2,
       "the outbox wp/server.bid is a file the programs keep"},
      {"outbox is KORNDALE.CFG", {"--serve", "--station", kStation, "--outbox", "KORNDALE.CFG", "IN"}, 2,
       "is a file the programs keep"},
      {"outbox is MERGE.LOG", {"--serve", "--station", kStation, "--outbox", "MERGE.LOG", "IN"}, 2,
       "is a file the programs keep"},
      {"outbox is the lookup file", {"--serve", "--station", kStation, "--outbox", "HIERLOOK.TXT", "IN"}, 2,
       "the outbox HIERLOOK.TXT is a file the programs keep"},
      {"routes file is SERVER.SEQ", {"--serve", "--station", kStation, "--outbox", "O", "--routes", "WP/SERVER.SEQ", "IN"},
       2, "the routes file WP/SERVER.SEQ is a file the programs keep"},
      {"routes file and outbox are one file",
       {"--serve", "--station", kStation, "--outbox", "R.TXT", "--routes", "./R.TXT", "IN"}, 2,
       "--routes and --outbox name one file"},
      {"an inbox directory holding the callbook", {"--serve", "--station", kStation, "--outbox", "O", "CB"}, 2,
       "the inbox CB would take CALLBOOK.TXT"},
      {"the daily update's outbox is a WP file",
       {"--export", "--since-last", "--station", kStation, "--outbox", "WP/0C.WP", "--to", "WP@Q2BBS.#SFL.FL.USA.NOAM",
        "--since", "261201"},
       2, "the outbox WP/0C.WP is a file the programs keep"},
  };
  ::setenv("SAMDATA", "CB/CALLBOOK.TXT", 1);
  for (const auto& c : cases) {
    TempDir dir;
    SmallDatabase(dir);
    dir.Write("IN", Message("SP WP < Q8ANN $A", "q", {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"}));
    dir.Write("CB/CALLBOOK.TXT", "Q1ABC|Alice|Reno|NV|89501|\n");
    const FileMap before = Tree(dir.path());
    const CommandRun ran = Fallowby(c.args);
    EXPECT_EQ(ran.status, c.status) << c.name;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.name << ": " << ran.err;
    EXPECT_EQ(Tree(dir.path()), before) << c.name;
    const auto log = Lines(dir.Has("MERGE.LOG") ? dir.Read("MERGE.LOG") : "");
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_NE(log[0].find(" | usage error: "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(c.message), std::string::npos) << log[0];
    EXPECT_TRUE(log[0].ends_with(" | not run")) << log[0];
  }
}

// Without its database directory (missing, or a file of that name) both
// commands end as the unattended merge does: error 76 with its report,
// ERROR.LOG and MERGE.LOG's line, and nothing else touched.
TEST(ServeDoors, WithoutTheDatabaseDirectoryTheRunIsError76) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* logLine;  // MERGE.LOG's line after its time stamp
  };
  const Case cases[] = {
      {"the server", {"--serve", "--station", kStation, "--outbox", "O", "IN"},
       "serve IN | 0 messages read, 0 seen before, 0 refused, 0 queries answered, 0 updates filed, 0 routes learned, "
       "0 replies written"},
      {"the daily update",
       {"--export", "--since-last", "--station", kStation, "--outbox", "O", "--to", "WP@Q2BBS.#SFL.FL.USA.NOAM",
        "--since", "261201"},
       "daily update to WP@Q2BBS.#SFL.FL.USA.NOAM | 0 update lines in 0 messages"},
  };
  for (const auto& c : cases) {
    for (const bool file : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (file ? ", a file of that name" : ", missing"));
      TempDir dir;
      SmallDatabase(dir);
      dir.Write("IN", Message("SP WP < Q8ANN $A", "q", {"R:261221/1015 512@Q7BBS.#LDN.GBR.EU", "Q1ABC QTH?"}));
      dir.Write("O", "SP Q8ANN < Q1BBS $OLD\r\nt\r\n/EX\r\n");
      fs::remove_all(dir.path() / "WP");
      if (file) dir.Write("WP", "not a directory");
      const FileMap before = Tree(dir.path());
      const CommandRun ran = Fallowby(c.args);
      EXPECT_EQ(ran.status, merge::kExitFatal);
      EXPECT_NE(ran.err.find("Execution Error # 76  Path not found"), std::string::npos) << ran.err;
      EXPECT_NE(ran.err.find("Last file opened WP/"), std::string::npos) << ran.err;
      ASSERT_TRUE(dir.Has("ERROR.LOG"));
      EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 76"));
      const auto log = Lines(dir.Has("MERGE.LOG") ? dir.Read("MERGE.LOG") : "");
      ASSERT_EQ(log.size(), 1u);
      EXPECT_TRUE(log[0].ends_with(std::string(c.logLine) + " | ended by error 76 (Path not found)")) << log[0];
      FileMap after = Tree(dir.path());
      after.erase("ERROR.LOG");
      EXPECT_EQ(after, before) << "the inbox, the outbox and the database are as they were";
    }
  }
}

// A database of `count` entries, each last on at 261201 + its number of days.
void UpdateDatabase(const TempDir& dir, int count) {
  SmallDatabase(dir);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "Q%d%c%cA", i % 10, 'A' + (i / 10) % 26, 'A' + (i / 260) % 26);
    text += "C~" + std::string(call) + " Q~Q1BBS.#NEV.NV.USA.NOAM O~2612" + (i % 2 ? "01" : "20") + " N~Op" +
            std::to_string(i) + " \r\n";
  }
  dir.Write("WP/0A.WP", text);
}

std::vector<std::string> UpdateArgs(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--export", "--since-last", "--station", kStation, "--outbox", "MAIL/IMPORT.MSG",
                                   "--to", "WP@Q2BBS.#SFL.FL.USA.NOAM"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(DailyUpdate, MessagesOfAtMostAHundredLinesAndTheDateKeptAfterThem) {
  TempDir dir;
  UpdateDatabase(dir, 250);
  dir.Write("WP/SERVER.SEQ", "41\r\n");
  const CommandRun ran = Fallowby(UpdateArgs({"--since", "261215"}));
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "fallowby: 125 update lines in 2 messages to WP@Q2BBS.#SFL.FL.USA.NOAM, entries last on since 261215\n");
  const auto lines = Lines(dir.Read("MAIL/IMPORT.MSG"));
  ASSERT_EQ(lines.size(), 125u + 2 * 3);
  EXPECT_EQ(lines[0], "SP WP @ Q2BBS.#SFL.FL.USA.NOAM < Q1BBS $42_Q1BBS");
  EXPECT_EQ(lines[1], "WP Update");
  EXPECT_EQ(lines[2], "On 261220 Q0AAA/G @ Q1BBS.#NEV.NV.USA.NOAM zip ? Op0 ?");
  EXPECT_EQ(lines[102], "/EX");
  EXPECT_EQ(lines[103], "SP WP @ Q2BBS.#SFL.FL.USA.NOAM < Q1BBS $43_Q1BBS");
  EXPECT_EQ(lines.back(), "/EX");
  EXPECT_EQ(dir.Read("WP/SERVER.SEQ"), "43\r\n");
  EXPECT_EQ(dir.Read("WP/UPDATE.DAT"), testsupport::Today() + "\r\n");
  ExpectSoundOutbox(dir.Read("MAIL/IMPORT.MSG"));

  // The next run starts from the date kept, with a bulletin when asked for.
  dir.Write("WP/UPDATE.DAT", "261202\r\n");
  fs::remove(dir.path() / "MAIL/IMPORT.MSG");
  const CommandRun next = Fallowby({"--export", "--since-last", "--station", kStation, "--outbox", "MAIL/IMPORT.MSG",
                             "--to", "WP@WW", "--bulletin", "--type", "u"});
  ASSERT_EQ(next.status, 0) << next.err;
  const auto bulletin = Lines(dir.Read("MAIL/IMPORT.MSG"));
  EXPECT_EQ(bulletin[0], "SB WP @ WW < Q1BBS $44_Q1BBS");
  EXPECT_EQ(bulletin[2], "On 261220 Q0AAA/U @ Q1BBS.#NEV.NV.USA.NOAM zip ? Op0 ?");
}

TEST(DailyUpdate, ABareHomeBbsGoesOutWithTheAddressOfTheLookupFile) {
  TempDir dir;
  SmallDatabase(dir);
  dir.Write("WP/0R.WP", "C~Q3BAR Q~Q7BBS O~261220 \r\n");
  dir.Write("WP/0K.WP", "C~Q4UNK Q~Q4XYZ O~261220 \r\n");
  const CommandRun ran = Fallowby(UpdateArgs({"--since", "261215"}));
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto lines = Lines(dir.Read("MAIL/IMPORT.MSG"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "On 261220 Q4UNK/G @ Q4XYZ zip ? ? ?") << "a BBS the lookup file does not know stays as stored";
  EXPECT_EQ(lines[3], "On 261220 Q3BAR/G @ Q7BBS.#LDN.GBR.EU zip ? ? ?");
  EXPECT_EQ(dir.Read("WP/0R.WP"), "C~Q3BAR Q~Q7BBS O~261220 \r\n") << "the stored entry is not changed";
}

TEST(DailyUpdate, TheFirstRunWithoutADateSendsNothingAndRecordsToday) {
  TempDir dir;
  UpdateDatabase(dir, 3);
  const CommandRun ran = Fallowby(UpdateArgs());
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "fallowby: first daily update: entries from today on\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_FALSE(dir.Has("MAIL/IMPORT.MSG"));
  EXPECT_EQ(dir.Read("WP/UPDATE.DAT"), testsupport::Today() + "\r\n");
  const auto log = Lines(dir.Read("MERGE.LOG"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].ends_with(
      " | daily update to WP@Q2BBS.#SFL.FL.USA.NOAM | first daily update: entries from today on | completed"))
      << log[0];

  // The next run starts from the date recorded: only entries last on from today go out.
  dir.Write("WP/0T.WP", "C~Q3TDY Q~Q1BBS.#NEV.NV.USA.NOAM O~" + testsupport::Today() + " \r\n");
  const CommandRun next = Fallowby(UpdateArgs());
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.out, "fallowby: 1 update line in 1 message to WP@Q2BBS.#SFL.FL.USA.NOAM, entries last on since " +
                          testsupport::Today() + "\n");
  EXPECT_EQ(Lines(dir.Read("MAIL/IMPORT.MSG"))[2],
            "On " + testsupport::Today() + " Q3TDY/G @ Q1BBS.#NEV.NV.USA.NOAM zip ? ? ?");
}

TEST(DailyUpdate, KilledAtAnyStepSendsEachMessageOnceWithTheDate) {
  for (const char* stopAt : {"serve-batch-recorded", "serve-batch-file", "serve-batch-applied", "serve-outbox-staged",
                             "serve-outbox-handed"}) {
    SCOPED_TRACE(stopAt);
    TempDir dir;
    UpdateDatabase(dir, 30);
    dir.Write("WP/UPDATE.DAT", "261210\r\n");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      platform::seam::StopHook hook(stopAt, 1, [] { ::raise(SIGKILL); });
      ::_exit(Fallowby(UpdateArgs()).status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The messages and the date are one batch: the rerun finds it done, or redoes it, and sends the day again.
    ASSERT_EQ(Fallowby(UpdateArgs()).status, 0);
    FileMap after = Tree(dir.path());
    const Replies messages = TakeReplies(after);
    EXPECT_EQ(messages.bids.size(), messages.count) << "BIDs never repeat";
    EXPECT_GE(messages.count, 1u);
    EXPECT_EQ(messages.texts.back().substr(0, 31), "WP@Q2BBS.#SFL.FL.USA.NOAM|WP Up");
    EXPECT_EQ(dir.Read("WP/UPDATE.DAT"), testsupport::Today() + "\r\n");
  }
}

// The stop signals' rules for the daily update: a signal during the wait for
// the lock, or before its first write, ends it with nothing written (no
// message, SERVER.SEQ and UPDATE.DAT as they were) and its log line; a signal
// once the messages are being written lets the run finish them and keep the
// date, so that nothing is sent twice; a second signal ends it at once.
TEST(DailyUpdate, TheStopSignalsRulesHoldForTheDailyUpdate) {
  const auto fixture = [](const TempDir& dir) {
    UpdateDatabase(dir, 30);
    dir.Write("WP/SERVER.SEQ", "41\r\n");
    dir.Write("WP/UPDATE.DAT", "261210\r\n");
  };
  FileMap untouched;
  FileMap reference;
  {
    TempDir dir;
    fixture(dir);
    untouched = Tree(dir.path());
    ASSERT_EQ(Fallowby(UpdateArgs()).status, 0);
    reference = Tree(dir.path());
    ASSERT_NE(reference, untouched);
  }
  struct SignalCase {
    const char* name;
    const char* point;
    int signal;
    bool twice;      // a second signal follows the first
    bool lockHeld;   // another program holds the lock
    int exitStatus;  // -1: ended by the signal itself
    bool written;    // the run's messages and date are on disk; otherwise nothing is touched
    const char* logEnd;  // how MERGE.LOG's line ends, or empty
  };
  const SignalCase cases[] = {
      {"SIGINT during the lock wait", "lock-wait", SIGINT, false, true, 128 + SIGINT, false,
       "| 0 update lines in 0 messages | not run: interrupted by signal 2"},
      {"SIGTERM during the lock wait", "lock-wait", SIGTERM, false, true, 128 + SIGTERM, false,
       "| not run: interrupted by signal 15"},
      {"SIGTERM before the first write", "update-read", SIGTERM, false, false, 128 + SIGTERM, false,
       "| 0 update lines in 0 messages | interrupted by signal 15"},
      {"SIGINT before the first write", "update-read", SIGINT, false, false, 128 + SIGINT, false,
       "| interrupted by signal 2"},
      {"SIGHUP before the first write", "update-read", SIGHUP, false, false, 128 + SIGHUP, false,
       "| interrupted by signal 1"},
      {"SIGTERM after the sequence number", "update-seq-written", SIGTERM, false, false, 0, true,
       "| 15 update lines in 1 message | completed"},
      {"SIGHUP after the outbox", "update-outbox-written", SIGHUP, false, false, 0, true, "| completed"},
      {"a second signal ends at once", "update-read", SIGTERM, true, false, -1, false, ""},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fixture(dir);
    platform::DatabaseLock other("WP/", "korndale");
    if (c.lockHeld) {
      ASSERT_TRUE(other.TryTake());
    }
    const int signal = c.signal;
    const bool twice = c.twice;
    const int status = RunChildDoing(
        c.point, 1,
        [signal, twice] {
          ::raise(signal);
          if (twice) ::raise(signal);
        },
        {}, UpdateArgs());
    ASSERT_NO_FATAL_FAILURE(ExpectRunEnded(status, c.exitStatus, c.signal, dir, c.logEnd));
    if (c.lockHeld) other.Release();
    EXPECT_EQ(Tree(dir.path()), c.written ? reference : untouched);
    if (!c.written) {
      // The rerun sends what the stopped run did not.
      ASSERT_EQ(Fallowby(UpdateArgs()).status, 0);
      EXPECT_EQ(Tree(dir.path()), reference);
    }
  }
}

}  // namespace
