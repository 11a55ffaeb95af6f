// The statistics page's figures, counted over every entry, and the bar charts
// that show them: plain SVG with presentation attributes, no script or style.
#include "web/stats.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "wp/dates.h"

namespace web {
namespace {

constexpr size_t kTopBbsCount = 20;

// The chart's fixed geometry, in pixels: 640 wide, 16 plus 22 a row high.
constexpr int kWidth = 640;
constexpr int kRowHeight = 22;
constexpr int kBarHeight = 16;
constexpr int kTop = 8;
constexpr int kLabelRight = 150;  // labels end here, right-aligned
constexpr int kBarLeft = 160;
constexpr int kBarRoom = 400;      // the longest bar
constexpr size_t kLabelRoom = 20; // characters of a label shown, the rest cut to "…"
constexpr const char* kBarFill = "#3d6b9e";

// The BBS callsign of a home BBS field: the part before ".", upper case.
std::string BbsCallsign(std::string_view home) { return platform::UpperAscii(home.substr(0, home.find('.'))); }

// The four-digit year of a last-on date; 0 when the field does not begin with
// six digits and so reads as no date.
int YearOf(std::string_view lastOn) {
  if (lastOn.size() < 6 || !std::all_of(lastOn.begin(), lastOn.begin() + 6, platform::IsDigit)) return 0;
  return static_cast<int>(common::DateValue(lastOn.substr(0, 6)) / 10000);
}

// The next character of a UTF-8 text from `at`, moving `at` past it; U+FFFD for
// a broken, overlong or surrogate sequence (one byte taken).
char32_t NextChar(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return c;
}

// A UTF-8 text as XML character data or attribute value: the five markup
// characters as entities, a character XML cannot carry (a control character,
// a broken sequence) as U+FFFD, and after `room` characters "…" and no more.
std::string XmlText(std::string_view text, size_t room = std::string_view::npos) {
  std::string out;
  size_t shown = 0;
  for (size_t at = 0; at < text.size(); ++shown) {
    if (shown == room) {
      out += "\u2026";
      break;
    }
    char32_t c = NextChar(text, at);
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: platform::cp437::AppendUtf8(out, c);
    }
  }
  return out;
}

// A bar's length: in proportion to the largest value, at least 1 for a value
// above 0, nothing for none.
long BarLength(long value, long largest) {
  if (value <= 0 || largest <= 0) return 0;
  const double length = std::round(static_cast<double>(value) / static_cast<double>(largest) * kBarRoom);
  return std::max(1L, static_cast<long>(length));
}

}  // namespace

WpStats CountStats(const std::vector<common::WpRecord>& entries) {
  WpStats stats;
  stats.entries = static_cast<long>(entries.size());
  std::map<std::string, long> users;
  std::map<int, long> years;
  for (const auto& entry : entries) {
    const std::string bbs = BbsCallsign(entry.homeBbs);
    if (!bbs.empty()) ++users[bbs];
    const int year = YearOf(entry.lastOn);
    if (year == 0)
      ++stats.withoutDate;
    else
      ++years[year];
  }
  stats.topBbs.assign(users.begin(), users.end());  // in callsign order, which the stable sort keeps for ties
  std::stable_sort(stats.topBbs.begin(), stats.topBbs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (stats.topBbs.size() > kTopBbsCount) stats.topBbs.resize(kTopBbsCount);
  stats.byYear.assign(years.begin(), years.end());
  return stats;
}

std::string BarChartSvg(std::string_view title, const std::vector<std::pair<std::string, long>>& bars) {
  long largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, bar.second);
  const int height = kTop * 2 + kRowHeight * static_cast<int>(bars.size());
  const std::string w = std::to_string(kWidth);
  const std::string h = std::to_string(height);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" font-size=\"13\">";
  svg += "<title>" + XmlText(title) + "</title>";
  int top = kTop;
  for (const auto& [label, value] : bars) {
    const std::string y = std::to_string(top + kRowHeight / 2 + 4);  // the text's baseline, mid-row
    const long length = BarLength(value, largest);
    svg += "<text x=\"" + std::to_string(kLabelRight) + "\" y=\"" + y + "\" text-anchor=\"end\">" +
           XmlText(label, kLabelRoom) + "</text>";
    if (length > 0)
      svg += "<rect x=\"" + std::to_string(kBarLeft) + "\" y=\"" + std::to_string(top + (kRowHeight - kBarHeight) / 2) +
             "\" width=\"" + std::to_string(length) + "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"" +
             kBarFill + "\"/>";
    svg += "<text x=\"" + std::to_string(kBarLeft + length + 6) + "\" y=\"" + y + "\">" + std::to_string(value) +
           "</text>";
    top += kRowHeight;
  }
  svg += "</svg>";
  return svg;
}

}  // namespace web
