// Placeholder until the implementation lands.
#include "web/stats.h"
namespace web {
WpStats CountStats(const std::vector<common::WpRecord>&) { return {}; }
std::string BarChartSvg(std::string_view, const std::vector<std::pair<std::string, long>>&) { return {}; }
}  // namespace web
