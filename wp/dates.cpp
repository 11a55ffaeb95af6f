// Date comparison values.
#include "wp/dates.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "wp/numbers.h"

namespace common {
namespace {

// The century of a two-digit year: 81 to 99 are 1981 to 1999, 00 to 80 are 2000 to 2080.
int CenturyOf(int twoDigitYear) { return twoDigitYear >= 81 ? 19 : 20; }

}  // namespace

// Gives dates a number that sorts by time across the century: "991231" becomes 19991231 and
// "000101" becomes 20000101. Text that does not start with six digits is read as a plain number,
// without a century.
double DateValue(std::string_view text) {
  if (text.size() < 6) return ReadNumber(text);
  for (size_t i = 0; i < 6; ++i)
    if (text[i] < '0' || text[i] > '9') return ReadNumber(text);
  const int year = (text[0] - '0') * 10 + (text[1] - '0');
  // Six digits alone, as nearly every stored date is, need no number reading.
  if (text.size() == 6) {
    // Starts from the century and appends each digit, so 19 grows to 199, 1999 and so on.
    double value = CenturyOf(year);
    for (char c : text) value = value * 10 + (c - '0');
    return value;
  }
  return ReadNumber(std::to_string(CenturyOf(year)) + std::string(text));
}

bool IsCalendarDate(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int year = CenturyOf(two(0)) * 100 + two(0);
  const int month = two(2);
  const int day = two(4);
  // The month must be checked before it indexes the table of days below.
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2000 is a leap year by the 400 rule, so "000229" passes and "010229" does not.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace common

namespace common {

std::string LogTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

std::string TodayDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[40];
  // tm_year counts from 1900, so 2031 is 131 and the remainder gives 31.
  std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
  return text;
}

std::string TomorrowDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Day 32 is allowed here: mktime carries it into the next month or year.
  local.tm_mday += 1;
  local.tm_hour = 12;  // away from a change of summer time
  ::mktime(&local);
  char text[40];
  std::snprintf(text, sizeof text, "%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Tomorrow's own date does not count as later.
bool LaterThanTomorrow(std::string_view date) { return DateValue(date) > DateValue(TomorrowDate()); }

}  // namespace common
