// The message area of Fallowby's merge and clean-up screens.
#include "fallowby/message_area.h"

#include <algorithm>

#include "ui/prompt_line.h"

namespace merge {

void MessageArea::Keep() {
  row_ = screen_.row();
  col_ = screen_.col();
  kept_ = true;
}

void MessageArea::ShowStatus(int col, std::string_view text) {
  ShowDialog(col, text);
  Resume();
}

void MessageArea::ShowDialog(int col, std::string_view text) {
  // Kept before the text is printed, since printing leaves the screen's cursor after it.
  Keep();
  screen_.PrintAt(platform::Screen::kRows, col, text);
}

void MessageArea::ShowDialogCentred(std::string_view text) {
  Keep();
  ui::ShowPromptLine(screen_, text);
}

void MessageArea::Resume(int rowsUp) {
  // Kept in row 10, two rows up go on in row 8; kept in row 2, five rows up stop at row 1.
  if (kept_) screen_.Locate(std::max(1, row_ - rowsUp), col_);
  kept_ = false;
}

}  // namespace merge
