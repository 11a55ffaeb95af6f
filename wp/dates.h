// Last-on and expiry dates as the programs compare them: six-digit YYMMDD texts
// with two-digit years read in their four-digit-year form.
#pragma once
#include <string>
#include <string_view>

namespace common {

// The value a date text compares by. A text whose first six characters are
// digits reads as its four-digit-year form (years 81-99 are 1981-1999, 00-80
// are 2000-2080), so "910906" gives 19910906 and "050101" gives 20050101; what
// follows the six digits is read on by the number-reading rule. Any other text
// reads by the number-reading rule alone, so an empty or broken date (0) stays
// older than every real one.
double DateValue(std::string_view text);

// True when the text is exactly six digits YYMMDD forming a real calendar date:
// month 01 to 12, a day that the month has, the year read as DateValue reads
// it (so 000229 is a date, 2000 being a leap year, and 810229 is not).
bool IsCalendarDate(std::string_view text);

}  // namespace common

namespace common {

// Today's local date as YYMMDD.
std::string TodayDate();
// The local date and time a log line begins with: "2027-01-03 20:04:28".
std::string LogTimeStamp();
// Tomorrow's local date as YYMMDD.
std::string TomorrowDate();
// True when a date reads later than tomorrow: a last-on date that no station
// can have given yet (a clock a day ahead aside).
bool LaterThanTomorrow(std::string_view date);

}  // namespace common
