// The statistics page's figures and charts: the number of entries, the home
// BBSs with the most users, and the entries by the year they were last on.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wp/wp_record.h"

namespace web {

struct WpStats {
  long entries = 0;
  // Up to 20 home BBSs by their BBS callsign (the part before "."), most users
  // first, equal counts in callsign order.
  std::vector<std::pair<std::string, long>> topBbs;
  // Four-digit year last on and its entries, in year order.
  std::vector<std::pair<int, long>> byYear;
  long withoutDate = 0;  // entries whose last-on date reads as no date
};

WpStats CountStats(const std::vector<common::WpRecord>& entries);

// A bar chart as an SVG element, drawn without script: one bar per label,
// its length in proportion to the value, the label and the value as text.
// `title` and the labels are UTF-8 and are escaped.
std::string BarChartSvg(std::string_view title, const std::vector<std::pair<std::string, long>>& bars);

}  // namespace web
