// The help viewer: header, page prompts after 17, 21 and 2 more lines, the end
// prompt, start over, quit, and the message for a help file that is not there.
#include <gtest/gtest.h>

#include <filesystem>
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
using testsupport::ScreensWith;
using testsupport::ScreenWalk;
using testsupport::TempDir;

const std::string kPagePrompt = "Hit space bar to continue <P>age <Q>uit";
const std::string kEndPrompt = "<R>eturn to <M>enu  <S>tart over ";

std::string HelpLine(int n) { return "Help line " + std::to_string(n); }

std::string HelpText(int lines) {
  std::string text;
  for (int n = 1; n <= lines; ++n) text += HelpLine(n) + "\r\n";
  return text;
}

// The number of the last help line in view, 0 when none is.
int LastLineShown(const std::string& dump) {
  int last = 0;
  for (int r = 1; r <= 24; ++r) {
    const std::string row = DumpRow(dump, r);
    if (row.rfind("Help line ", 0) == 0) last = std::stoi(row.substr(10));
  }
  return last;
}

class HelpViewerTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScriptedConsole con;
  editor::Korndale k{con};
};

TEST_F(HelpViewerTest, HeaderAndFirstPage) {
  dir.Write("KORNDALE.HLP", HelpText(30));
  con.Keys("q");
  EXPECT_EQ(editor::HelpViewer(k).state, State::MainMenu);
  ASSERT_EQ(con.snapshots.size(), 1u);
  const std::string page = FirstScreenWith(con, PromptRow(kPagePrompt), 25);
  EXPECT_EQ(DumpRow(page, 1), std::string(79, '*'));
  EXPECT_EQ(DumpRow(page, 2), std::string(22, ' ') + "Vexor database Generic Editor/Reader");
  EXPECT_EQ(DumpRow(page, 3), "");
  EXPECT_EQ(DumpRow(page, 4), std::string(79, '*'));
  EXPECT_EQ(DumpRow(page, 5), HelpLine(1));
  EXPECT_EQ(DumpRow(page, 21), HelpLine(17));
  EXPECT_EQ(DumpRow(page, 22), "");
  EXPECT_EQ(DumpRow(page, 25), PromptRow(kPagePrompt));
  EXPECT_EQ(k.lastFileName, "KORNDALE.HLP");
}

TEST_F(HelpViewerTest, PageCounts) {
  const struct {
    const char* name;
    int lines;
    std::string keys;
    std::vector<int> pagePromptsAfter;  // the last line in view at each page prompt
  } cases[] = {
      {"empty", 0, "R", {}},
      {"16 lines", 16, "R", {}},
      {"17 lines", 17, " R", {17}},
      {"18 lines", 18, " m", {17}},
      {"page, then space bar and another key", 41, "P xr", {17, 38, 40}},
  };
  for (const auto& c : cases) {
    TempDir caseDir;
    caseDir.Write("KORNDALE.HLP", HelpText(c.lines));
    ScriptedConsole console;
    editor::Korndale run(console);
    console.Keys(c.keys);
    EXPECT_EQ(editor::HelpViewer(run).state, State::MainMenu) << c.name;
    ASSERT_EQ(console.snapshots.size(), c.pagePromptsAfter.size() + 1) << c.name;
    EXPECT_EQ(ScreensWith(console, PromptRow(kPagePrompt), 25), c.pagePromptsAfter.size()) << c.name;
    ScreenWalk walk(console);
    for (size_t i = 0; i < c.pagePromptsAfter.size(); ++i) {
      const std::string page = walk.Next("Hit space bar", 25);
      EXPECT_EQ(DumpRow(page, 25), PromptRow(kPagePrompt)) << c.name << " prompt " << i;
      EXPECT_EQ(LastLineShown(page), c.pagePromptsAfter[i]) << c.name << " prompt " << i;
    }
    const std::string end = walk.Next(PromptRow(kEndPrompt), 25);
    EXPECT_EQ(DumpRow(end, 25), PromptRow(kEndPrompt)) << c.name;
    EXPECT_EQ(LastLineShown(end), c.lines) << c.name;
    EXPECT_TRUE(console.ScriptDone()) << c.name;
  }
}

TEST_F(HelpViewerTest, EndPromptKeys) {
  dir.Write("KORNDALE.HLP", HelpText(3));
  // Another key asks again; S shows the file again from the top.
  con.Keys("x").Keys("s").Keys("M");
  EXPECT_EQ(editor::HelpViewer(k).state, State::MainMenu);
  ASSERT_EQ(con.snapshots.size(), 3u);
  ScreenWalk walk(con);
  const std::string first = walk.Next(PromptRow(kEndPrompt), 25);
  EXPECT_EQ(walk.Next(PromptRow(kEndPrompt), 25), first);
  const std::string again = walk.Next(PromptRow(kEndPrompt), 25);
  EXPECT_EQ(again, first);
  EXPECT_EQ(DumpRow(again, 5), HelpLine(1));
  EXPECT_EQ(DumpRow(again, 8), "");
}

TEST_F(HelpViewerTest, LinesShownUnchanged) {
  k.settings.databaseDir = "WP/";
  dir.Write("WP/KORNDALE.HLP", "  indented  \r\n\r\nlast line without an end");
  con.Keys("R");
  editor::HelpViewer(k);
  const auto& s = con.screen();
  EXPECT_EQ(s.RowText(5).substr(0, 13), "  indented   ");
  EXPECT_EQ(s.RowTrimmed(6), "");
  EXPECT_EQ(s.RowTrimmed(7), "last line without an end");
  EXPECT_EQ(s.RowTrimmed(8), "");
  EXPECT_EQ(k.lastFileName, "WP/KORNDALE.HLP");
}

TEST_F(HelpViewerTest, MissingHelpFile) {
  const struct {
    const char* name;
    const char* databaseDir;
    std::string message;
  } cases[] = {
      {"current directory", "", "Sorry KORNDALE.HLP not installed"},
      {"database directory", "WP\\", "Sorry WP\\KORNDALE.HLP not installed"},
      {"a directory of that name", "DIR/", "Sorry DIR/KORNDALE.HLP not installed"},
  };
  dir.Write("WP/OTHER.TXT", "");
  std::filesystem::create_directories(dir.path() / "DIR" / "KORNDALE.HLP");
  for (const auto& c : cases) {
    ScriptedConsole console;
    editor::Korndale run(console);
    run.settings.databaseDir = c.databaseDir;
    console.Keys("x");
    EXPECT_EQ(editor::HelpViewer(run).state, State::MainMenu) << c.name;
    ASSERT_EQ(console.snapshots.size(), 1u) << c.name;
    const std::string shown = FirstScreenWith(console, "not installed", 12);
    EXPECT_EQ(DumpRow(shown, 12), std::string(19, ' ') + c.message) << c.name;
    EXPECT_EQ(DumpRow(shown, 17).substr(25, 29), "Hit any key to return to menu") << c.name;
    EXPECT_EQ(DumpRow(shown, 1), "") << c.name << ": no header";
    EXPECT_EQ(run.lastFileName, std::string(c.databaseDir) + "KORNDALE.HLP") << c.name;
  }
}

TEST_F(HelpViewerTest, FromTheMainMenu) {
  dir.Write("KORNDALE.CFG", testsupport::Config());
  dir.Write("KORNDALE.HLP", HelpText(2));
  con.Line("S").Keys("h").Keys("R").Keys("Q");
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  const std::string help = LastScreenWith(con, "Help line", 6);
  EXPECT_EQ(DumpRow(help, 6), HelpLine(2));
  EXPECT_EQ(DumpRow(help, 25), PromptRow(kEndPrompt));
}

}  // namespace
