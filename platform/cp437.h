// Code page 437, the character set of the screen and the files: every byte has a glyph,
// control bytes included, and typed Unicode characters map back to their byte.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp437 {

// The Unicode character shown for a byte; never a control character.
char32_t ToUnicode(uint8_t byte);
// The byte whose glyph is `c`, when code page 437 has one.
std::optional<uint8_t> FromUnicode(char32_t c);

// Appends `c` encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// Every byte of `bytes` as its glyph, encoded as UTF-8.
std::string ToUtf8(std::string_view bytes);

// The next character of a UTF-8 text at `at` (before its end), moving `at`
// past it; nullopt, `at` past the first byte, for a broken, overlong or
// surrogate sequence.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& at);

// The bytes of a UTF-8 text in code page 437: each character becomes the byte
// whose glyph it is, and the ASCII control characters their own byte. nullopt
// when a character has no byte, or the text is not valid UTF-8; `refused` then
// holds that character (U+FFFD for a broken sequence).
std::optional<std::string> FromUtf8(std::string_view utf8, char32_t& refused);

// Why FromUtf8 refused a text, for a message after the name of what was
// given: "\"€\" (U+20AC) is not in the WP files' character set (code page
// 437)", or "the text is not valid UTF-8" for U+FFFD.
std::string RefusalText(char32_t refused);

}  // namespace platform::cp437
