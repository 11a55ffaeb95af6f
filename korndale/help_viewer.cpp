// The help viewer: KORNDALE.HLP of the database directory, paged under a
// fixed header, with a prompt after each screenful and at the end.
#include <string>
#include <string_view>
#include <vector>

#include "korndale/korndale.h"
#include "platform/files.h"
#include "ui/prompt_line.h"
#include "wp/kept_files.h"
#include "wp/lines.h"
#include "wp/numbers.h"

namespace editor {
namespace {

constexpr std::string_view kHeaderTitle = "Vexor database Generic Editor/Reader";
constexpr std::string_view kPagePrompt = "Hit space bar to continue <P>age <Q>uit";
constexpr std::string_view kEndPrompt = "<R>eturn to <M>enu  <S>tart over ";
constexpr std::string_view kReturnToMenu = "Hit any key to return to menu";

constexpr int kHeaderLines = 4;
constexpr int kPageFull = 20;  // the page prompt follows when the counter passes this

enum class Answer { MainMenu, StartOver };

void ShowHeader(platform::Screen& s) {
  const std::string stars(79, '*');
  s.Clear();
  s.PrintLine(stars);
  s.Locate(2, 23);
  s.PrintLine(kHeaderTitle);
  s.NewLine();
  s.PrintLine(stars);
}

// Asks after a screenful; the text goes on from where it stood, in the text area.
bool PageOn(Korndale& k) {
  auto& s = k.screen;
  const int row = s.row();
  const int col = s.col();
  ui::ShowPromptLine(s, kPagePrompt);
  const int key = k.console.ReadKeyUpper();
  if (key == 'Q') return false;
  if (key == 'P') k.pageLines = 0;
  else k.pageLines -= 2;
  s.Locate(row, col);
  return true;
}

Answer ShowHelp(Korndale& k, const std::string& helpFile) {
  k.pageLines = kHeaderLines;
  const std::vector<std::string> lines = common::SplitLines(platform::files::ReadAll(helpFile));
  for (const std::string& line : lines) {
    k.screen.PrintLine(line);
    ++k.pageLines;
    if (k.pageLines > kPageFull && !PageOn(k)) return Answer::MainMenu;
  }
  for (;;) {
    ui::ShowPromptLine(k.screen, kEndPrompt);
    const int key = k.console.ReadKeyUpper();
    if (key == 'S') return Answer::StartOver;
    if (key == 'R' || key == 'M') return Answer::MainMenu;
  }
}

}  // namespace

Step HelpViewer(Korndale& k) {
  const std::string helpFile = k.settings.databaseDir + common::kHelpFileName;
  for (;;) {
    k.lastFileName = helpFile;
    ShowHeader(k.screen);
    if (!platform::files::Exists(helpFile)) break;
    if (ShowHelp(k, helpFile) == Answer::MainMenu) return {State::MainMenu};
  }
  k.screen.Clear();
  k.screen.Locate(12, 20);
  k.screen.PrintLine("Sorry " + helpFile + " not installed");
  ShowBoxMessage(k.screen, kReturnToMenu);
  k.console.ReadKeyUpper();
  return {State::MainMenu};
}

}  // namespace editor
