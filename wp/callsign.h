// The form of a callsign, as the WP lines, the server's messages and the
// callbook check it.
#pragma once
#include <string_view>

namespace common {

// 1 to 6 letters and digits.
bool IsCallsign(std::string_view text);
// The same, one of them a digit, as a station's callsign has.
bool IsCallsignWithDigit(std::string_view text);

}  // namespace common
