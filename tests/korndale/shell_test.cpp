// The banner, the main menu, the dispatch, the screen routines and start-up.
#include <gtest/gtest.h>

#include <cstdlib>

#include "korndale/korndale.h"
#include "korndale_run.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "ui/prompt_line.h"

namespace {

using editor::State;
using platform::ScriptedConsole;
using testsupport::TempDir;

// Checks the program's outer shell, from drawing helpers and the banner up to whole runs started
// through RunKorndaleScript. MainMenu clears the current record, draws the screen and turns a key
// into k.commandKey; DispatchCommand then maps that key to the next state and sets listingTotal
// back to 0. The two share nothing but the Korndale object, so a dispatch test can set commandKey
// itself and needs no scripted key. The start-up tests also depend on files in the temporary
// directory and on the SAMAPI environment variable.
const std::string kMenuPrompt = "<E>dit  <F>ind  <H>elp  <L>ist  <A>dd  <C>heck  <C>hange  <Q>uit ";

// Reads n characters from a row and column counted from 1, as on the screen. A col of 0 would wrap
// around in substr and throw; a range that runs past the end of the row is cut short.
std::string At(const platform::Screen& s, int row, int col, size_t n) { return s.RowText(row).substr(col - 1, n); }

// Only "S" of the types tried selects the SMALL text; an empty type reads as MASTER/LARGE. The
// columns come from centring with the outer blanks counted: 54 characters start at (80 - 54) / 2 =
// 13, and 61 give 9.5, which becomes 10.
TEST(Banner, RowsAndColumns) {
  struct Case {
    const char* type;
    const char* capacity;
    int column;
  } cases[] = {
      {"S", " Your system is set up with the SMALL capacity format ", 13},
      {"M", " Your system is set up with the MASTER/LARGE capacity format ", 10},
      {"", " Your system is set up with the MASTER/LARGE capacity format ", 10},
  };
  for (const auto& c : cases) {
    ScriptedConsole con;
    editor::Korndale k(con);
    k.settings.fileType = c.type;
    k.settings.databaseDir = "WP\\";
    editor::ShowBanner(k);
    const auto& s = con.screen();
    EXPECT_EQ(s.RowTrimmed(1), std::string(9, ' ') + "Korndale V2.13A: White Pages Generic DOS Editor/Reader") << c.type;
    EXPECT_EQ(s.RowTrimmed(4), std::string(24, ' ') + "Working with WP\\") << c.type;
    EXPECT_EQ(s.RowTrimmed(6), std::string(19, ' ') + "Beta copy please report any malfunctions") << c.type;
    EXPECT_EQ(s.RowText(8).substr(c.column - 1, std::string(c.capacity).size()), c.capacity) << c.type;
    EXPECT_EQ(s.RowText(8).substr(0, c.column - 1), std::string(c.column - 1, ' ')) << c.type;
    EXPECT_EQ(s.row(), 9) << c.type;
    EXPECT_EQ(s.col(), 1) << c.type;
  }
}

// The text stays at column 25 as it does with a directory, so this row has a fixed start and is
// not centred by its length.
TEST(Banner, EmptyDirectoryShowsWorkingWithAlone) {
  ScriptedConsole con;
  editor::Korndale k(con);
  editor::ShowBanner(k);
  EXPECT_EQ(con.screen().RowTrimmed(4), std::string(24, ' ') + "Working with");
}

TEST(ScreenRoutines, DrawFrame) {
  ScriptedConsole con;
  auto& s = con.screen();
  s.PrintAt(3, 5, "inside");
  // The arguments are top row, left column, bottom row and right column. Columns 3 to 12 make ten
  // characters: two corners with eight line characters between them.
  editor::DrawFrame(s, 2, 3, 4, 12);
  EXPECT_EQ(At(s, 2, 3, 10), "\xC9" + std::string(8, '\xCD') + "\xBB");
  // The text printed beforehand must survive, since the frame writes its border cells and leaves
  // the inside alone.
  EXPECT_EQ(At(s, 3, 3, 10), "\xBA" "\x20" "inside" "\x20" "\xBA");
  EXPECT_EQ(At(s, 4, 3, 10), "\xC8" + std::string(8, '\xCD') + "\xBC");
  EXPECT_EQ(At(s, 2, 13, 1), " ");  // the corner overwrites the line's last character
}

TEST(ScreenRoutines, BoxMessage) {
  ScriptedConsole con;
  auto& s = con.screen();
  // Filling the rows with x shows which cells the box touches: rows 16 to 18, columns 1 to 79.
  // Column 80 and the rows above and below must keep their x.
  for (int r = 15; r <= 19; ++r) s.PrintAt(r, 1, std::string(80, 'x'));
  editor::ShowBoxMessage(s, "Main menu selections");
  EXPECT_EQ(At(s, 16, 1, 3), "  \xC9");
  EXPECT_EQ(At(s, 16, 77, 4), "\xBB  x");
  // The frame stands in columns 3 and 77. After it come 26 blanks, so the 20 characters of text
  // begin at column 30, centred on the full screen width and not on the box.
  EXPECT_EQ(At(s, 17, 1, 80), "  \xBA" + std::string(26, ' ') + "Main menu selections" + std::string(27, ' ') + "\xBA  x");
  EXPECT_EQ(At(s, 18, 3, 1), "\xC8");
  EXPECT_EQ(s.RowText(15), std::string(80, 'x'));
  EXPECT_EQ(s.RowText(19), std::string(80, 'x'));

  // An empty message erases the box, frame included, over the same 79 columns.
  editor::ShowBoxMessage(s, "");
  for (int r = 16; r <= 18; ++r) EXPECT_EQ(s.RowText(r), std::string(79, ' ') + "x") << "row " << r;
}

TEST(ScreenRoutines, PromptLine) {
  ScriptedConsole con;
  auto& s = con.screen();
  s.PrintAt(25, 1, std::string(80, 'x'));
  ui::ShowPromptLine(s, "Q");
  // A single character goes to column 40, and the rest of the row is blanked up to column 79. The
  // cursor stays right behind the text, at column 41.
  EXPECT_EQ(s.RowText(25), std::string(39, ' ') + "Q" + std::string(39, ' ') + "x");
  EXPECT_EQ(s.col(), 41);
  ui::ShowPromptLine(s, kMenuPrompt);
  EXPECT_EQ(At(s, 25, 8, kMenuPrompt.size()), kMenuPrompt);
}

TEST(MainMenu, ShowsBannerBoxAndPrompt) {
  ScriptedConsole con;
  editor::Korndale k(con);
  con.Keys("f");
  const auto next = editor::MainMenu(k);
  EXPECT_EQ(next.state, State::Dispatch);
  // F is stored as E, so Find and Edit share one dispatch entry; that is why the dispatch table
  // below tests E and has no F.
  EXPECT_EQ(k.commandKey, 'E');
  const auto& s = con.screen();
  EXPECT_EQ(At(s, 17, 30, 20), "Main menu selections");
  EXPECT_EQ(At(s, 25, 8, kMenuPrompt.size()), kMenuPrompt);
  EXPECT_EQ(s.RowTrimmed(24), "");
}

TEST(MainMenu, ClearsTheCurrentRecord) {
  ScriptedConsole con;
  editor::Korndale k(con);
  k.record.callsign = "Q1ABC";
  con.Keys("x");
  editor::MainMenu(k);
  EXPECT_EQ(k.record.callsign, "");
}

TEST(MainMenu, PreviousListingTotal) {
  ScriptedConsole con;
  editor::Korndale k(con);
  k.listingTotal = 57;
  con.Keys("x");
  editor::MainMenu(k);
  EXPECT_EQ(con.screen().RowTrimmed(24), std::string(19, ' ') + "Previous listing total was  57");
  // Row 24 is close to the bottom, so a line end printed after the total could scroll the screen.
  // The banner's name still being at column 10 of row 1 shows that this did not happen.
  EXPECT_EQ(con.screen().RowTrimmed(1).find("Korndale"), 9u);  // the banner has not scrolled
}

// Keys without a command, the zero character among them, go back to the main menu. The listing
// total is cleared for these as well, so a total is reported by one showing of the menu and not by
// the next.
TEST(Dispatch, KeysAndTheirStates) {
  struct Case {
    char key;
    State state;
  } cases[] = {{'H', State::Help},       {'L', State::Listing}, {'A', State::AddPrompt}, {'E', State::FindPrompt},
               {'C', State::ServiceMenu}, {'X', State::MainMenu}, {'5', State::MainMenu}, {' ', State::MainMenu},
               {'\0', State::MainMenu}};
  for (const auto& c : cases) {
    ScriptedConsole con;
    editor::Korndale k(con);
    k.listingTotal = 9;
    k.commandKey = c.key;
    EXPECT_EQ(editor::DispatchCommand(k).state, c.state) << "key " << c.key;
    EXPECT_EQ(k.listingTotal, 0) << "key " << c.key;
  }
}

TEST(Dispatch, QuitLeavesAnEmptyScreenWithTheCursorOnRow25) {
  ScriptedConsole con;
  editor::Korndale k(con);
  con.screen().PrintAt(10, 10, "something");
  k.commandKey = 'Q';
  EXPECT_EQ(editor::DispatchCommand(k).state, State::End);
  // 24 line feeds separate 25 empty rows.
  EXPECT_EQ(con.screen().Dump(), std::string(24, '\n'));
  EXPECT_EQ(con.screen().row(), 25);
  EXPECT_EQ(con.screen().col(), 1);
}

// The fresh directory has no KORNDALE.CFG, so the run stops at the first file it needs. The error
// must show on the screen, ring the bell once and be written to ERROR.LOG, with the outcome
// Reported instead of an exception reaching the caller.
TEST(StartUp, WithoutConfigurationReportsError53) {
  TempDir dir;
  ScriptedConsole con;
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Reported);
  EXPECT_EQ(con.screen().RowTrimmed(12), std::string(11, ' ') + "Execution Error # 53  File NOT found");
  EXPECT_EQ(con.screen().RowTrimmed(13), std::string(11, ' ') + "Last file opened KORNDALE.CFG");
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(dir.Read("ERROR.LOG"), "*** Korndale *** Execution error # 53\r\n\r\n\r\nLast file opened KORNDALE.CFG\r\n" +
                                       std::string(66, '-') + "\r\n");
}

// A FIND.NOT left in the directory from before must be gone after the run, even though nothing was
// looked up in it.
TEST(StartUp, RemovesFindNotAndEndsOnQuit) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", testsupport::Config());
  dir.Write("FIND.NOT", "C~W1XYZ \r \r\n");
  ScriptedConsole con;
  // Q ends the program from the main menu and from the Find/Edit prompt alike.
  con.Keys("Q\r");
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  EXPECT_FALSE(dir.Has("FIND.NOT"));
  EXPECT_FALSE(dir.Has("ERROR.LOG"));
  EXPECT_EQ(con.screen().row(), 25);
}

// The number becomes the high byte of the result: 200 is C8h and gives 0xC800. Zero, negative and
// non-numeric values fall back to 0x9900. Halves round to the even number, so 200.5 gives 200 but
// 201.5 gives 202 (CAh). 256 no longer fits in a byte and gives no base at all.
TEST(StartUp, SamApiSelectsTheMultiplexNumber) {
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<uint16_t> base;
  } cases[] = {{nullptr, 0x9900}, {"0", 0x9900}, {"-3", 0x9900}, {"XYZ", 0x9900}, {"200", 0xC800},
               {"100", 0x6400},   {"&H99", 0x9900}, {"200.5", 0xC800}, {"201.5", 0xCA00}, {"256", std::nullopt}};
  for (const auto& c : cases) {
    // The last argument makes setenv replace the value left by the case before. The variable
    // belongs to the whole process, so it is unset after the loop to keep it from later tests.
    if (c.value) ::setenv("SAMAPI", c.value, 1);
    else ::unsetenv("SAMAPI");
    EXPECT_EQ(editor::SamFunctionBase(), c.base) << (c.value ? c.value : "unset");
  }
  ::unsetenv("SAMAPI");
}

}  // namespace
