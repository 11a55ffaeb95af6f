// Date comparison values: four-digit years for six-digit dates, the
// number-reading rule for everything else.
#include <gtest/gtest.h>

#include "common/dates.h"

namespace {

// The table pins the century split between 80 and 81: 801231 becomes 20801231, but 810101 becomes
// 19810101. Text that is no six-digit date yields its leading number, so 91-09-06 stops at the
// dash and gives 91.
TEST(DateValue, Table) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"910906", 19910906}, {"810101", 19810101}, {"991231", 19991231}, {"000101", 20000101},
      {"050615", 20050615}, {"801231", 20801231}, {"910906 ", 19910906}, {"910906\r", 19910906},
      {"", 0},              {"ABC", 0},           {"91-09-06", 91},     {"12345", 12345},
      {"-910906", -910906},
  };
  for (const auto& c : cases) EXPECT_EQ(common::DateValue(c.text), c.value) << '"' << c.text << '"';
}

// Compared as bare numbers, 050101 would fall below 991231; the added century puts 2005 after
// 1999.
TEST(DateValue, OrderAcrossTheCentury) {
  EXPECT_GT(common::DateValue("050101"), common::DateValue("991231"));
  EXPECT_GT(common::DateValue("991231"), common::DateValue("810101"));
  EXPECT_GT(common::DateValue("810101"), common::DateValue(""));
  EXPECT_GT(common::DateValue("000101"), common::DateValue("12345"));
}

}  // namespace
