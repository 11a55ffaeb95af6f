// Each error reaches the trap meant for it and no other: a failure to open or
// read the input file before its first entry passes that file over, a failure
// of the target file drops its line, and everything else (88, a full disk or
// device fault, a failure at a checkpoint) ends the run through the error trap
// with its report, its ERROR.LOG entry and its MERGE.LOG line.
#include <gtest/gtest.h>

#include <regex>

#include "fallowby/cli.h"
#include "fallowby_run.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "support/test_seams.h"

namespace {

using platform::files::FaultOp;
using testsupport::FallowbyConfig;
using testsupport::FileMap;
using testsupport::FilesBesideTheLock;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::RunCaptured;
using testsupport::TempDir;
using testsupport::UnattendedMerge;

// 100 bytes: one more byte puts 0C.WP over a capacity of 100.
const std::string kFull = "C~Q1AXC Q~Q9BBS.#NY.US \r\nC~Q1AYC Q~Q9BBS.#NY.US \r\nC~Q1AZC Q~Q9BBS.#NY.US \r\n"
                          "C~Q1AWC Q~Q9BBS.#NY.US \r\n";
const std::string kUpdateD = "On 261201 Q1ABD/U @ Q9BBS zip 89501 Alice Reno\r\n";
const std::string kUpdateC = "On 261201 Q1ABC/U @ Q9BBS zip 89502 Bob Sparks\r\n";
const std::string kFiledD = "C~Q1ABD Q~Q9BBS O~261201 N~Alice Z~89501 L~Reno \r\n";
const std::string kFiledC = "C~Q1ABC Q~Q9BBS O~261201 N~Bob Z~89502 L~Sparks \r\n";

std::string MaskedLog(const TempDir& dir) {
  return std::regex_replace(dir.Read("MERGE.LOG"), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \| )"), "");
}

// Update lines enough to make an input file of more than one 64 KB piece.
std::string ManyUpdateLines() {
  std::string text;
  for (int n = 0; text.size() < 70000; ++n)
    text += "On 261201 Q" + std::to_string(1000 + n / 26) + static_cast<char>('A' + n % 26) + "/U @ Q9BBS zip ? ? ?\r\n";
  return text;
}

// More than the first piece of an input file read, none of it an entry.
std::string ManyChatterLines() {
  std::string text;
  while (text.size() < 70000) text += "chatter\r\n";
  return text;
}

struct TrapCase {
  const char* name;
  FileMap before;               // WP files at the start
  FileMap input;                // files of IN/
  std::string size = "32000";   // WP_FILE_SIZE
  FaultOp op = FaultOp::Read;   // the fault, when `number` is not 0
  int nth = 1;
  int number = 0;
  std::string onlyName;         // the name the fault counts on
  int waitingAt = 0;            // keyboard test with a key waiting, 0 for none
  int reported = 0;             // the error number of the report, 0 when the run completes
  std::optional<FileMap> after; // every WP file at the end; nullopt: what was filed before the error
  std::string log;              // MERGE.LOG without its date
};

TEST(Traps, EachErrorReachesItsOwnTrap) {
  const std::string counts1 = "1 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed";
  const std::string counts2 = "2 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed";
  const TrapCase cases[] = {
      {"update lines only, the second into a file over capacity: 88", {{"0C.WP", kFull + "X"}},
       {{"0A.WP", kUpdateD + kUpdateC}}, "100", FaultOp::Read, 1, 0, "", 0, 88,
       FileMap{{"0C.WP", kFull + "X"}, {"0D.WP", kFiledD}},
       "IN/ | " + counts2 + " | ended by error 88 (Database needs repair)\r\n"},
      {"61 at the checkpoint before a pause dialog in an update-line input", {},
       {{"0A.WP", kUpdateD + kUpdateC}}, "32000", FaultOp::Write, 1, platform::kDiskFull, "", 2, 61, FileMap{},
       "IN/ | " + counts1 + " | ended by error 61 (Disk full)\r\n"},
      {"57 at the flush of that checkpoint", {}, {{"0A.WP", kUpdateD + kUpdateC}}, "32000", FaultOp::Flush, 1,
       platform::kDeviceIoError, "", 2, 57, FileMap{}, "IN/ | " + counts1 + " | ended by error 57 (Device I/O error)\r\n"},
      {"57 reading an update-line input after its first entry", {}, {{"0A.WP", ManyUpdateLines()}}, "32000",
       FaultOp::Read, 2, platform::kDeviceIoError, "IN/0A.WP", 0, 57, std::nullopt, ""},
      {"53 opening an input before its first entry: the file is passed over", {},
       {{"0A.WP", kUpdateC}, {"0B.WP", kUpdateD}}, "32000", FaultOp::Read, 1, platform::kFileNotFound, "IN/0A.WP", 0,
       0, FileMap{{"0D.WP", kFiledD}}, "IN/ | " + counts1 + " | completed\r\n"},
      {"57 reading an input before its first entry: the file is passed over", {},
       {{"0A.WP", ManyChatterLines() + kUpdateC}, {"0B.WP", kUpdateD}}, "32000", FaultOp::Read, 2,
       platform::kDeviceIoError, "IN/0A.WP", 0, 0, FileMap{{"0D.WP", kFiledD}}, "IN/ | " + counts1 + " | completed\r\n"},
      {"70 on a target: its line is dropped, the next one filed", {{"0C.WP", kFull}},
       {{"0A.WP", kUpdateC + kUpdateD}}, "32000", FaultOp::Read, 1, platform::kPermissionDenied, "WP/0C.WP", 0, 0,
       FileMap{{"0C.WP", kFull}, {"0D.WP", kFiledD}},
       "IN/ | 2 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 1 not filed | completed\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig("S", c.size));
    std::filesystem::create_directories(dir.path() / "WP");
    for (const auto& [name, text] : c.before) dir.Write("WP/" + name, text);
    for (const auto& [name, text] : c.input) dir.Write("IN/" + name, text);
    MergeConsole con;
    if (c.waitingAt) con.waitingAt[c.waitingAt] = ' ';
    con.Keys("N").Line("in/");
    if (!c.reported) con.Keys(" Q");
    merge::Outcome outcome;
    {
      std::optional<platform::files::FaultGuard> fault;
      if (c.number) fault.emplace(c.op, c.nth, c.number, c.onlyName);
      outcome = RunFallowbyScript(con);
    }
    EXPECT_TRUE(con.ScriptDone()) << c.name;
    EXPECT_EQ(outcome, c.reported ? merge::Outcome::Reported : merge::Outcome::Normal) << c.name;
    if (c.reported) {
      EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # " + std::to_string(c.reported)))
          << c.name;
      EXPECT_NE(MaskedLog(dir).find("ended by error " + std::to_string(c.reported) + " ("), std::string::npos)
          << c.name << "\n" << MaskedLog(dir);
    } else {
      EXPECT_FALSE(dir.Has("ERROR.LOG")) << c.name;
    }
    if (!c.log.empty()) {
      EXPECT_EQ(MaskedLog(dir), c.log) << c.name;
    }
    if (c.after) {
      EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), *c.after) << c.name;
    } else {
      // The lines of the first piece were filed before the error, and are on disk.
      EXPECT_TRUE(dir.Read("WP/0A.WP").starts_with("C~Q1000A ")) << c.name;
    }
  }
}

// The unattended merge of the same update-line input ends the same way: the
// report on standard error, exit status 1, never "completed".
TEST(Traps, TheUnattendedMergeReportsTheCapacityErrorOfAnUpdateLineInput) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig("S", "100"));
  dir.Write("WP/0C.WP", kFull + "X");
  dir.Write("IN/0A.WP", kUpdateD + kUpdateC);
  merge::CommandLine line = UnattendedMerge({"IN/0A.WP"});
  line.waitSeconds = 0;
  EXPECT_EQ(RunCaptured(line).status, merge::kExitFatal);
  EXPECT_EQ(dir.Read("WP/0C.WP"), kFull + "X");
  EXPECT_EQ(dir.Read("WP/0D.WP"), kFiledD);
  EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 88"));
  EXPECT_EQ(MaskedLog(dir), "IN/0A.WP | 2 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | ended by "
                            "error 88 (Database needs repair)\r\n");
}

// The clean-up gives up a file that may not be rewritten, but a full disk or a
// device fault at its rewrite ends the run through the error trap.
TEST(Traps, TheCleanUpPassesOverOnlyAFileThatCannotBeOpened) {
  for (const int number : {platform::kPermissionDenied, platform::kDiskFull, platform::kDeviceIoError}) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("WP/0A.WP", "bad\r\nC~Q1BA Q~Q9BBS \r\n");
    dir.Write("WP/0B.WP", "bad\r\nC~Q1BB Q~Q9BBS \r\n");
    MergeConsole con;
    con.Keys(number == platform::kPermissionDenied ? "YQ" : "Y");
    merge::Outcome outcome;
    {
      platform::files::FaultGuard fault(FaultOp::Write, 1, number);
      outcome = RunFallowbyScript(con);
    }
    EXPECT_TRUE(con.ScriptDone()) << number;
    EXPECT_EQ(dir.Read("WP/0A.WP"), "bad\r\nC~Q1BA Q~Q9BBS \r\n") << number;
    if (number == platform::kPermissionDenied) {
      EXPECT_EQ(outcome, merge::Outcome::Normal);
      EXPECT_EQ(dir.Read("WP/0B.WP"), "C~Q1BB Q~Q9BBS \r\n");
    } else {
      EXPECT_EQ(outcome, merge::Outcome::Reported) << number;
      EXPECT_EQ(dir.Read("WP/0B.WP"), "bad\r\nC~Q1BB Q~Q9BBS \r\n") << number;
      EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # " + std::to_string(number)));
    }
  }
}

}  // namespace

namespace {

// Without its database directory (missing, or a file of that name) the
// unattended merge ends with error 76, its report and ERROR.LOG, never "completed".
TEST(Traps, TheUnattendedMergeWithoutItsDatabaseDirectoryIsError76) {
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file of that name" : "missing");
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    if (file) dir.Write("WP", "not a directory");
    dir.Write("IN/0A.WP", kUpdateC + kUpdateD);
    EXPECT_EQ(RunCaptured(UnattendedMerge({"IN"})).status, merge::kExitFatal);
    EXPECT_TRUE(dir.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 76"));
    EXPECT_EQ(MaskedLog(dir), "IN | 0 lines read, 0 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | ended by "
                              "error 76 (Path not found)\r\n");
    EXPECT_EQ(dir.Has("WP"), file);
  }
}

}  // namespace
