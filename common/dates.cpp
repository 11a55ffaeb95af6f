// Date comparison values.
#include "common/dates.h"

#include <string>

#include "common/numbers.h"

namespace common {

double DateValue(std::string_view text) {
  if (text.size() < 6) return ReadNumber(text);
  for (size_t i = 0; i < 6; ++i)
    if (text[i] < '0' || text[i] > '9') return ReadNumber(text);
  const int year = (text[0] - '0') * 10 + (text[1] - '0');
  // Years 81 to 99 belong to 19xx, 00 to 80 to 20xx: "810101" is read as 19810101 and "800101" as
  // 20800101, so later dates compare greater.
  const std::string century = year >= 81 ? "19" : "20";
  return ReadNumber(century + std::string(text));
}

}  // namespace common
