// The small text rules of the pages: HTML and JSON escaping, URL encoding,
// hex for the stored line a form carries, dates written out, and the code
// page 437 bytes of the files turned to the pages' UTF-8.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace web {

// UTF-8 text escaped for HTML text and for attribute values, which the pages
// always quote with double quotes: & < > and ".
std::string Escape(std::string_view utf8);
// Bytes of a WP file (code page 437) as escaped UTF-8: what every page shows
// of a stored value.
std::string Shown(std::string_view cp437);
// A JSON string literal, quotes included, of UTF-8 text: the quote, the
// backslash, control characters and < > & escaped.
std::string JsonString(std::string_view utf8);
// UTF-8 text percent-encoded for a path segment or a query value: every byte
// but letters, digits and - . _ ~.
std::string UrlEncode(std::string_view utf8);
// Bytes as lower-case hex, and back; nullopt for text that is not hex.
std::string HexOf(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);
// "260103 (3 January 2026)" for a real date, the text alone for any other.
std::string DateWrittenOut(std::string_view yymmdd);
// True when both texts are equal, in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace web
