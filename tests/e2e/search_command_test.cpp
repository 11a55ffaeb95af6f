// `korndale --search` as a person or a script runs it: the matches as UTF-8
// record lines in callsign order with exit status 0, status 1 for none, usage
// errors, file errors with their report, and a directory left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"

namespace {

// Three entries of a MASTER/LARGE database, each in the one WP file its callsign
// names; the other 257 files are not there. One name holds an escape sequence.
class SearchCommand : public e2e::DemoCopy {
 protected:
  SearchCommand() {
    std::filesystem::remove_all(dir_.path() / "WP");
    dir_.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = L\r\nWP_FILE_SIZE = 32000\r\n");
    dir_.Write("WP/2D.WP", "C~Q2BCD Q~Q9BBS.#NY.USA.NA O~240101 N~M\x9aller\x1b[2J Z~10001 L~New York \r\n");
    dir_.Write("WP/1Z.WP", "C~Q1ABZ Q~Q9BBS O~250101 N~Mary Z~10002 L~Albany\r\n");
    dir_.Write("WP/9A.WP", "C~Q3XYA Q~Q8BBS O~990101 N~Bob Z~90210 L~Beverly Hills \r\n");
  }
  e2e::PlainRun Search(std::vector<std::string> args) const {
    auto run = Run();
    run.args = {"--search"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    return e2e::RunWithoutTerminal(run);
  }
  // Every file below the directory with its bytes, directories as "/".
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path()))
      files[e.path().lexically_relative(dir_.path()).string()] =
          e.is_regular_file() ? Read(e.path().lexically_relative(dir_.path()).string()) : "/";
    return files;
  }
};

// The record lines as printed: code page 437 as UTF-8, Ü and the escape byte as their glyphs.
const std::string kMary = "C~Q1ABZ Q~Q9BBS O~250101 N~Mary Z~10002 L~Albany \n";
const std::string kMueller = "C~Q2BCD Q~Q9BBS.#NY.USA.NA O~240101 N~M\xc3\x9cller\xe2\x86\x90[2J Z~10001 L~New York \n";
const std::string kBob = "C~Q3XYA Q~Q8BBS O~990101 N~Bob Z~90210 L~Beverly Hills \n";

TEST_F(SearchCommand, PrintsTheMatchesInCallsignOrderAndChangesNothing) {
  const auto before = Snapshot();
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--name", "m"}, kMary + kMueller},
      {{"--name", "m\xc3\xbcl"}, kMueller},  // typed in UTF-8, compared in code page 437, case-blind
      {{"q1"}, kMary},
      {{}, kMary + kMueller + kBob},
      {{"--home", "q9bbs", "--since", "240101", "--before", "250102"}, kMary + kMueller},
      {{"--qth", "hills", "--zip", "902", "Q3XYA"}, kBob},
  };
  for (const auto& c : cases) {
    const auto r = Search(c.args);
    EXPECT_EQ(e2e::ExitCode(r.status), 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  const auto none = Search({"--name", "mary", "--before", "250101"});
  EXPECT_EQ(e2e::ExitCode(none.status), 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(Snapshot(), before) << "no WP file made, no lock file, no log";
}

TEST_F(SearchCommand, RefusesABadCommandLineAndLogsNothing) {
  const auto before = Snapshot();
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--since", "2401"}, "korndale: bad date 2401: --since must be a real date YYMMDD"},
      {{"--before", "240230"}, "korndale: bad date 240230: --before must be a real date YYMMDD"},
      {{"--since", "24010a"}, "korndale: bad date 24010a: --since must be"},
      {{"--name", "a", "--name", "b"}, "korndale: --name given twice"},
      {{"--search"}, "korndale: --search given twice"},
      {{"--name"}, "korndale: --name needs a value"},
      {{"--zip", ""}, "korndale: --zip needs a value"},
      {{"--qth", "--name", "x"}, "korndale: --qth needs a value"},
      {{"--city", "x"}, "korndale: unknown option --city"},
      {{"Q1ABZ", "Q2BCD"}, "korndale: one callsign at most: Q2BCD"},
      {{"--name", "\xe2\x82\xac"}, "korndale: --name: \"\xe2\x82\xac\" (U+20AC) is not in the WP files' character set (code page 437)"},
      {{"--home", "\xff"}, "korndale: --home: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const auto r = Search(c.args);
    EXPECT_EQ(e2e::ExitCode(r.status), 2) << c.why;
    EXPECT_TRUE(r.err.starts_with(c.why)) << r.err;
    EXPECT_NE(r.err.find("usage: korndale"), std::string::npos) << c.why;
    EXPECT_EQ(r.out, "") << c.why;
  }
  EXPECT_EQ(Snapshot(), before) << "a person's command: its usage errors stay out of MERGE.LOG";
  auto help = Run();
  help.args = {"--help"};
  EXPECT_NE(e2e::RunWithoutTerminal(help).out.find("korndale --search [--name W]"), std::string::npos);
}

TEST_F(SearchCommand, AFileErrorEndsWithItsReport) {
  dir_.Write("KORNDALE.CFG", "MERIVN_DIR = NOWHERE/\r\nWP_FILE_TYPE = L\r\n");
  const auto r = Search({"--name", "m"});
  EXPECT_EQ(e2e::ExitCode(r.status), 2);
  EXPECT_NE(r.err.find("Execution Error # 76"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(Read("ERROR.LOG").find("*** Korndale *** Execution error # 76"), std::string::npos);

  std::filesystem::remove(dir_.path() / "KORNDALE.CFG");
  const auto none = Search({"--name", "m"});
  EXPECT_EQ(e2e::ExitCode(none.status), 2);
  EXPECT_NE(none.err.find("Execution Error # 53"), std::string::npos) << none.err;
  const std::string hint = "korndale: no KORNDALE.CFG in " + std::filesystem::canonical(dir_.path()).string() +
                           ": start the command in the station's directory; korndale --new-database DIR makes a "
                           "station\n";
  EXPECT_TRUE(none.err.ends_with(hint)) << none.err;
}

}  // namespace
