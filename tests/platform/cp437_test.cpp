// The code page 437 table: every byte has a printable glyph of its own, and
// the way back gives the byte again.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

namespace cp437 = platform::cp437;

TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  // The counter is an int because a uint8_t wraps from 255 to 0 and would never end the loop.
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437::ToUnicode(static_cast<uint8_t>(b));
    // FromUnicode gives one byte per glyph, so 256 successful round trips also prove that no two
    // bytes share a glyph.
    EXPECT_EQ(cp437::FromUnicode(glyph), std::optional<uint8_t>(static_cast<uint8_t>(b))) << "byte " << b;
  }
}

TEST(Cp437, NoByteMapsToAControlCharacter) {
  for (int b = 0; b < 256; ++b) {
    const char32_t glyph = cp437::ToUnicode(static_cast<uint8_t>(b));
    // The bounds exclude U+0000 to U+001F and U+007F to U+009F. U+00A0 is just outside them, which
    // matters because byte 0xFF maps to it.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "byte " << b << " gives U+" << std::hex
                                                                  << static_cast<uint32_t>(glyph);
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    const char* name;
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {"top-left double corner", 201, 0x2554},   {"double horizontal", 205, 0x2550},
      {"top-right double corner", 187, 0x2557},  {"double vertical", 186, 0x2551},
      {"bottom-left double corner", 200, 0x255A}, {"bottom-right double corner", 188, 0x255D},
      {"NUL", 0x00, 0x2400},                     {"smiley", 0x01, 0x263A},
      {"BEL", 0x07, 0x2022},                     {"ESC", 0x1B, 0x2190},
      {"DEL", 0x7F, 0x2302},                     {"C1 CSI byte", 0x9B, 0x00A2},
      {"sharp s", 0xE1, 0x00DF},                 {"no-break space", 0xFF, 0x00A0},
      {"letter", 'A', U'A'},                     {"tilde", '~', U'~'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437::ToUnicode(c.byte), c.glyph) << c.name;
}

TEST(Cp437, CharactersWithoutAByte) {
  // U+0000 and U+001B are refused although bytes 0x00 and 0x1B exist, because those bytes map to
  // U+2400 and U+2190 instead.
  for (const char32_t c : {U'\u20AC', U'\u00C0', U'\u0000', U'\u001B', U'\u4E2D', U'\U0001F600'})
    EXPECT_EQ(cp437::FromUnicode(c), std::nullopt) << "U+" << std::hex << static_cast<uint32_t>(c);
}

TEST(Cp437, Utf8OfBytes) {
  EXPECT_EQ(cp437::ToUtf8("W1AW ok"), "W1AW ok");
  EXPECT_EQ(cp437::ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  // The length 6 is needed because a plain literal would end at its leading NUL.
  EXPECT_EQ(cp437::ToUtf8(std::string("\x00\x1B[2J\x80", 6)), "␀←[2JÇ");
  std::string out;
  // AppendUtf8 encodes any character given to it, including this one that has no byte in the code
  // page; here it takes four bytes.
  cp437::AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

// The way back from a form's UTF-8: every glyph to its byte, and a refusal
// that names the first character code page 437 cannot hold.
TEST(Cp437, BytesOfUtf8) {
  const struct {
    const char* name;
    std::string utf8;
    std::optional<std::string> bytes;
    // Compared only in rows whose bytes are nullopt. Malformed UTF-8 has no character to name, so
    // those rows expect U+FFFD.
    char32_t refused;
  } cases[] = {
      {"plain ASCII", "W1AW Portland", "W1AW Portland", 0},
      {"glyphs of high bytes", "Müller ╔═╗", "M\x81ller \xC9\xCD\xBB", 0},
      {"an ASCII control stays its byte", "a\tb", "a\tb", 0},
      {"a control glyph gives its control byte", "\u263A", "\x01", 0},
      {"euro sign", "10 \u20AC", std::nullopt, U'\u20AC'},
      {"emoji", "hi \U0001F600", std::nullopt, U'\U0001F600'},
      {"broken sequence", "ab\xC3", std::nullopt, U'\uFFFD'},
      {"overlong slash", "\xC0\xAF", std::nullopt, U'\uFFFD'},
      {"surrogate", "\xED\xA0\x80", std::nullopt, U'\uFFFD'},
  };
  for (const auto& c : cases) {
    char32_t refused = 0;
    EXPECT_EQ(cp437::FromUtf8(c.utf8, refused), c.bytes) << c.name;
    if (!c.bytes) {
      EXPECT_EQ(refused, c.refused) << c.name;
    }
  }
  // ToUtf8 turns control bytes into glyphs, so this loop reaches them through the glyph, while the
  // tab row above passes the raw control. Byte 9 comes back from both forms.
  for (int b = 0; b < 256; ++b) {
    char32_t refused = 0;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(cp437::FromUtf8(cp437::ToUtf8(byte), refused), byte) << "byte " << b << " both ways";
  }
}

}  // namespace
