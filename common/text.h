// Text helpers of both programs: blank trimming as they trim typed and stored
// text, and ASCII upper case.
#pragma once
#include <string>
#include <string_view>

namespace common {

// Blank (20h) trimming.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
// Removes trailing characters with codes up to 20h (blanks, CR, other controls).
std::string TrimControlRight(std::string_view text);

// ASCII upper case; bytes above 127 stay as they are.
std::string Upper(std::string_view text);

}  // namespace common
