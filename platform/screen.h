// The programs' 80 by 25 text screen as a pure model: cells of code page 437
// bytes with colours, a cursor, and the print rules.
// Rows 1 to 24 scroll as the text area; row 25 is the prompt line and never scrolls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kTextRows = 24;

  Screen();

  // Fills every cell with a blank in the current colours; cursor to row 1, column 1.
  void Clear();
  // Moves the cursor; rows 1..25, columns 1..80 (values outside are clamped).
  void Locate(int row, int col);
  void SetColor(int fg, int bg);
  // Prints bytes at the cursor. CR, LF and a CR LF pair end the row; BEL rings
  // the bell; every other byte is stored as it is.
  void Print(std::string_view text);
  // Print followed by a line end.
  void PrintLine(std::string_view text);
  void NewLine();
  // Writes text at (row, col) and leaves the cursor after it, as Locate + Print.
  void PrintAt(int row, int col, std::string_view text);

  int row() const { return row_; }
  int col() const { return col_; }
  const Cell& At(int row, int col) const { return Row(row)[col - 1]; }
  // The 80 bytes of a row, as stored.
  std::string RowText(int row) const;
  // The row with trailing blanks removed.
  std::string RowTrimmed(int row) const;
  // All 25 rows, trimmed, joined by '\n'.
  std::string Dump() const;

  // A muted screen takes no printed text (Print, PrintLine, NewLine and the text
  // of PrintAt change nothing), so that a run that shows no screen spends no
  // time on one; Clear, Locate and colours still act.
  void SetMuted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }

  // While a line sink is set, printed text is not laid out on the grid: each
  // line of it, ended by CR, LF or CR LF, goes to the sink whole (no wrap at
  // column 80; empty lines are left out), and the text of PrintAt, which puts
  // texts in fixed places, is dropped. An empty function ends the mode.
  void SetLineSink(std::function<void(std::string_view)> sink);
  bool logging() const { return static_cast<bool>(lineSink_); }

  // Rises by one with every change, so that a terminal can tell when to redraw.
  uint64_t version() const { return version_; }
  // Called for every BEL byte printed.
  std::function<void()> onBell;

 private:
  void LineEnd();
  void ScrollTextArea();
  // The cells of a row, 1 to 25: the text area is a ring of rows, so that a
  // scroll moves no cells.
  int StoredRow(int row) const { return row == kRows ? kRows - 1 : (row - 1 + top_) % kTextRows; }
  Cell* Row(int row) { return cells_[StoredRow(row)]; }
  const Cell* Row(int row) const { return cells_[StoredRow(row)]; }

  Cell cells_[kRows][kCols];
  int top_ = 0;  // the stored row that shows as row 1
  int row_ = 1;
  int col_ = 1;
  uint8_t fg_ = 7;
  uint8_t bg_ = 0;
  uint64_t version_ = 0;
  bool muted_ = false;  // printed text is dropped
  std::function<void(std::string_view)> lineSink_;  // where printed lines go instead of the grid
  std::string loggedLine_;                          // the sink's line so far
};

}  // namespace platform
