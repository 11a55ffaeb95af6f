// The number rules both programs share: reading a number from a text, the
// printed number form, rounding with halves to even, and centring.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Reads a number from the start of a text: an optional sign, digits, an optional
// decimal point and fraction. "&H" starts a hexadecimal number. A text that
// does not begin with a number reads as 0.
double ReadNumber(std::string_view text);

// Rounds to the nearest whole number, halves going to the even neighbour.
int64_t RoundHalfEven(double value);

// A number as text: a blank in place of the sign when not negative, then the digits.
std::string NumberForm(int64_t value);

// The column a text of `length` characters starts at when centred on 80 columns.
int CentreColumn(size_t length);

}  // namespace common
