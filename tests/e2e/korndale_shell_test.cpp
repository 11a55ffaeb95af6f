// Korndale's shell run for real in a pseudo-terminal: the banner and main menu
// as a terminal shows them, a clean terminal after the end, the fatal error
// report after the program, and the refusals without a usable terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace {

using e2e::At;
using e2e::PtySession;

constexpr const char* kMenuPrompt = "<E>dit  <F>ind  <H>elp  <L>ist  <A>dd  <C>heck  <C>hange  <Q>uit";

std::string Config(const std::string& type) {
  return "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = " + type + "\r\nWP_FILE_SIZE = 32000\r\n";
}

// Row 17 of the main menu, as code page 437 bytes.
std::string MenuBoxMiddle() {
  std::string row(77, ' ');
  row[2] = '\xBA';
  row.replace(29, 20, "Main menu selections");
  row[76] = '\xBA';
  return row;
}

// The names in a directory.
std::string Listing(const std::filesystem::path& dir) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names += entry.path().filename().string() + " ";
  return names;
}

class KorndaleShell : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> Start(int rows = 25, int cols = 80) {
    e2e::ProgramRun run{e2e::KorndalePath(), dir_.path(), {}, rows, cols};
    return std::make_unique<PtySession>(run);
  }

  // From the first screen to the main menu: S at the Find/Edit prompt shows it,
  // and where the first screen is the main menu already, S and Enter redraw it.
  void ReachMainMenu(PtySession& s) {
    ASSERT_TRUE(s.WaitForTextAt(1, 10, "Korndale V2.13A:"));
    s.Send("S\r");
    ASSERT_TRUE(s.WaitForRow(25, At(8, kMenuPrompt)));
  }

  testsupport::TempDir dir_;
};

TEST_F(KorndaleShell, BannerAndMainMenu) {
  struct Case {
    const char* name;
    std::string type;
    std::string capacityRow;
  } cases[] = {
      {"SMALL", "S", At(13, " Your system is set up with the SMALL capacity format")},
      {"MASTER/LARGE", "M", At(10, " Your system is set up with the MASTER/LARGE capacity format")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("KORNDALE.CFG", Config(c.type));
    auto s = Start();
    ReachMainMenu(*s);
    EXPECT_TRUE(s->WaitForRow(1, At(10, "Korndale V2.13A: White Pages Generic DOS Editor/Reader")));
    EXPECT_TRUE(s->WaitForRow(4, At(25, "Working with WP/")));
    EXPECT_TRUE(s->WaitForRow(6, At(20, "Beta copy please report any malfunctions")));
    EXPECT_TRUE(s->WaitForRow(8, c.capacityRow));
    EXPECT_TRUE(s->WaitForRowBytes(16, "  \xC9" + std::string(73, '\xCD') + "\xBB"));
    EXPECT_TRUE(s->WaitForRowBytes(17, MenuBoxMiddle()));
    EXPECT_TRUE(s->WaitForRowBytes(18, "  \xC8" + std::string(73, '\xCD') + "\xBC"));
    EXPECT_EQ(s->RowUtf8(16).substr(0, 8), "  ╔═");
    EXPECT_TRUE(s->WaitForCursor(25, 73));
    for (int row : {3, 5, 7, 9, 15, 19, 24}) EXPECT_EQ(s->RowUtf8(row), "") << "row " << row;
    s->Send("Q");
    ASSERT_TRUE(e2e::ExitsWith(*s, 0));
  }
}

TEST_F(KorndaleShell, KeysThatMatchNothingRedrawTheMenuAndQuitLeavesTheTerminalClean) {
  dir_.Write("KORNDALE.CFG", Config("S"));
  auto s = Start();
  ReachMainMenu(*s);
  // X, a digit, a blank, a cursor key and a function key: none is a command,
  // so Q still ends the program (were the cursor key's bytes taken one by one,
  // its final A would start Add).
  s->Send("X5 ");
  s->Send(e2e::kCursorUp);
  s->Send(e2e::kF1);
  s->Send("x");
  ASSERT_TRUE(s->WaitForRow(25, At(8, kMenuPrompt)));
  s->Send("q");
  ASSERT_TRUE(e2e::ExitsWith(*s, 0)) << "after the keys and Q";
  EXPECT_FALSE(s->OnAlternateScreen());
  EXPECT_TRUE(s->InLineMode());
  EXPECT_EQ(s->TerminalText(), "") << s->Dump();
}

// A window made smaller and then larger again shows the whole screen again.
TEST_F(KorndaleShell, ResizedTerminalIsRedrawn) {
  dir_.Write("KORNDALE.CFG", Config("S"));
  auto s = Start();
  ReachMainMenu(*s);
  s->Resize(20, 70);
  ASSERT_TRUE(s->WaitForCursor(20, 1));  // ncurses clips the cursor to the smaller window
  s->Resize(25, 80);
  EXPECT_TRUE(s->WaitForRow(25, At(8, kMenuPrompt)));
  EXPECT_TRUE(s->WaitForRowBytes(16, "  \xC9" + std::string(73, '\xCD') + "\xBB"));
  EXPECT_TRUE(s->WaitForRowBytes(17, MenuBoxMiddle()));
  EXPECT_TRUE(s->WaitForCursor(25, 73));
  s->Send("Q");
  ASSERT_TRUE(e2e::ExitsWith(*s, 0));
}

// SIGINT is Ctrl-C, a clean quit (interrupt_test.cpp).
TEST_F(KorndaleShell, EndingSignalsRestoreTheTerminal) {
  dir_.Write("KORNDALE.CFG", Config("S"));
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    auto s = Start();
    ReachMainMenu(*s);
    ASSERT_FALSE(s->InLineMode());
    s->Signal(sig);
    const auto status = s->WaitForExit();
    ASSERT_TRUE(status.has_value()) << s->Dump();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig);
    EXPECT_FALSE(s->OnAlternateScreen());
    EXPECT_TRUE(s->InLineMode());
    EXPECT_EQ(s->TerminalText(), "") << s->Dump();
  }
}

// Escape sequences, shift-out, an 8-bit CSI and DEL in an entry: each shows as
// its glyph and none drives the terminal (a raw ESC [2J would clear the rows above).
TEST_F(KorndaleShell, ControlBytesOfAnEntryShowAsGlyphs) {
  const std::string name = "A\x1b[2J\x1b]0;pwned\x1b\\\x0e\x9b\x7fZ";
  const std::string location = "Here\x1b[31mRed";
  dir_.Write("KORNDALE.CFG", "WP_FILE_TYPE = S\r\n");
  dir_.Write("0A.WP", "C~W1XA Q~N0BBS O~230101 N~" + name + " L~" + location + "\x01\r\n");
  auto s = Start();
  ASSERT_TRUE(s->WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  s->Send("w1xa\r");
  ASSERT_TRUE(s->WaitForRow(3, "1. Callsign   - W1XA"));
  EXPECT_TRUE(s->WaitForRow(4, "2. Home BBS   - N0BBS"));
  EXPECT_TRUE(s->WaitForRowBytes(7, "5. Name       - " + name));
  EXPECT_TRUE(s->WaitForRow(7, "5. Name       - A←[2J←]0;pwned←\\♫¢⌂Z"));
  EXPECT_TRUE(s->WaitForRowBytes(9, "7. Location   - " + location));
  EXPECT_TRUE(s->WaitForRow(1, ""));
  s->Send("Q");
  ASSERT_TRUE(s->WaitForRow(25, At(8, kMenuPrompt)));
  s->Send("Q");
  ASSERT_TRUE(s->WaitForExit().has_value());
}

// Typed text that is not ASCII arrives as its code page 437 byte; a character
// that code page 437 lacks is dropped.
TEST_F(KorndaleShell, TypedCharactersBecomeCodePage437) {
  dir_.Write("KORNDALE.CFG", "WP_FILE_TYPE = S\r\n");
  auto s = Start();
  ASSERT_TRUE(s->WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  s->Send("Wä€½x");
  ASSERT_TRUE(s->WaitForRow(25, At(25, "? Wä½x")));
  EXPECT_TRUE(s->WaitForRowBytes(25, At(25, "? W\x84\xABx")));
  EXPECT_TRUE(s->WaitForCursor(25, 31));
  s->Send(e2e::kBackspace);
  ASSERT_TRUE(s->WaitForRow(25, At(25, "? Wä½")));
  s->Send("\r  q \r");
  ASSERT_TRUE(e2e::ExitsWith(*s, 0));
}

TEST_F(KorndaleShell, MissingConfigurationLeavesTheReportReadableAndLogs) {
  const std::string entry = "*** Korndale *** Execution error # 53\r\n\r\n\r\nLast file opened KORNDALE.CFG\r\n" +
                            std::string(66, '-') + "\r\n";
  const std::string report =
      At(12, "Execution Error # 53  File NOT found") + "\n" + At(12, "Last file opened KORNDALE.CFG") + "\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto s = Start();
    ASSERT_TRUE(e2e::ExitsWith(*s, 1));
    EXPECT_FALSE(s->OnAlternateScreen());
    EXPECT_TRUE(s->InLineMode());
    EXPECT_EQ(s->TerminalText(), report) << s->Dump();
    EXPECT_EQ(dir_.Read("ERROR.LOG"), run == 1 ? entry : entry + entry);
  }
}

TEST_F(KorndaleShell, RefusesWithoutATerminal) {
  const auto r = e2e::RunWithoutTerminal({e2e::KorndalePath(), dir_.path(), {}});
  EXPECT_EQ(e2e::ExitCode(r.status), 2);
  EXPECT_EQ(r.err, "korndale: standard input and output must be a terminal\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Listing(dir_.path()), "");
}

TEST_F(KorndaleShell, RefusesATerminalSmallerThan80By25) {
  struct Case {
    int rows, cols;
  } cases[] = {{20, 70}, {24, 80}, {25, 79}};
  for (const auto& c : cases) {
    const std::string size = std::to_string(c.cols) + " by " + std::to_string(c.rows);
    SCOPED_TRACE(size);
    auto s = Start(c.rows, c.cols);
    ASSERT_TRUE(e2e::ExitsWith(*s, 2));
    EXPECT_EQ(s->TerminalText(), "korndale: needs a terminal of at least 80 by 25 (this one is " + size + ")\n");
    EXPECT_FALSE(s->OnAlternateScreen());
    EXPECT_EQ(Listing(dir_.path()), "");
  }
}

TEST_F(KorndaleShell, RefusesATerminalItCannotDrive) {
  struct Case {
    const char* term;
    const char* message;
  } cases[] = {
      {"dumb", "korndale: needs a terminal that can place the cursor (TERM=dumb)\n"},
      {"no-such-terminal", "korndale: cannot use a terminal of type \"no-such-terminal\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession s({e2e::KorndalePath(), dir_.path(), {{"TERM", c.term}}});
    ASSERT_TRUE(e2e::ExitsWith(s, 2));
    EXPECT_EQ(s.TerminalText(), c.message);
    EXPECT_TRUE(s.InLineMode());
    EXPECT_EQ(Listing(dir_.path()), "");
  }
}

}  // namespace
