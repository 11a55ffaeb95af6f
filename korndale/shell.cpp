// The banner, the main menu, the command dispatch and the screen routines
// every Korndale command talks through.
#include <string>

#include "korndale/korndale.h"
#include "ui/prompt_line.h"
#include "wp/numbers.h"

namespace editor {
namespace {

// Draws the main menu and turns the key pressed there into the next state of the program. MainMenu
// leaves the key in commandKey and returns State::Dispatch, and DispatchCommand picks the state
// from it. MainMenu must show listingTotal first, because DispatchCommand sets it to zero.
constexpr const char* kMainMenuPrompt = "<E>dit  <F>ind  <H>elp  <L>ist  <A>dd  <C>heck  <C>hange  <Q>uit ";

}  // namespace

void ShowBanner(Korndale& k) {
  auto& s = k.screen;
  s.PrintAt(1, 10, "Korndale " + k.settings.versionText + " White Pages Generic DOS Editor/Reader");
  s.NewLine();
  s.PrintAt(2, 10, "Packet-radio BBS White Pages directory");
  s.PrintAt(4, 25, "Working with " + k.settings.databaseDir);
  s.PrintAt(6, 20, "Beta copy please report any malfunctions");
  s.NewLine();
  const std::string capacity = common::CapacityFormatText(k.settings);
  s.PrintAt(8, common::CentreColumn(capacity.size()), capacity);
  s.NewLine();
}

// Coordinates are inclusive, and right must not be less than left, or the cast makes an enormous
// length. The line is one character longer than the gap: from 3 to 77 it fills columns 4 to 77,
// and the right corner, printed afterwards, covers the last one.
void DrawFrame(platform::Screen& screen, int top, int left, int bottom, int right) {
  const std::string line(static_cast<size_t>(right - left), '\xCD');
  screen.PrintAt(top, left, "\xC9");
  screen.PrintAt(top, left + 1, line);
  screen.PrintAt(top, right, "\xBB");
  for (int r = top + 1; r < bottom; ++r) {
    screen.PrintAt(r, left, "\xBA");
    screen.PrintAt(r, right, "\xBA");
  }
  screen.PrintAt(bottom, left, "\xC8");
  screen.PrintAt(bottom, left + 1, line);
  screen.PrintAt(bottom, right, "\xBC");
}

void ShowBoxMessage(platform::Screen& screen, std::string_view text) {
  screen.SetColor(7, 0);
  for (int row = 16; row <= 18; ++row) screen.PrintAt(row, 1, std::string(79, ' '));
  // The three rows are blank by now, so an empty text simply removes the box.
  if (text.empty()) return;
  DrawFrame(screen, 16, 3, 18, 77);
  screen.PrintAt(17, common::CentreColumn(text.size()), text);
}

Step MainMenu(Korndale& k) {
  common::ClearRecord(k.record);
  k.screen.Clear();
  ShowBanner(k);
  // The prompt line below is cleared for the menu, so the total stands on row 24,
  // where it stays in view; a line end there would scroll the banner away.
  if (k.listingTotal > 0) k.screen.PrintAt(24, 20, "Previous listing total was " + common::NumberForm(k.listingTotal));
  ShowBoxMessage(k.screen, "Main menu selections");
  ui::ShowPromptLine(k.screen, kMainMenuPrompt);
  int key = k.console.ReadKeyUpper();
  // Find and edit share one path, so DispatchCommand has no case for F.
  if (key == 'F') key = 'E';
  k.commandKey = static_cast<char>(key);
  return {State::Dispatch};
}

Step DispatchCommand(Korndale& k) {
  k.listingTotal = 0;
  switch (k.commandKey) {
    case 'Q':
      k.screen.Clear();
      k.screen.Locate(25, 1);
      return {State::End};
    case 'H': return {State::Help};
    case 'L': return {State::Listing};
    case 'A': return {State::AddPrompt};
    case 'E': return {State::FindPrompt};
    case 'C': return {State::ServiceMenu};
    // An unknown key draws the menu again.
    default: return {State::MainMenu};
  }
}

}  // namespace editor
