// The prompt line.
#include "common/prompt_line.h"

#include <string>

#include "common/numbers.h"

namespace common {

void ShowPromptLine(platform::Screen& screen, std::string_view text) {
  screen.SetColor(7, 0);
  // The old text is blanked first, since a shorter new one would leave its ends standing.
  screen.PrintAt(25, 1, std::string(79, ' '));
  screen.PrintAt(25, CentreColumn(text.size()), text);
}

}  // namespace common
