// Date comparison values: four-digit years for six-digit dates, the
// number-reading rule for everything else.
#include <gtest/gtest.h>

#include "wp/dates.h"

namespace {

// Checks by table how DateValue turns text into a number that can be compared, and which texts
// IsCalendarDate accepts. Six digits get a century: years 81 to 99 become 19yy and 00 to 80 become
// 20yy, so "810101" gives 19810101 and "801231" gives 20801231. Other text gives its leading
// number, as "91-09-06" gives 91, or 0 if there is none.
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

// Stricter than DateValue: exactly six digits, with no blank or sign around them. February 29
// follows the full year, so "000229" passes for 2000 and "810229" fails for 1981.
TEST(IsCalendarDate, Table) {
  struct Case {
    const char* text;
    bool date;
  };
  const Case cases[] = {
      {"910906", true},   {"250101", true},   {"251231", true},   {"240229", true},  {"000229", true},
      {"800229", true},   {"960229", true},   {"250430", true},   {"810101", true},  {"801231", true},
      {"250229", false},  {"810229", false},  {"990229", false},  {"250431", false}, {"251301", false},
      {"250001", false},  {"250100", false},  {"251340", false},  {"261399", false}, {"801399", false},
      {"2501011", false}, {"20240101", false}, {"25011", false},  {"", false},       {"25-01-01", false},
      {"2501O1", false},  {"250101x", false}, {" 250101", false}, {"250101 ", false}, {"-25011", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::IsCalendarDate(c.text), c.date) << '"' << c.text << '"';
}

// As plain text "050101" sorts before "991231"; as values 20050101 is the greater. An empty date
// sorts before every real one.
TEST(DateValue, OrderAcrossTheCentury) {
  EXPECT_GT(common::DateValue("050101"), common::DateValue("991231"));
  EXPECT_GT(common::DateValue("991231"), common::DateValue("810101"));
  EXPECT_GT(common::DateValue("810101"), common::DateValue(""));
  EXPECT_GT(common::DateValue("000101"), common::DateValue("12345"));
}

}  // namespace
