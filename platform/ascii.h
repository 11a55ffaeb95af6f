// ASCII letter case, the only case the programs know: bytes above 127 (code
// page 437 letters among them) stay as they are.
#pragma once
#include <string>
#include <string_view>

namespace platform {

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace platform
