// The built korndale-callbook imports the invented licence files, and the
// built Korndale fills records from the result with the edit screen's C key;
// a callbook removed while Korndale runs is named below the screen at the end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::PromptRow;

// This record has no name, zipcode or location, so the C key can fill all three; the next one
// already has a name, which must survive.
const std::string kK0q0x = "C~K0Q0X Q~Q9BBS.#NY.USA.NOAM O~960401 \r\n";
const std::string kVe3q0a = "C~VE3Q0A Q~Q9BBS.#NY.USA.NOAM O~960402 N~Pete \r\n";

// The result of one finished run; both texts are complete because they are read after the process
// has ended.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs korndale-callbook with `args` in `dir`, its output kept in files there.
ToolRun RunTool(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
  const std::string program = KORNDALE_CALLBOOK_PROGRAM;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The directory changes first, so that the output files and any relative arguments land in the
    // test's directory. Codes 126 and 127 mark a failed set-up or a failed start, apart from the
    // 0, 1 and 2 the tests expect of the tool.
    if (::chdir(dir.path().c_str()) != 0 || !std::freopen("tool.out", "w", stdout) ||
        !std::freopen("tool.err", "w", stderr))
      ::_exit(126);
    // execv takes an array of writable char pointers, so the arguments are copied; argv points
    // into these copies, which must stay alive and unchanged until the call.
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : copies) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Braced initialisers are evaluated in order, and both files are read here before they are
  // removed below.
  ToolRun run{e2e::ExitCode(status), dir.Read("tool.out"), dir.Read("tool.err")};
  fs::remove(dir.path() / "tool.out");
  fs::remove(dir.path() / "tool.err");
  return run;
}

// Gives each test its own directory with a configuration and two records, but no callbook yet: a
// test calls Import first. Import returns void because the ASSERT macros leave a function with a
// plain return.
class ImportedCallbook : public ::testing::Test {
 protected:
  ImportedCallbook() {
    db_.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = \r\n");
    // The last letter of the callsign picks the WP file: K0Q0X belongs in 0X.WP and VE3Q0A in
    // 0A.WP.
    db_.Write("WP/0X.WP", kK0q0x);
    db_.Write("WP/0A.WP", kVe3q0a);
  }
  std::string Fixture(const std::string& name) const {
    // RunTool changes the directory before the tool starts, so the path must not depend on where
    // the test itself runs.
    return e2e::SourcePath("tests/callbook/testdata/" + name).string();
  }
  void Import() {
    const auto run = RunTool(db_, {"import", "--fcc", Fixture("l_amat.zip"), "--ised", Fixture("amateur_delim.zip"),
                                   "-o", "CALLBOOK.TXT"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The whole summary is compared, so a change to the fixtures changes these counts: 9 US and 3
    // Canadian entries make the 12. The two former callsigns appear in later tests, N0Q0Z for
    // K0Q0X and K2Q4C for W3Q5D.
    EXPECT_EQ(run.out,
              "korndale-callbook: 1 former callsign given by two stations, each kept by the later record\n"
              "korndale-callbook: 12 entries (US 9, CA 3), 2 former callsigns\n"
              "korndale-callbook: left out: 2 inactive licences, 1 licence without a licensee row, 4 short or "
              "unusable records, 1 former callsign held by another active licence\n");
    EXPECT_EQ(run.err, "") << "no progress when standard error is no terminal";
    ASSERT_TRUE(db_.Has("CALLBOOK.TXT.idx"));
  }
  // SAMDATA carries the full path of the imported callbook, which the removal test also looks for
  // in the error message.
  e2e::ProgramRun Korndale() const {
    return {e2e::KorndalePath(), db_.path(), {{"SAMDATA", (db_.path() / "CALLBOOK.TXT").string()}}};
  }
  testsupport::TempDir db_;
};

TEST_F(ImportedCallbook, KorndaleFillsRecordsFromIt) {
  Import();
  e2e::PtySession t(Korndale());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("k0q0x\r");  // its former callsign comes from AM.dat
  ASSERT_TRUE(t.WaitForRowContains(17, "K0Q0X was formerly N0Q0Z"));
  EXPECT_TRUE(t.WaitForRow(25, PromptRow("Try <N>ew call K0Q0X     Try <O>ld call N0Q0Z <Q>uit ?")));
  t.Send("N");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - K0Q0X"));
  t.Send("C");
  ASSERT_TRUE(t.WaitForRow(9, "7. Location   - QUILLFIELD CO"));
  EXPECT_EQ(t.RowCp437(7), "5. Name       - QUERIDA");
  EXPECT_EQ(t.RowCp437(8), "6. Zipcode    - 80999");
  t.Send("SS");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));

  // A Canadian entry: the postal code without its blank; the name kept.
  t.Send("E");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("ve3q0a\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - VE3Q0A"));
  t.Send("C");
  ASSERT_TRUE(t.WaitForRow(9, "7. Location   - LAC-VERT ON"));
  EXPECT_EQ(t.RowCp437(7), "5. Name       - Pete");
  EXPECT_EQ(t.RowCp437(8), "6. Zipcode    - K0K0Q0");
  t.Send("SS");
  e2e::QuitFromMainMenu(t);

  // The files are read after the program has quit. The filled fields stand behind the old ones,
  // and the rest of each line is unchanged.
  EXPECT_EQ(db_.Read("WP/0X.WP"), "C~K0Q0X Q~Q9BBS.#NY.USA.NOAM O~960401 N~QUERIDA Z~80999 L~QUILLFIELD CO \r\n");
  EXPECT_EQ(db_.Read("WP/0A.WP"), "C~VE3Q0A Q~Q9BBS.#NY.USA.NOAM O~960402 N~Pete Z~K0K0Q0 L~LAC-VERT ON \r\n");
}

TEST_F(ImportedCallbook, RemovedWhileKorndaleRunsIsNamedBelowTheScreen) {
  Import();
  e2e::PtySession t(Korndale());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("k0q0x\r");
  ASSERT_TRUE(t.WaitForRowContains(17, "K0Q0X was formerly N0Q0Z"));
  t.Send("N");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - K0Q0X"));
  // The prompt about the former callsign has already used the callbook by now, so the loss strikes
  // a running program and shows at the C key.
  fs::remove(db_.path() / "CALLBOOK.TXT");
  t.Send("C");
  ASSERT_TRUE(e2e::ExitsWith(t, 1));
  std::string text = t.TerminalText();
  std::erase(text, '\n');  // the message wraps at column 80
  EXPECT_NE(text.find("*** Sampai not installed"), std::string::npos) << t.TerminalText();
  EXPECT_NE(text.find("korndale: callbook " + (db_.path() / "CALLBOOK.TXT").string() + ": the file has been removed"),
            std::string::npos)
      << t.TerminalText();
  // The program ended before anything was saved, so the record is still the one the fixture wrote.
  EXPECT_EQ(db_.Read("WP/0X.WP"), kK0q0x);
}

TEST_F(ImportedCallbook, LookupCheckAndUsage) {
  Import();
  // Exit code 0 means success, 1 a lookup, check or import that failed, and 2 a wrong command
  // line. Output is searched for a part only, since the usage text and version line hold more.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
  } cases[] = {
      {"lookup", {"lookup", "-f", "CALLBOOK.TXT", "w3q5d"}, 0, "Callsign:   W3Q5D\nName:       WIN\n", ""},
      {"lookup of a former callsign", {"lookup", "-f", "CALLBOOK.TXT", "K2Q4C"}, 1,
       "K2Q4C is not in the callbook; it has been updated to W3Q5D", ""},
      {"lookup of an unknown callsign", {"lookup", "--file=CALLBOOK.TXT", "W9ZZZ"}, 1, "W9ZZZ is not in the callbook", ""},
      {"check", {"check", "CALLBOOK.TXT"}, 0, "callbook CALLBOOK.TXT is sound", ""},
      {"check of a faulty file", {"check", "BAD.TXT"}, 1, "",
       "korndale-callbook: callbook BAD.TXT, line 2: Q1ABC is out of order: it comes after W9QQX (line 1)"},
      {"no command", {}, 2, "", "Usage: korndale-callbook import"},
      {"unknown option", {"import", "--fax", "x", "-o", "CB.TXT"}, 2, "", "unknown option --fax"},
      {"missing argument", {"import", "--fcc"}, 2, "", "option --fcc needs a value"},
      {"no source", {"import", "-o", "CB.TXT"}, 2, "", "import needs --fcc PATH or --ised PATH"},
      {"missing callsign", {"lookup"}, 2, "", "lookup needs a CALLSIGN"},
      {"help", {"--help"}, 0, "Usage: korndale-callbook import", ""},
      {"version", {"--version"}, 0, "korndale-callbook ", ""},
      {"an input that is not there", {"import", "--fcc", "NOWHERE.zip", "-o", "CALLBOOK.TXT"}, 1, "",
       "korndale-callbook: NOWHERE.zip: No such file or directory"},
  };
  db_.Write("BAD.TXT", "W9QQX|Wanda|Quail Creek|IL|62999|\nQ1ABC|Alice|Reno|NV|89501|\n");
  // Taken before the loop because the last case names CALLBOOK.TXT as its output and fails; the
  // lookups in the table need the file intact too.
  const std::string before = db_.Read("CALLBOOK.TXT");
  for (const auto& c : cases) {
    const auto run = RunTool(db_, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.name << ": " << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
  }
  EXPECT_EQ(db_.Read("CALLBOOK.TXT"), before) << "a failed import leaves the file as it was";
}

// Never a worse callbook than before: an import that gives no entry, or fewer
// than half of the file's, keeps the old file unless --allow-shrink is given;
// a broken source is an error naming it.
TEST_F(ImportedCallbook, AnImportThatWouldShrinkTheCallbookKeepsTheOldOne) {
  std::string old = "# the old callbook\n";
  for (int i = 0; i < 2000; ++i) old += "W" + std::to_string(1000 + i) + "Q|Old||||\n";  // sorted: W1000Q ... W2999Q
  fs::create_directories(db_.path() / "uls");
  // The first case gives 9 entries against 2000, far below the 1000 that make half. A broken
  // source fails even with --allow-shrink, as the empty HD.dat shows. The short EN lines have nine
  // bars and so 10 fields.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Runs after the common reset and spoils only what its case is about.
    std::function<void()> prepare;
    int exitCode;
    const char* err;  // a part of standard error
    bool replaced;
  } cases[] = {
      {"fewer than half the entries", {"import", "--fcc", "uls", "-o", "CALLBOOK.TXT"}, [] {}, 1,
       "the import gives 9 entries, fewer than half the 2000 of CALLBOOK.TXT; CALLBOOK.TXT is left as it was",
       false},
      {"an empty HD.dat", {"import", "--fcc", "uls", "-o", "CALLBOOK.TXT", "--allow-shrink"},
       [&] { db_.Write("uls/HD.dat", ""); }, 1, "uls/HD.dat: it holds no HD record", false},
      {"EN records of 10 fields", {"import", "--fcc", "uls", "-o", "CALLBOOK.TXT"},
       [&] { db_.Write("uls/EN.dat", "EN|1|||K0Q0X|L|||Q|\r\nEN|2|||K0Q1X|L|||Q|\r\n"); }, 1,
       "uls/EN.dat, line 1: 10 fields where an EN record has 30", false},
      {"an error page saved as the archive beside last year's files",
       {"import", "--fcc", "uls/l_amat.zip", "-o", "CALLBOOK.TXT"},
       [&] { db_.Write("uls/l_amat.zip", "<html>404 Not Found</html>\n"); }, 1,
       "uls/l_amat.zip: not a zip archive", false},
      {"no entry at all, though the old file is empty", {"import", "--ised", "ca.txt", "-o", "CALLBOOK.TXT"},
       [&] {
         db_.Write("ca.txt", "callsign;first_name;city\r\nVE3/Q;Pierre;Lac-Vert\r\n");
         // With an empty old file the rule of half cannot refuse, as 0 is not fewer than half of
         // 0; the import is turned down for having no entry at all.
         db_.Write("CALLBOOK.TXT", "");
       },
       1, "the import gives 0 entries; CALLBOOK.TXT is left as it was", false},
      {"fewer entries, allowed", {"import", "--fcc", Fixture("l_amat.zip"), "--allow-shrink", "-o", "CALLBOOK.TXT"},
       [] {}, 0, "", true},
  };
  for (const auto& c : cases) {
    // Every case starts from the same old callbook and sound source files. Earlier cases overwrite
    // EN.dat and HD.dat, so the copies must replace existing files, and an archive left behind is
    // removed.
    db_.Write("CALLBOOK.TXT", old);
    for (const char* name : {"EN.dat", "HD.dat", "AM.dat"})
      fs::copy_file(Fixture(std::string("fcc/") + name), db_.path() / "uls" / name, fs::copy_options::overwrite_existing);
    fs::remove(db_.path() / "uls/l_amat.zip");
    c.prepare();
    // Read after prepare, which may itself rewrite the callbook, so the comparison is with what
    // the tool found and not with old.
    const std::string before = db_.Read("CALLBOOK.TXT");
    const auto run = RunTool(db_, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    // A replaced file is recognised by an entry that old does not hold; a kept one must match byte
    // for byte.
    if (c.replaced)
      EXPECT_NE(db_.Read("CALLBOOK.TXT").find("W9Z2AA|ZOE|ZANESVILLE|OH|43999|\n"), std::string::npos) << c.name;
    else
      EXPECT_EQ(db_.Read("CALLBOOK.TXT"), before) << c.name;
  }
}

}  // namespace
