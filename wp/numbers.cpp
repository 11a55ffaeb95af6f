// The number rules and text helpers.
#include "wp/numbers.h"

#include <cfenv>
#include <cmath>

namespace common {

// Reads numbers from text and turns numbers into text or a screen column. Reading stops at the
// first character that does not fit and keeps the value so far: "12AB" gives 12, "&H1F" gives 31,
// and an empty text or one with a leading blank gives 0.
double ReadNumber(std::string_view text) {
  if (text.size() >= 2 && text[0] == '&' && text[1] == 'H') {
    double value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else break;
      value = value * 16 + digit;
    }
    return value;
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return negative ? -value : value;
}

int64_t RoundHalfEven(double value) {
  const int saved = std::fegetround();
  // nearbyint follows the thread's rounding mode, so the mode is set for this call and then put
  // back: 2.5 gives 2, 3.5 gives 4.
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<int64_t>(r);
}

std::string NumberForm(int64_t value) {
  // The blank stands where a minus sign would.
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

// Length 5 gives 37.5, so 38; length 7 gives 36.5, so 36. From 82 on the result is negative.
int CentreColumn(size_t length) {
  return static_cast<int>(RoundHalfEven(40.0 - static_cast<double>(length) / 2.0));
}

}  // namespace common
