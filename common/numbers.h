// The number rules both programs share: reading a number from a text, the
// printed number form, rounding with halves to even, centring, and blank trimming.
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

// Blank (20h) trimming, as the programs trim typed and stored text.
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string Trim(std::string_view text);
// Removes trailing characters with codes up to 20h (blanks, CR, other controls).
std::string TrimControlRight(std::string_view text);

// ASCII upper case; bytes above 127 stay as they are.
std::string Upper(std::string_view text);

}  // namespace common
