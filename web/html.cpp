// Escaping, encoding and the dates written out.
#include "web/html.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "wp/dates.h"

namespace web {

// One pass over the input, so the "&" of an entity just written is not escaped again. The bytes of
// multi-byte characters are all 0x80 or higher and pass through unchanged.
std::string Escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 8);
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Conversion comes first because Escape takes UTF-8.
std::string Shown(std::string_view cp437) { return Escape(platform::cp437::ToUtf8(cp437)); }

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&' || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", byte);
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Works byte by byte: "é" is C3 A9 in UTF-8 and becomes "%C3%A9". A space becomes "%20", not "+",
// and "/" is encoded too, so a value stays within one path segment.
std::string UrlEncode(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Takes either case of letter, so "4b" and "4B" both give 4 * 16 + 11 = 75. An odd length is
// refused before any pair is read; an empty text gives an empty string, not nullopt.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string DateWrittenOut(std::string_view yymmdd) {
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  // This check also keeps month - 1 inside the table below.
  if (!common::IsCalendarDate(yymmdd)) return std::string(yymmdd);
  const long value = static_cast<long>(common::DateValue(yymmdd));
  // For 20260103: 20260103 / 10000 = 2026, 202601 % 100 = 1, and 20260103 % 100 = 3.
  const long year = value / 10000, month = value / 100 % 100, day = value % 100;
  return std::string(yymmdd) + " (" + std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year) + ")";
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Unequal lengths set a bit that nothing clears later, so a text and its own prefix never match.
  unsigned char differ = a.size() == b.size() ? 0 : 1;
  const size_t n = std::min(a.size(), b.size());
  // Differences are gathered with OR and the loop has no early exit; leaving at the first mismatch
  // would make the time show where it lies.
  for (size_t i = 0; i < n; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace web
