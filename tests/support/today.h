// Today's date as the programs stamp a record's last-on field, for tests that
// check a date written while they ran.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

namespace testsupport {

// The local date as YYMMDD.
inline std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
  return text;
}

}  // namespace testsupport
