// The form of a callsign.
#include "wp/callsign.h"

#include "platform/ascii.h"

namespace common {

// Checks the length and characters of a callsign: "ABC" passes the plain check, while the stricter
// one, built on it, also wants a digit.
bool IsCallsign(std::string_view text) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!platform::IsLetterOrDigit(c)) return false;
  return true;
}

bool IsCallsignWithDigit(std::string_view text) {
  if (!IsCallsign(text)) return false;
  for (char c : text)
    if (platform::IsDigit(c)) return true;
  return false;
}

}  // namespace common
