// The prompt line on row 25, shared by both programs.
#pragma once
#include <string_view>

#include "platform/screen.h"

namespace ui {

// Sets light grey on black, blanks columns 1 to 79 of row 25 and prints the
// text centred there; the cursor stays right after the text.
void ShowPromptLine(platform::Screen& screen, std::string_view text);

}  // namespace ui
