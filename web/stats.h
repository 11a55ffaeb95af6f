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
  // Up to 20 home BBSs by their BBS callsign (the part before ".", upper
  // case; an empty one is no BBS), most users first, equal counts in
  // callsign order.
  std::vector<std::pair<std::string, long>> topBbs;
  // Four-digit year last on and its entries, in year order.
  std::vector<std::pair<int, long>> byYear;
  long withoutDate = 0;  // entries whose last-on field does not begin with six digits
};

WpStats CountStats(const std::vector<common::WpRecord>& entries);

// A bar chart as an SVG element, drawn without script: one bar per label,
// its length in proportion to the value, the label and the value as text.
// `title` and the labels are UTF-8 and are escaped (a character XML cannot
// carry shows as U+FFFD; a label is cut after 20 characters). The largest
// value draws the longest bar; when it is 0 or less no bar is drawn, only the
// labels and values. Fixed sizes, 20 bars fit; the same input gives the same bytes.
std::string BarChartSvg(std::string_view title, const std::vector<std::pair<std::string, long>>& bars);

}  // namespace web
