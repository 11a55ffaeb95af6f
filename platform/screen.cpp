// The text screen model: print, wrap, scroll, line ends.
#include "platform/screen.h"

#include <algorithm>
#include <cstring>

namespace platform {

Screen::Screen() { Clear(); }

void Screen::Clear() {
  for (auto& line : cells_)
    for (auto& c : line) c = Cell{' ', fg_, bg_};
  top_ = 0;
  row_ = 1;
  col_ = 1;
  ++version_;
}

void Screen::Locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void Screen::SetColor(int fg, int bg) {
  fg_ = static_cast<uint8_t>(fg);
  bg_ = static_cast<uint8_t>(bg);
}

void Screen::Print(std::string_view text) {
  if (muted_) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b == '\r') {
      LineEnd();
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (b == '\n') {
      LineEnd();
    } else if (b == 7) {
      if (onBell) onBell();
    } else if (lineSink_) {
      loggedLine_ += static_cast<char>(b);
    } else {
      // A run of plain bytes goes into its row at once, up to the row's end.
      Cell* cells = Row(row_) + (col_ - 1);
      const size_t room = static_cast<size_t>(kCols - col_ + 1);
      const size_t most = std::min(room, text.size() - i);
      cells[0] = Cell{b, fg_, bg_};
      size_t run = 1;
      for (; run < most; ++run) {
        const auto next = static_cast<uint8_t>(text[i + run]);
        if (next == '\r' || next == '\n' || next == 7) break;
        cells[run] = Cell{next, fg_, bg_};
      }
      i += run - 1;
      if (run == room) {
        col_ = kCols;
        LineEnd();
      } else {
        col_ += static_cast<int>(run);
      }
      ++version_;
    }
  }
}

void Screen::PrintLine(std::string_view text) {
  if (muted_) return;
  Print(text);
  LineEnd();
}

void Screen::NewLine() {
  if (!muted_) LineEnd();
}

void Screen::PrintAt(int row, int col, std::string_view text) {
  Locate(row, col);
  if (!lineSink_) Print(text);
}

void Screen::SetLineSink(std::function<void(std::string_view)> sink) {
  lineSink_ = std::move(sink);
  loggedLine_.clear();
}

void Screen::LineEnd() {
  if (lineSink_) {
    if (!loggedLine_.empty()) lineSink_(loggedLine_);
    loggedLine_.clear();
    return;
  }
  col_ = 1;
  // Column 1 is already set, so further text overwrites the prompt line from its start.
  if (row_ == kRows) return;  // the prompt line keeps its row
  if (row_ == kTextRows) {
    ScrollTextArea();
  } else {
    ++row_;
  }
}

void Screen::ScrollTextArea() {
  // The top row leaves and comes back, blank, as the bottom row of the text
  // area: eight blank cells made once and copied along it in whole words.
  static_assert(kCols % 8 == 0);
  Cell eight[8];
  std::fill(eight, eight + 8, Cell{' ', fg_, bg_});
  Cell* row = Row(1);
  for (int at = 0; at < kCols; at += 8) std::memcpy(row + at, eight, sizeof eight);
  top_ = (top_ + 1) % kTextRows;
  ++version_;
}

std::string Screen::RowText(int row) const {
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) s[c] = static_cast<char>(Row(row)[c].ch);
  return s;
}

std::string Screen::RowTrimmed(int row) const {
  std::string s = RowText(row);
  // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    out += RowTrimmed(r);
    if (r < kRows) out += '\n';
  }
  return out;
}

}  // namespace platform
