// MERGE.LOG: one line per interactive merge run, with its counts and how it
// ended; the screens stay as they were.
#include <gtest/gtest.h>

#include <regex>

#include "fallowby_run.h"
#include "support/side_file_kinds.h"

namespace {

using testsupport::FallowbyConfig;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::TempDir;

std::string MaskedLog(const TempDir& dir) {
  return std::regex_replace(dir.Read("MERGE.LOG"), std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \|)"), "DATE |");
}

TEST(MergeLog, OneLinePerRunSayingHowItEnded) {
  // An append, a replace, one kept, one rejected, one without a WP file name.
  const std::string input = "C~Q1ABD Q~Q9BBS O~910101\r\nC~Q1ABC Q~Q9BBS O~920101\r\nC~Q1ABC Q~Q9BBS O~910101\r\n"
                            "C~QABC Q~Q9BBS\r\nC~Q1A-B Q~Q9BBS\r\nnot an entry\r\n";
  const std::string counts = "5 lines read, 1 added, 1 replaced, 1 kept, 1 rejected, 1 not filed";
  struct Case {
    const char* name;
    std::string size;     // WP_FILE_SIZE
    int waitingAt;        // keyboard test with a key waiting, 0 for none
    std::string keys;     // after the path
    std::string ending;
  };
  const Case cases[] = {
      {"completed", "32000", 0, " Q", "IN/ | " + counts + " | completed"},
      {"abandoned with Q", "32000", 2, "Q" "Q", "IN/ | 1 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | abandoned"},
      {"ended by an error", "10", 0, "",
       "IN/ | 2 lines read, 1 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | ended by error 88 (Database needs repair)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig("S", c.size));
    dir.Write("WP/0C.WP", "C~Q1ABC Q~Q9BBS O~900101 \r\n");
    dir.Write("IN/0A.WP", input);
    MergeConsole con;
    if (c.waitingAt) con.waitingAt[c.waitingAt] = ' ';
    con.Keys("N").Line("in/").Keys(c.keys);
    RunFallowbyScript(con);
    EXPECT_TRUE(con.ScriptDone()) << c.name;
    EXPECT_EQ(MaskedLog(dir), "DATE | " + c.ending + "\r\n") << c.name;
  }
}

// The interactive merge checks MERGE.LOG before it files a line: one that is
// no plain file, or leads to a WP file, ends it with its report.
TEST(MergeLog, ARefusedLogEndsTheInteractiveMergeBeforeItFilesALine) {
  for (const auto& kind : testsupport::RefusedSideFileKinds()) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig());
    dir.Write("WP/0C.WP", "C~Q1ABC Q~Q9BBS O~900101 \r\n");
    dir.Write("IN/0C.WP", "C~Q1ABC Q~Q9BBS O~920101\r\nC~Q2ABC Q~Q9BBS O~920101\r\n");
    kind.make(dir.path(), "MERGE.LOG", "WP/0C.WP");
    MergeConsole con;
    con.Keys("N").Line("in/");
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported) << kind.name;
    EXPECT_EQ(con.screen().RowTrimmed(13), "Last file opened MERGE.LOG") << kind.name;
    EXPECT_EQ(con.screen().RowTrimmed(14), std::string(11, ' ') + testsupport::RefusalReason(kind, "MERGE.LOG", "WP/0C.WP"))
        << kind.name;
    EXPECT_EQ(dir.Read("WP/0C.WP"), "C~Q1ABC Q~Q9BBS O~900101 \r\n") << kind.name;
  }
}

}  // namespace
