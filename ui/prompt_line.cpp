// The prompt line.
#include "ui/prompt_line.h"

#include <string>

#include "wp/numbers.h"

namespace ui {

// Clears the prompt row before printing, so that a shorter text leaves nothing of a longer one.
void ShowPromptLine(platform::Screen& screen, std::string_view text) {
  screen.SetColor(7, 0);
  screen.PrintAt(25, 1, std::string(79, ' '));
  screen.PrintAt(25, common::CentreColumn(text.size()), text);
}

}  // namespace ui
