// Korndale in a locale whose character set is not UTF-8: the frames are drawn
// with the terminal's own line-drawing characters, other glyphs as ASCII, and
// no UTF-8 byte reaches the terminal; the files keep their code page 437 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"

namespace {

using e2e::DemoCopy;
using e2e::PtySession;

bool AllAscii(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Repeat(const std::string& glyph, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += glyph;
  return out;
}

TEST_F(DemoCopy, WithoutUtf8FramesUseLineDrawingAndTextIsAscii) {
  const std::string entry = "C~Q1ZZZ Q~Q1BBS.#NEV.NV.USA.NOAM O~960412 N~M\x81LLER\x1b[2J L~K\x94LN\xB0\xFE \r\n";
  dir_.Write("WP/0Z.WP", Original("WP/0Z.WP") + entry);
  for (const char* locale : {"C", "POSIX"}) {
    SCOPED_TRACE(locale);
    PtySession t(Run({{"LANG", locale}, {"LC_ALL", locale}}));
    ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
    // The double-line frame of code page 437 as the terminal's single lines.
    EXPECT_TRUE(t.WaitForRow(16, "  ┌" + Repeat("─", 73) + "┐"));
    EXPECT_TRUE(t.WaitForTextAt(17, 3, "│"));
    EXPECT_TRUE(t.WaitForTextAt(17, 77, "│"));
    EXPECT_TRUE(t.WaitForTextAt(18, 3, "└"));
    EXPECT_TRUE(t.WaitForTextAt(18, 77, "┘"));
    t.Send("q1zzz\r");
    ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ZZZ"));
    EXPECT_TRUE(t.WaitForRow(7, "5. Name       - MuLLER<[2J"));
    EXPECT_TRUE(t.WaitForRow(9, "7. Location   - KoLN▒#"));
    EXPECT_TRUE(AllAscii(t.Output())) << "a byte above 127 reached the terminal";
    t.Send("Q");
    e2e::QuitFromMainMenu(t);
    EXPECT_EQ(Read("WP/0Z.WP"), Original("WP/0Z.WP") + entry);
  }
}

// A locale that names UTF-8 but is not installed on this machine still means
// a terminal that takes UTF-8.
TEST_F(DemoCopy, AMissingUtf8LocaleStillDrawsCodePage437Glyphs) {
  PtySession t(Run({{"LANG", "xx_XX.UTF-8"}}));
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  EXPECT_TRUE(t.WaitForRowBytes(16, "  \xC9" + std::string(73, '\xCD') + "\xBB"));
  t.Send("S\r");
  e2e::QuitFromMainMenu(t);
}

}  // namespace
