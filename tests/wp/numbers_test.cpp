// The number-reading rule, the number form, rounding and centring.
#include "wp/numbers.h"

#include <gtest/gtest.h>

namespace {

// Reading stops at the first character that cannot continue the number, so "1E3" gives 1 and a
// leading blank gives 0; "&H99" is hexadecimal, 9 * 16 + 9 = 153.
TEST(Numbers, ReadNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"910906", 910906}, {"910906 ", 910906}, {"-5", -5},    {"+7", 7},      {"12.75x", 12.75},
               {".5", 0.5},        {"&H99", 153},       {"&HC8", 200}, {"&H", 0},      {"", 0},
               {"ABC", 0},         {" 12", 0},          {"~910906", 0}, {"0906", 906}, {"1E3", 1}};
  for (const auto& c : cases) EXPECT_EQ(common::ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

// A tie goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4.
TEST(Numbers, RoundHalfEven) {
  EXPECT_EQ(common::RoundHalfEven(2.5), 2);
  EXPECT_EQ(common::RoundHalfEven(3.5), 4);
  EXPECT_EQ(common::RoundHalfEven(9.5), 10);
  EXPECT_EQ(common::RoundHalfEven(13.5), 14);
  EXPECT_EQ(common::RoundHalfEven(-2.5), -2);
  EXPECT_EQ(common::RoundHalfEven(2.4999), 2);
}

// Zero and positive numbers carry a blank where the minus sign would stand.
TEST(Numbers, NumberForm) {
  EXPECT_EQ(common::NumberForm(57), " 57");
  EXPECT_EQ(common::NumberForm(0), " 0");
  EXPECT_EQ(common::NumberForm(-5), "-5");
}

// Each column equals (80 - length) / 2 with ties to even: length 27 gives 26.5 and so 26, length
// 53 gives 13.5 and so 14.
TEST(Numbers, CentreColumn) {
  struct Case {
    size_t length;
    int column;
  } cases[] = {{20, 30}, {27, 26}, {53, 14}, {65, 8}, {73, 4}, {74, 3}, {78, 1}, {1, 40}, {54, 13}, {61, 10}};
  for (const auto& c : cases) EXPECT_EQ(common::CentreColumn(c.length), c.column) << "length " << c.length;
}

}  // namespace
