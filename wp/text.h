// Text helpers of both programs: blank trimming as they trim typed and stored
// text, ASCII upper case, and the search for a record's key in a file's text.
#pragma once
#include <string>
#include <string_view>

namespace common {

// Blank (20h) trimming.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
// Blank and tab trimming, as a view into `text`: the callbook's and the
// licence files' fields, where a tab separates as a blank does. The WP rules
// above trim blanks alone, so a tab stays part of a stored field.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}
// Removes trailing characters with codes up to 20h (blanks, CR, other controls).
std::string TrimControlRight(std::string_view text);
// The same, as a view into `text`.
std::string_view ControlTrimmedRight(std::string_view text);

// ASCII upper case; bytes above 127 stay as they are.
std::string Upper(std::string_view text);

// A count and its noun for the programs' own messages: "1 reply", "2 replies".
std::string CountOf(long long count, std::string_view singular, std::string_view plural);

// A text from outside (a command line, a stranger's mail) as one field of a
// log line: at most `limit` bytes, each control byte and "|" (the fields'
// separator) as "?".
std::string LogField(std::string_view text, size_t limit = 200);

// The position of the first occurrence of `key` in `text`, or npos; an empty
// key is found at 0. The scans search a whole file for every line they
// examine, so this is their inner loop.
size_t FindFirst(std::string_view text, std::string_view key);

}  // namespace common
