// The listing by last letter: file order in both capacity formats, paging,
// the navigation and pause prompts, the totals and the files it passes over.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korndale/korndale.h"
#include "korndale_run.h"
#include "support/screens.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "wp/numbers.h"

namespace {

using editor::State;
using platform::ScriptedConsole;
using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::PromptRow;
using testsupport::ScreenWalk;
using testsupport::ShownRows;
using testsupport::TempDir;

const std::string kNavigationAllOff = "<A>ll <B>ack a letter <E>dit goto<L>ast letter <M>ore <Q>uit <S>tart over";
const std::string kNavigationAllOn = "<A>off <B>ack a letter <E>dit goto<L>ast letter <M>ore <Q>uit <S>tart over";
const std::string kPausePrompt = "Hit any key to continue <M>enu <Q>uit" + std::string(17, ' ');
const std::string kEndPrompt = "Hit any key to return to menu" + std::string(25, ' ');
const platform::ToneRecord kTone{1000, 2};

// Row 25 as a prompt text puts it there, trailing blanks trimmed.
std::string EndTotalRow(int64_t total) {
  return PromptRow(kEndPrompt.substr(0, 40) + " Total files " + common::NumberForm(total));
}

// The last screen that waited at the end of the listing.
std::string EndScreen(const ScriptedConsole& console) {
  return LastScreenWith(console, "Hit any key to return to menu", 25);
}

// Lines "C~<prefix>NN " for NN from `first` to `last`, CR LF ended.
std::string Entries(const std::string& prefix, int first, int last) {
  std::string text;
  for (int n = first; n <= last; ++n) {
    const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    text += "C~" + prefix + number + " N~Op" + number + " \r\n";
  }
  return text;
}

std::string Shown(const std::string& digit, const std::string& prefix, int n) {
  const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
  return digit + "C~" + prefix + number + " N~Op" + number;
}

// A console on which keys are pressed at chosen looks for a waiting key
// (counted from 1): the listing looks once before each file and after each line.
class LookingConsole : public ScriptedConsole {
 public:
  std::optional<int> TakeWaitingKey() override {
    ++looks;
    if (pressedAt.count(looks)) return int{'k'};
    return ScriptedConsole::TakeWaitingKey();
  }
  std::set<int> pressedAt;
  int looks = 0;
};

void PressedAtLooks(LookingConsole& console, std::set<int> looks) { console.pressedAt = std::move(looks); }

class ListingTest : public ::testing::Test {
 protected:
  editor::Step List() { return editor::ListByLastLetter(k); }

  TempDir dir;
  ScriptedConsole con;
  editor::Korndale k{con};
  LookingConsole lookCon;
  editor::Korndale lookK{lookCon};
};

TEST_F(ListingTest, FileOrderInBothCapacityFormats) {
  dir.Write("0A.WP", "C~Q0A \r\n");
  dir.Write("1A.WP", "C~Q1A \r\n");
  dir.Write("9A.WP", "C~Q9A \r\n");
  dir.Write("0B.WP", "C~Q0B \r\n");
  dir.Write("5Z.WP", "C~Q5Z \r\n");
  dir.Write("0Z.WP", "C~Q0Z \r\n");
  const struct {
    const char* name;
    const char* fileType;
    std::vector<std::string> rows;
  } cases[] = {
      {"SMALL", "S", {"0C~Q0A", "0C~Q0B", "0C~Q0Z"}},
      {"MASTER/LARGE", "M", {"0C~Q0A", "1C~Q1A", "9C~Q9A", "0C~Q0B", "0C~Q0Z", "5C~Q5Z"}},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    editor::Korndale run(console);
    run.settings.fileType = c.fileType;
    console.Keys("x");
    EXPECT_EQ(editor::ListByLastLetter(run).state, State::MainMenu) << c.name;
    ASSERT_EQ(console.snapshots.size(), 1u) << c.name << ": no key but the end's is asked for";
    const std::string end = EndScreen(console);
    EXPECT_EQ(ShownRows(end), c.rows) << c.name;
    EXPECT_EQ(DumpRow(end, 25), EndTotalRow(c.rows.size())) << c.name;
    EXPECT_EQ(run.listingTotal, static_cast<int64_t>(c.rows.size())) << c.name;
    EXPECT_EQ(console.tones, std::vector<platform::ToneRecord>{kTone}) << c.name;
  }
}

TEST_F(ListingTest, LinesAreShownAsStoredFromTheDatabaseDirectory) {
  k.settings.databaseDir = "WP/";
  const std::string stored = "C~Q1AA Q~Q9BBS.#X.QQ O~250101 L~Two  words ";
  dir.Write("WP/0A.WP", stored + "\r\nC~Q2AA");
  dir.Write("WP/0B.WP", "C~Q1AB \nC~Q2AB N~Lf\n");
  dir.Write("0C.WP", "C~OUTSIDE \r\n");
  con.Keys("x");
  List();
  const auto& s = con.screen();
  EXPECT_EQ(s.RowText(1).substr(0, stored.size() + 2), "0" + stored + " ");
  EXPECT_EQ(s.RowTrimmed(2), "0C~Q2AA");
  EXPECT_EQ(s.RowTrimmed(3), "0C~Q1AB");
  EXPECT_EQ(s.RowTrimmed(4), "0C~Q2AB N~Lf");
  EXPECT_EQ(s.RowTrimmed(5), "");
  EXPECT_EQ(k.listingTotal, 4);
}

TEST_F(ListingTest, EmptyDatabaseEndsWithToneAndZeroTotal) {
  con.Keys("x");
  EXPECT_EQ(List().state, State::MainMenu);
  const std::string end = EndScreen(con);
  EXPECT_EQ(DumpRow(end, 25), EndTotalRow(0));
  EXPECT_EQ(EndTotalRow(0).substr(EndTotalRow(0).size() - 15), " Total files  0");
  EXPECT_EQ(ShownRows(end), std::vector<std::string>{});
  EXPECT_EQ(con.tones, std::vector<platform::ToneRecord>{kTone});
  EXPECT_EQ(k.listingTotal, 0);
}

TEST_F(ListingTest, MissingAndUnreadableFilesArePassedOver) {
  k.settings.fileType = "M";
  dir.Write("3A.WP", "C~Q3A \r\n");
  std::filesystem::create_directory(dir.path() / "0B.WP");  // opens, but cannot be read
  dir.Write("7C.WP", "C~Q7C \r\n");
  con.Keys("x");
  EXPECT_EQ(List().state, State::MainMenu);
  const std::string end = EndScreen(con);
  EXPECT_EQ(ShownRows(end), (std::vector<std::string>{"3C~Q3A", "7C~Q7C"}));
  EXPECT_EQ(DumpRow(end, 25), EndTotalRow(2));
  EXPECT_FALSE(dir.Has("ERROR.LOG"));
}

TEST_F(ListingTest, PagesEvery23Lines) {
  dir.Write("0A.WP", Entries("Q1A", 1, 50));
  con.Keys("M").Keys("m").Keys("x");
  List();
  ASSERT_EQ(con.snapshots.size(), 3u) << "two pages and the end";
  ScreenWalk walk(con);
  const std::string first = walk.Next(PromptRow(kNavigationAllOff), 25);
  EXPECT_EQ(DumpRow(first, 25), PromptRow(kNavigationAllOff));
  EXPECT_EQ(DumpRow(first, 1), Shown("0", "Q1A", 1));
  EXPECT_EQ(DumpRow(first, 23), Shown("0", "Q1A", 23));
  EXPECT_EQ(DumpRow(first, 24), "");
  // The text area scrolls; row 25 keeps the prompt.
  const std::string second = walk.Next(PromptRow(kNavigationAllOff), 25);
  EXPECT_EQ(DumpRow(second, 25), PromptRow(kNavigationAllOff));
  EXPECT_EQ(DumpRow(second, 23), Shown("0", "Q1A", 46));
  EXPECT_EQ(DumpRow(second, 1), Shown("0", "Q1A", 24));
  const std::string end = walk.Next("Hit any key to return to menu", 25);
  EXPECT_EQ(DumpRow(end, 23), Shown("0", "Q1A", 50));
  EXPECT_EQ(DumpRow(end, 25), EndTotalRow(50));
  EXPECT_EQ(k.pageLines, 4);
}

TEST_F(ListingTest, AllListsOnUntilAKeyAndAoffPagesAgain) {
  dir.Write("0A.WP", Entries("Q1A", 1, 80));
  // All at the first page; a key pressed at once; Menu; Aoff; Quit at the next page.
  con.Keys("A").Waiting("x").Keys("M").Keys("A").Keys("Q");
  EXPECT_EQ(List().state, State::MainMenu);
  ASSERT_EQ(con.snapshots.size(), 4u);
  ScreenWalk walk(con);
  walk.Next(PromptRow(kNavigationAllOff), 25);  // the first page, where A is typed
  EXPECT_EQ(DumpRow(walk.Next("Hit any key", 25), 25), PromptRow(kPausePrompt));
  EXPECT_EQ(DumpRow(walk.Next("<A>", 25), 25), PromptRow(kNavigationAllOn));
  const std::string paged = walk.Next("<A>", 25);
  EXPECT_EQ(DumpRow(paged, 25), PromptRow(kNavigationAllOff));
  EXPECT_EQ(DumpRow(paged, 23), Shown("0", "Q1A", 46));
  EXPECT_EQ(k.listingTotal, 46);

  ScriptedConsole console;
  editor::Korndale run(console);
  console.Keys("a").Keys("x");
  editor::ListByLastLetter(run);
  ASSERT_EQ(console.snapshots.size(), 2u) << "no page prompt while All is on";
  EXPECT_EQ(DumpRow(EndScreen(console), 23), Shown("0", "Q1A", 80));
  EXPECT_EQ(DumpRow(EndScreen(console), 25), EndTotalRow(80));
}

TEST_F(ListingTest, PauseAndMore) {
  dir.Write("0A.WP", Entries("Q1A", 1, 5));
  dir.Write("0B.WP", Entries("Q1B", 1, 2));
  // A key after the second line: go on. A key after the fourth: Menu, then More.
  PressedAtLooks(lookCon, {3, 5});
  lookCon.Keys(" ").Keys("M").Keys("M").Keys("x");
  editor::ListByLastLetter(lookK);
  ASSERT_EQ(lookCon.snapshots.size(), 4u);
  ScreenWalk walk(lookCon);
  const std::string firstPause = walk.Next("Hit any key to continue", 25);
  EXPECT_EQ(ShownRows(firstPause).back(), Shown("0", "Q1A", 2));
  EXPECT_EQ(DumpRow(firstPause, 25), PromptRow(kPausePrompt));
  const std::string secondPause = walk.Next("Hit any key to continue", 25);
  EXPECT_EQ(ShownRows(secondPause).back(), Shown("0", "Q1A", 4));
  EXPECT_EQ(DumpRow(secondPause, 25), PromptRow(kPausePrompt));
  EXPECT_EQ(DumpRow(walk.Next("<M>ore", 25), 25), PromptRow(kNavigationAllOff));
  // The rest of the interrupted file follows, then the next file.
  const std::string end = walk.Next("Hit any key to return to menu", 25);
  EXPECT_EQ(ShownRows(end), (std::vector<std::string>{Shown("0", "Q1A", 1), Shown("0", "Q1A", 2),
                                                     Shown("0", "Q1A", 3), Shown("0", "Q1A", 4),
                                                     Shown("0", "Q1A", 5), Shown("0", "Q1B", 1),
                                                     Shown("0", "Q1B", 2)}));
  EXPECT_EQ(DumpRow(end, 25), EndTotalRow(7));
}

TEST_F(ListingTest, PauseBeforeAFileOpens) {
  dir.Write("0A.WP", Entries("Q1A", 1, 1));
  dir.Write("0B.WP", Entries("Q1B", 1, 1));
  // Pressed at the look before 0B opens: Menu, then a non-letter at goto-letter
  // lists 0B, the file that was about to be listed.
  PressedAtLooks(lookCon, {3});
  lookCon.Keys("M").Keys("L").Keys("1").Keys("x");
  editor::ListByLastLetter(lookK);
  ASSERT_EQ(lookCon.snapshots.size(), 4u);
  EXPECT_EQ(DumpRow(FirstScreenWith(lookCon, "Hit any key to continue", 25), 25), PromptRow(kPausePrompt));
  EXPECT_EQ(ShownRows(EndScreen(lookCon)), (std::vector<std::string>{Shown("0", "Q1A", 1), Shown("0", "Q1B", 1)}));
}

TEST_F(ListingTest, QuitAtThePausePromptKeepsTheCount) {
  dir.Write("0A.WP", Entries("Q1A", 1, 5));
  PressedAtLooks(lookCon, {4});
  lookCon.Keys("q");
  EXPECT_EQ(editor::ListByLastLetter(lookK).state, State::MainMenu);
  EXPECT_EQ(lookK.listingTotal, 3);
  EXPECT_TRUE(lookCon.tones.empty());
}

TEST_F(ListingTest, GotoLastLetter) {
  dir.Write("0A.WP", Entries("Q1A", 1, 30));
  dir.Write("0B.WP", Entries("Q1B", 1, 1));
  dir.Write("0Z.WP", Entries("Q1Z", 1, 1));
  const struct {
    const char* name;
    char letter;
    std::vector<std::string> after;  // the rows shown after line 23 of 0A
    size_t tones;
  } cases[] = {
      {"letter", 'z', {Shown("0", "Q1Z", 1)}, 1},
      {"digit", '5', {Shown("0", "Q1B", 1), Shown("0", "Q1Z", 1)}, 2},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    editor::Korndale run(console);
    console.Keys("L").Keys(std::string(1, c.letter)).Keys("x");
    editor::ListByLastLetter(run);
    ASSERT_EQ(console.snapshots.size(), 3u) << c.name;
    EXPECT_EQ(DumpRow(FirstScreenWith(console, "Enter last letter", 25), 25), PromptRow("Enter last letter of call ?"))
        << c.name;
    const std::string end = EndScreen(console);
    const auto rows = ShownRows(end);
    const std::vector<std::string> tail(rows.end() - c.after.size(), rows.end());
    EXPECT_EQ(tail, c.after) << c.name;
    EXPECT_EQ(rows[rows.size() - c.after.size() - 1], Shown("0", "Q1A", 23)) << c.name;
    EXPECT_EQ(DumpRow(end, 25), PromptRow(kEndPrompt)) << c.name << ": no total after a jump";
    EXPECT_EQ(run.listingTotal, static_cast<int64_t>(23 + c.after.size())) << c.name;
    EXPECT_EQ(console.tones, std::vector<platform::ToneRecord>(c.tones, kTone)) << c.name;
  }
}

TEST_F(ListingTest, BackALetter) {
  dir.Write("0A.WP", Entries("Q1A", 1, 25));
  con.Keys("B").Keys("Q");
  EXPECT_EQ(List().state, State::MainMenu);
  ASSERT_EQ(con.snapshots.size(), 2u);
  ScreenWalk walk(con);
  walk.Next(PromptRow(kNavigationAllOff), 25);  // the first page, where B is typed
  const std::string back = walk.Next(PromptRow(kNavigationAllOff), 25);
  for (int n = 1; n <= 23; ++n)
    EXPECT_EQ(DumpRow(back, n), Shown("0", "Q1A", n)) << "back at A lists A again, row " << n;
  EXPECT_EQ(k.listingTotal, 46);

  ScriptedConsole console;
  editor::Korndale run(console);
  dir.Write("0C.WP", Entries("Q1C", 1, 23));
  // Page 2 ends inside C; back goes to B, which has no file, and then C again.
  console.Keys("M").Keys("B").Keys("M").Keys("x");
  editor::ListByLastLetter(run);
  ASSERT_EQ(console.snapshots.size(), 4u);
  ScreenWalk pages(console);
  pages.Next(PromptRow(kNavigationAllOff), 25);  // page 1, where M is typed
  EXPECT_EQ(DumpRow(pages.Next(PromptRow(kNavigationAllOff), 25), 23), Shown("0", "Q1C", 21));
  const std::string backToC = pages.Next(PromptRow(kNavigationAllOff), 25);
  EXPECT_EQ(DumpRow(backToC, 1), Shown("0", "Q1C", 1));
  EXPECT_EQ(DumpRow(backToC, 23), Shown("0", "Q1C", 23));
  EXPECT_EQ(DumpRow(pages.Next("Hit any key to return to menu", 25), 25), PromptRow(kEndPrompt));
  EXPECT_EQ(run.listingTotal, 25 + 21 + 23);
}

TEST_F(ListingTest, StartOverEditAndQuit) {
  dir.Write("0A.WP", Entries("Q1A", 1, 23));
  const struct {
    const char* name;
    char key;
    State next;
    char commandKey;
  } cases[] = {
      {"start over", 's', State::Dispatch, 'L'},
      {"edit", 'e', State::FindPromptAtCursor, 'E'},
      {"quit", 'q', State::MainMenu, 'X'},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    editor::Korndale run(console);
    run.commandKey = 'X';
    console.Keys("?").Keys(std::string(1, c.key));
    EXPECT_EQ(editor::ListByLastLetter(run).state, c.next) << c.name;
    EXPECT_EQ(run.commandKey, c.commandKey) << c.name;
    EXPECT_EQ(run.listingTotal, 23) << c.name;
    ASSERT_EQ(console.snapshots.size(), 2u) << c.name << ": another key asks again";
    EXPECT_EQ(FirstScreenWith(console, PromptRow(kNavigationAllOff), 25),
              LastScreenWith(console, PromptRow(kNavigationAllOff), 25))
        << c.name;
  }
  ScriptedConsole console;
  editor::Korndale run(console);
  console.Keys("E");
  editor::ListByLastLetter(run);
  EXPECT_EQ(console.screen().RowTrimmed(25), PromptRow("What call do you wish to edit"));
  EXPECT_EQ(console.screen().row(), 25);
  EXPECT_EQ(console.screen().col(), 55);
}

TEST_F(ListingTest, MainMenuReportsTheTotalAndStartOverResetsIt) {
  dir.Write("KORNDALE.CFG", testsupport::Config());
  dir.Write("0A.WP", Entries("Q1A", 1, 30));
  dir.Write("0K.WP", Entries("Q1K", 1, 27));
  // Find prompt: S to the main menu; L; Start over at the first page; then
  // through to the end; Q at the main menu.
  con.Line("S").Keys("L").Keys("S").Keys("M").Keys("M").Keys("x").Keys("Q");
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  const std::string menu = LastScreenWith(con, "Main menu selections", 17);
  EXPECT_EQ(DumpRow(menu, 24), std::string(19, ' ') + "Previous listing total was  57");
  EXPECT_EQ(DumpRow(EndScreen(con), 25), EndTotalRow(57));
}

TEST_F(ListingTest, EditFromTheListingKeepsTheTotalForTheMainMenu) {
  dir.Write("KORNDALE.CFG", testsupport::Config());
  dir.Write("0A.WP", Entries("Q1A", 1, 30));
  dir.Write("01.WP", "C~Q1A01 N~Op01 \r\n");
  // Edit at the first page: the callsign is typed behind the question; Q on
  // the edit screen leads to the main menu.
  con.Line("S").Keys("L").Keys("E").Line("q1a01").Keys("Q").Keys("Q");
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  const std::string typing = FirstScreenWith(con, "q1a01", 25);  // the callsign typed, before Enter
  EXPECT_EQ(DumpRow(typing, 25), PromptRow("What call do you wish to edit") + "? q1a01");
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "1. Callsign", 3), 3), "1. Callsign   - Q1A01");
  EXPECT_EQ(DumpRow(LastScreenWith(con, "Main menu selections", 17), 24),
            std::string(19, ' ') + "Previous listing total was  23");
}

}  // namespace
