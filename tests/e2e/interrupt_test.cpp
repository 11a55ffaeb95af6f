// Ctrl-C in both built programs: typed (byte 3 in raw mode) or sent as SIGINT
// at a prompt it is a clean quit with exit status 130 and the terminal given
// back; during a merge or a maintenance run it stops between two lines and
// leaves no line half-filed or half-removed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/random_wp.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::PtySession;

// The way a Ctrl-C reaches the program.
enum class Via { Key, Signal };

void SendCtrlC(PtySession& s, Via via) {
  if (via == Via::Key) {
    s.Send("\x03");
  } else {
    s.Signal(SIGINT);
  }
}

// The program ended as a clean quit by Ctrl-C: 130 (or `code`), the terminal as the shell left it.
void ExpectInterruptedCleanly(PtySession& s, int code = 130) {
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl-C:\n" << s.Dump();
  EXPECT_EQ(e2e::ExitCode(*status), code) << "wait status " << *status;
  EXPECT_FALSE(s.OnAlternateScreen());
  EXPECT_TRUE(s.InLineMode());
  EXPECT_EQ(s.TerminalText(), "") << s.Dump();
}

class CtrlC : public e2e::DemoCopy {
 protected:
  // The names of the files in the copy, the WP folder's included, with their contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file()) files[fs::relative(e.path(), dir_.path()).string()] = Read(e.path().string());
    return files;
  }
};

TEST_F(CtrlC, AtAPromptOfEitherProgramEndsItWith130) {
  struct Case {
    const char* name;
    bool fallowby;
    std::function<void(PtySession&)> reachPrompt;
  } cases[] = {
      {"Korndale's Find prompt, half a callsign typed", false,
       [](PtySession& s) {
         ASSERT_TRUE(s.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
         s.Send("Q1");
         ASSERT_TRUE(s.WaitForRowContains(25, "? Q1"));
       }},
      {"Korndale's main menu", false, [](PtySession& s) { e2e::ReachMainMenu(s); }},
      {"Korndale's edit screen", false,
       [](PtySession& s) {
         ASSERT_TRUE(s.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
         s.Send("q1abc\r");
         ASSERT_TRUE(s.WaitForRowContains(25, "<A>nother <E>dit"));
       }},
      {"Fallowby's start screen", true,
       [](PtySession& s) { ASSERT_TRUE(s.WaitForRowContains(25, "Do you wish to clean up")); }},
      {"Fallowby's input path", true,
       [](PtySession& s) {
         ASSERT_TRUE(s.WaitForRowContains(25, "Do you wish to clean up"));
         s.Send("N");
         ASSERT_TRUE(s.WaitForRowContains(24, "What is the full input path"));
         s.Send("IN");
       }},
  };
  const auto before = Files();
  for (const auto& c : cases) {
    for (const Via via : {Via::Key, Via::Signal}) {
      SCOPED_TRACE(std::string(c.name) + (via == Via::Key ? ", typed" : ", as SIGINT"));
      e2e::ProgramRun run = Run();
      if (c.fallowby) run.program = e2e::FallowbyPath();
      PtySession s(run);
      c.reachPrompt(s);
      if (::testing::Test::HasFatalFailure()) return;
      SendCtrlC(s, via);
      ExpectInterruptedCleanly(s);
      EXPECT_TRUE(Files() == before) << "a file changed";
    }
  }
}

// New callsigns, each added to the WP file of its last letter: after any
// number of lines each file holds exactly the first lines that go to it.
struct AddFixture {
  static constexpr int kLines = 15000;
  static std::string Line(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "C~Q%d%c%c%c%c Q~Q9BBS.#NY.USA.NA O~230101 N~N%d ", i % 10, 'A' + (i / 10) % 26,
                  'A' + (i / 260) % 26, 'A' + (i / 6760) % 26, 'A' + i % 26, i);
    return text;
  }
};

// A database and an input for a merge long enough to be stopped half way.
// Each line is followed by older copies of it, which are kept out: they make
// the merge last without growing the files past their capacity.
void WriteLongMerge(const testsupport::TempDir& dir) {
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
  fs::create_directories(dir.path() / "WP");
  std::string input;
  for (int i = 0; i < AddFixture::kLines; ++i) {
    const std::string line = AddFixture::Line(i);
    input += line + "\r\n";
    std::string older = line;
    older.replace(older.find("O~230101"), 8, "O~220101");
    for (int copy = 0; copy < 3; ++copy) input += older + "\r\n";
  }
  dir.Write("IN/0A.WP", input);
}

// Starts the interactive merge of WriteLongMerge's input and waits for its first filing.
void StartLongMerge(PtySession& s) {
  ASSERT_TRUE(s.WaitForRowContains(25, "Do you wish"));
  s.Send("N");
  ASSERT_TRUE(s.WaitForRowContains(24, "What is the full input path"));
  s.Send("IN/\r");
  ASSERT_TRUE(s.WaitForScreenContains("Filed in < WP/"));
}

// A stopped long merge: MERGE.LOG says signal `sig` ended it, and the WP files
// hold the first lines of the input, some but not all, each whole.
void ExpectStoppedBetweenTwoLines(const testsupport::TempDir& dir, int sig) {
  const std::string log = dir.Read("MERGE.LOG");
  EXPECT_NE(log.find(" | interrupted by signal " + std::to_string(sig) + "\r\n"), std::string::npos) << log;

  // Which lines were filed, from the WP files and nothing else.
  std::vector<std::string> perFile(26);
  for (int i = 0; i < AddFixture::kLines; ++i) perFile[i % 26] += AddFixture::Line(i) + "\r\n";
  int filed = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "WP")) {
    const std::string name = e.path().filename().string();
    if (name == "KORNDALE.LCK") continue;  // the database lock, freed with its holder
    ASSERT_TRUE(name.size() == 5 && name[0] == '0' && name.substr(2) == ".WP") << "left behind: " << name;
    const std::string text = dir.Read("WP/" + name);
    const std::string& all = perFile[name[1] - 'A'];
    EXPECT_EQ(all.compare(0, text.size(), text), 0) << name << " is not the first lines that go to it";
    for (const char c : text) filed += c == '\n';
  }
  EXPECT_GT(filed, 0);
  EXPECT_LT(filed, AddFixture::kLines) << "the merge ended before the stop";
  // The lines filed are the first ones of the input, not some from here and there.
  int expectedSize = 0;
  for (int i = 0; i < filed; ++i) expectedSize += static_cast<int>(AddFixture::Line(i).size()) + 2;
  int actualSize = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "WP")) actualSize += static_cast<int>(fs::file_size(e));
  EXPECT_EQ(actualSize, expectedSize);
}

// The ways a stop reaches a merge.
struct Stop {
  const char* name;
  Via via;
  int sig;
};
constexpr Stop kStops[] = {{"typed", Via::Key, SIGINT}, {"as SIGINT", Via::Signal, SIGINT},
                           {"SIGTERM", Via::Signal, SIGTERM}, {"SIGHUP", Via::Signal, SIGHUP}};

void SendStop(PtySession& s, const Stop& stop) {
  if (stop.via == Via::Key) SendCtrlC(s, Via::Key);
  else s.Signal(stop.sig);
}

// Ctrl-C, SIGTERM and SIGHUP during a merge, between two lines or while its
// pause ("Hit any key to continue or <Q>uit") waits: the run stops between two
// lines, MERGE.LOG says so, and the exit status is 128 + the signal (130 for Ctrl-C).
TEST_F(CtrlC, DuringAMergeStopsBetweenTwoLines) {
  for (const bool atPause : {false, true}) {
    for (const Stop& stop : kStops) {
      SCOPED_TRACE(std::string(stop.name) + (atPause ? ", at the pause" : ", while filing"));
      testsupport::TempDir dir;
      WriteLongMerge(dir);
      PtySession s({e2e::FallowbyPath(), dir.path()});
      ASSERT_NO_FATAL_FAILURE(StartLongMerge(s));
      if (atPause) {
        s.Send(" ");
        ASSERT_TRUE(s.WaitForScreenContains("Hit any key to continue or <Q>uit")) << s.Dump();
      }
      SendStop(s, stop);
      ExpectInterruptedCleanly(s, 128 + stop.sig);
      ExpectStoppedBetweenTwoLines(dir, stop.sig);
    }
  }
}

// A bad-line scan that rejects each of its bad lines (with its one-second
// pause): Ctrl-C after the first rejection ends the program with 130, and every
// line is either in its WP file or in KORNDALE.REJ, exactly once.
TEST_F(CtrlC, DuringAMaintenanceRunStopsBetweenTwoLines) {
  std::vector<std::string> good, bad;
  for (int i = 0; i < 6; ++i) {
    good.push_back("C~K" + std::to_string(i) + "GOA Q~K1BBS.#WMA.MA.USA.NA O~910101 N~JOHN Z~07001 L~NEWARK ");
    bad.push_back(std::string("C~KBAD") + static_cast<char>('A' + i) + "A Q~K1BBS.NA O~910101 ");  // no digit
  }
  for (const Via via : {Via::Key, Via::Signal}) {
    SCOPED_TRACE(via == Via::Key ? "typed" : "as SIGINT");
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP\\\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\n");
    std::string file;
    for (size_t i = 0; i < good.size(); ++i) file += good[i] + "\r\n" + bad[i] + "\r\n";
    dir.Write("WP/0A.WP", file);

    PtySession s({e2e::KorndalePath(), dir.path()});
    e2e::ReachMainMenu(s);
    s.Send("C");
    ASSERT_TRUE(s.WaitForRowContains(25, "<B>ad"));
    s.Send("B");
    ASSERT_TRUE(s.WaitForRowContains(25, "Start with what last letter"));
    s.Send("\r");
    ASSERT_TRUE(s.WaitForScreenContains("Rejected C~KBADAA")) << s.Dump();
    SendCtrlC(s, via);
    ExpectInterruptedCleanly(s);

    std::multiset<std::string> left;
    for (const auto& line : testsupport::ReadLines(dir.Read("WP/0A.WP"))) left.insert(line);
    const std::string rejects = dir.Has("KORNDALE.REJ") ? dir.Read("KORNDALE.REJ") : "";
    std::multiset<std::string> rejected;
    for (size_t at = 0; at < rejects.size();) {
      const size_t end = rejects.find("\r\r\n", at);
      ASSERT_NE(end, std::string::npos) << "a reject entry cut short: " << rejects;
      rejected.insert(rejects.substr(at, end - at));
      at = end + 3;
    }
    for (const auto& line : good) EXPECT_EQ(left.count(line), 1u) << line;
    for (const auto& line : bad) EXPECT_EQ(left.count(line) + rejected.count(line), 1u) << line;
    EXPECT_EQ(left.size() + rejected.size(), good.size() + bad.size());
    EXPECT_EQ(rejected.count(bad[0]), 1u) << "the line rejected before Ctrl-C is removed";
    EXPECT_EQ(left.count(bad.back()), 1u) << "the run ended before Ctrl-C";
    for (const auto& e : fs::directory_iterator(dir.path() / "WP")) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "0A.WP" || name == "KORNDALE.LCK") << "left behind: " << name;
    }
  }
}

}  // namespace
