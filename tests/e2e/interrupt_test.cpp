// Ctrl-C in both built programs: typed (byte 3 in raw mode) or sent as SIGINT
// at a prompt it is a clean quit with exit status 130 and the terminal given
// back; during a merge it stops between two lines and leaves no line half-filed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

// The program ended as a clean quit by Ctrl-C: 130, the terminal as the shell left it.
void ExpectInterruptedCleanly(PtySession& s) {
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status.has_value()) << "still running after Ctrl-C:\n" << s.Dump();
  EXPECT_EQ(e2e::ExitCode(*status), 130) << "wait status " << *status;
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

TEST_F(CtrlC, DuringAMergeStopsBetweenTwoLines) {
  for (const Via via : {Via::Key, Via::Signal}) {
    SCOPED_TRACE(via == Via::Key ? "typed" : "as SIGINT");
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
    fs::create_directories(dir.path() / "WP");
    // Each line is followed by older copies of it, which are kept out: they
    // make the merge last without growing the files past their capacity.
    std::string input;
    for (int i = 0; i < AddFixture::kLines; ++i) {
      const std::string line = AddFixture::Line(i);
      input += line + "\r\n";
      std::string older = line;
      older.replace(older.find("O~230101"), 8, "O~220101");
      for (int copy = 0; copy < 3; ++copy) input += older + "\r\n";
    }
    dir.Write("IN/0A.WP", input);

    PtySession s({e2e::FallowbyPath(), dir.path()});
    ASSERT_TRUE(s.WaitForRowContains(25, "Do you wish"));
    s.Send("N");
    ASSERT_TRUE(s.WaitForRowContains(24, "What is the full input path"));
    s.Send("IN/\r");
    ASSERT_TRUE(s.WaitForScreenContains("Filed in < WP/"));
    SendCtrlC(s, via);
    ExpectInterruptedCleanly(s);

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
    EXPECT_LT(filed, AddFixture::kLines) << "the merge ended before Ctrl-C";
    // The lines filed are the first ones of the input, not some from here and there.
    int expectedSize = 0;
    for (int i = 0; i < filed; ++i) expectedSize += static_cast<int>(AddFixture::Line(i).size()) + 2;
    int actualSize = 0;
    for (const auto& e : fs::directory_iterator(dir.path() / "WP")) actualSize += static_cast<int>(fs::file_size(e));
    EXPECT_EQ(actualSize, expectedSize);
  }
}

}  // namespace
