// Text helpers: trimming and upper case.
#include "common/text.h"

#include "platform/ascii.h"

namespace common {

// Each trim finds the first or last character to keep and returns a copy, so the result outlives
// the view passed in; an all-blank text gives an empty string.
std::string TrimLeft(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string TrimControlRight(std::string_view text) {
  // Bytes above 127 are compared as unsigned, since a signed char would make them negative and
  // trim them.
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(0, end));
}

std::string Upper(std::string_view text) { return platform::UpperAscii(text); }

}  // namespace common
