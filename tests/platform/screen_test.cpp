// The screen model: wrapping, line ends, the scrolling text area and the fixed prompt row.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Screen;

// Text is printed to a Screen and read back by row, with the cursor checked where wrapping or
// scrolling moves it. Rows 1 to 24 scroll together, while row 25 stays in place and wraps onto
// itself. Rows and columns count from 1.
TEST(Screen, WrapsAfterColumn80) {
  Screen s;
  s.Print(std::string(85, 'x'));
  EXPECT_EQ(s.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(s.RowTrimmed(2), "xxxxx");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.col(), 6);
}

TEST(Screen, LineEndsInPrintedText) {
  // A CR swallows one LF right after it, and any other CR or LF ends a row by itself. So CR CR LF
  // makes two line ends and LF CR does too.
  struct Case {
    const char* name;
    std::string text;
    std::string row1, row2, row3;
  } cases[] = {
      {"CR ends the row", "ab\rcd", "ab", "cd", ""},
      {"LF ends the row", "ab\ncd", "ab", "cd", ""},
      {"CR LF is one line end", "ab\r\ncd", "ab", "cd", ""},
      {"LF CR is two", "ab\n\rcd", "ab", "", "cd"},
      {"CR CR LF: an empty row", "ab\r\r\ncd", "ab", "", "cd"},
  };
  for (const auto& c : cases) {
    Screen s;
    s.Print(c.text);
    EXPECT_EQ(s.RowTrimmed(1), c.row1) << c.name;
    EXPECT_EQ(s.RowTrimmed(2), c.row2) << c.name;
    EXPECT_EQ(s.RowTrimmed(3), c.row3) << c.name;
  }
}

TEST(Screen, ControlBytesAreStoredAndBellRings) {
  Screen s;
  int bells = 0;
  s.onBell = [&] { ++bells; };
  // The literals are split because b and c are hex digits and would be drawn into the escapes
  // before them. Of the 6 bytes, BEL is not stored, which leaves 5.
  s.Print(std::string("a\x1b" "b\x07" "c\xC9", 6));
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(s.RowTrimmed(1), std::string("a\x1b" "bc\xC9", 5));
}

TEST(Screen, LineEndOnRow24ScrollsOnlyTheTextArea) {
  Screen s;
  for (int r = 1; r <= 24; ++r) s.PrintAt(r, 1, "row" + std::to_string(r));
  s.PrintAt(25, 1, "prompt");
  s.Locate(24, 10);
  s.NewLine();
  EXPECT_EQ(s.RowTrimmed(1), "row2");
  EXPECT_EQ(s.RowTrimmed(23), "row24");
  EXPECT_EQ(s.RowTrimmed(24), "");
  EXPECT_EQ(s.RowTrimmed(25), "prompt");
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.col(), 1);
}

// Scrolled past the text area more than twice over, then cleared and written
// again: every row shows what was printed on it, in order.
TEST(Screen, LongScrollKeepsTheRowsInOrder) {
  Screen s;
  s.PrintAt(25, 1, "prompt");
  s.Locate(1, 1);
  for (int n = 1; n <= 60; ++n) s.PrintLine("line" + std::to_string(n));
  // 60 line ends from row 1 scroll 37 times, so row 1 shows line38 and row 23 shows line60.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.RowTrimmed(r), "line" + std::to_string(37 + r)) << r;
  EXPECT_EQ(s.RowTrimmed(24), "");
  EXPECT_EQ(s.RowTrimmed(25), "prompt");
  s.Clear();
  s.PrintAt(1, 1, "first");
  s.PrintAt(24, 1, "last");
  EXPECT_EQ(s.Dump(), "first" + std::string(23, '\n') + "last\n");
}

TEST(Screen, WrapOnRow24Scrolls) {
  Screen s;
  s.PrintAt(1, 1, "top");
  s.PrintAt(24, 75, "1234567890");
  // Columns 75 to 80 take six characters; the wrap then scrolls them up to row 23.
  EXPECT_EQ(s.RowTrimmed(23), std::string(74, ' ') + "123456");
  EXPECT_EQ(s.RowTrimmed(24), "7890");
  EXPECT_EQ(s.RowTrimmed(1), "");
}

TEST(Screen, Row25NeverScrolls) {
  Screen s;
  s.PrintAt(24, 1, "above");
  s.PrintAt(25, 1, "first");
  s.NewLine();
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.col(), 1);
  s.PrintAt(25, 78, "abcde");  // wraps back to column 1 of row 25
  // "abc" fills columns 78 to 80 and "de" overwrites the start of "first".
  EXPECT_EQ(s.RowText(25).substr(0, 5), "derst");
  EXPECT_EQ(s.RowTrimmed(24), "above");
}

TEST(Screen, ClearBlanksAndHomesTheCursor) {
  Screen s;
  s.PrintAt(10, 10, "text");
  s.Clear();
  // 25 empty rows joined by 24 line ends.
  EXPECT_EQ(s.Dump(), std::string(24, '\n'));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.col(), 1);
}

}  // namespace
