// The pages' parts without HTTP: the statistics and their SVG charts, the last
// lines of a log read from its end, and the callbook's facts for an entry.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"
#include "web/activity.h"
#include "web/callbook_view.h"
#include "web/stats.h"

namespace {

using testsupport::TempDir;
using Counts = std::vector<std::pair<std::string, long>>;
using Years = std::vector<std::pair<int, long>>;
using Lines = std::vector<std::string>;

// The callsign is the same each time because the statistics depend only on home BBS and last-on
// date; entries are counted, not distinct callsigns.
common::WpRecord Entry(std::string home, std::string lastOn) {
  common::WpRecord r;
  r.callsign = "Q1Q";
  r.homeBbs = std::move(home);
  r.lastOn = std::move(lastOn);
  return r;
}

TEST(CountStats, CountsHomeBbsAndYears) {
  struct Case {
    const char* name;
    std::vector<common::WpRecord> entries;
    Counts topBbs;
    Years byYear;
    long withoutDate;
  };
  // In the tie case K1ZZZ has 3 users and W1BBS 2, then K2AAA and K3AAA have 1 each and go by
  // callsign, not by input order. In the year case 81 becomes 1981 but 80 becomes 2080. Four
  // entries there count as without a date: an empty one, one of four digits, one of letters, and
  // 99O101, which has the letter O. An entry without a BBS still counts for its year.
  const Case cases[] = {
      {"bbs callsign before the dot, letter case aside",
       {Entry("w1bbs.#ne.ma.usa", "260103"), Entry("W1BBS", "260104"), Entry("W1Bbs.NA", "260105")},
       {{"W1BBS", 3}},
       {{2026, 3}},
       0},
      {"ties in callsign order after the most used",
       {Entry("W1BBS", "260101"), Entry("K2AAA.NJ", "260101"), Entry("W1BBS.X", "260101"), Entry("K1ZZZ", "260101"),
        Entry("K1ZZZ.X", "260101"), Entry("K3AAA", "260101"), Entry("K1ZZZ", "260101")},
       {{"K1ZZZ", 3}, {"W1BBS", 2}, {"K2AAA", 1}, {"K3AAA", 1}},
       {{2026, 7}},
       0},
      {"an empty home or BBS callsign is no BBS", {Entry("", "260101"), Entry(".USA", "260101")}, {}, {{2026, 2}}, 0},
      {"years by the two-digit rule, in year order, no date apart",
       {Entry("", "800101"), Entry("", "991231"), Entry("", "050101"), Entry("", "810101"), Entry("", "050707"),
        Entry("", ""), Entry("", "9901"), Entry("", "ABCDEF"), Entry("", "99O101")},
       {},
       {{1981, 1}, {1999, 1}, {2005, 2}, {2080, 1}},
       4},
      {"no entries", {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    const auto stats = web::CountStats(c.entries);
    // The total includes entries that have no BBS or no usable date.
    EXPECT_EQ(stats.entries, static_cast<long>(c.entries.size())) << c.name;
    EXPECT_EQ(stats.topBbs, c.topBbs) << c.name;
    EXPECT_EQ(stats.byYear, c.byYear) << c.name;
    EXPECT_EQ(stats.withoutDate, c.withoutDate) << c.name;
  }
}

TEST(CountStats, KeepsTheTwentyMostUsed) {
  // BBS Bnn has nn users for nn 1 to 25, and A99 ties with B06.
  std::vector<common::WpRecord> entries;
  for (int n = 1; n <= 25; ++n)
    for (int i = 0; i < n; ++i) entries.push_back(Entry("B" + std::string(n < 10 ? "0" : "") + std::to_string(n), ""));
  // Added last, so A99 can come before B06 only by the sorting of the tie, not by its place in the
  // input.
  for (int i = 0; i < 6; ++i) entries.push_back(Entry("A99.X", ""));
  const auto stats = web::CountStats(entries);
  ASSERT_EQ(stats.topBbs.size(), 20u);
  EXPECT_EQ(stats.topBbs.front(), (std::pair<std::string, long>{"B25", 25}));
  // Counts fall by one from B25, so index 18 is 25 - 18 = 7. One place is left for the two BBSs
  // with 6 users.
  EXPECT_EQ(stats.topBbs[18], (std::pair<std::string, long>{"B07", 7}));
  EXPECT_EQ(stats.topBbs[19], (std::pair<std::string, long>{"A99", 6}));  // before B06, which is left out
  // The entries have empty dates, so every one of them has to be counted here, also those of BBSs
  // that the list leaves out.
  EXPECT_EQ(stats.withoutDate, static_cast<long>(entries.size()));
}

// The widths of the chart's bars, in order.
std::vector<int> BarWidths(const std::string& svg) {
  std::vector<int> widths;
  // [^>]* keeps the match inside one rect tag, so the width of the svg element itself is not taken
  // for a bar.
  const std::regex rect(R"re(<rect [^>]*width="(\d+)")re");
  for (std::sregex_iterator i(svg.begin(), svg.end(), rect), end; i != end; ++i) widths.push_back(std::stoi((*i)[1]));
  return widths;
}

TEST(BarChartSvg, DrawsBarsInProportion) {
  struct Case {
    const char* name;
    Counts bars;
    std::vector<int> widths;
  };
  // The largest value gets a width of 400 and the rest their share: 100 of 200 gives 200, 50 gives
  // 100. One of 100000 would round to nothing and is raised to 1, while a true zero gets no bar.
  // If the largest is zero there is nothing to divide by, and no bar is drawn.
  const Case cases[] = {
      {"largest is the full length", {{"A", 200}, {"B", 100}, {"C", 50}, {"D", 0}}, {400, 200, 100}},
      {"a small value still shows", {{"A", 100000}, {"B", 1}}, {400, 1}},
      {"zero largest draws no bar", {{"A", 0}, {"B", 0}}, {}},
      {"no bars", {}, {}},
  };
  for (const auto& c : cases) {
    const std::string svg = web::BarChartSvg("Users", c.bars);
    EXPECT_EQ(BarWidths(svg), c.widths) << c.name;
    EXPECT_EQ(svg.rfind(R"(<svg xmlns="http://www.w3.org/2000/svg" role="img" )", 0), 0u) << c.name;
    EXPECT_NE(svg.find("<title>Users</title>"), std::string::npos) << c.name;
    EXPECT_EQ(svg.substr(svg.size() - 6), "</svg>") << c.name;
    for (const auto& [label, value] : c.bars) {
      // Label and value are written for each row, also where the value is zero and the bar is
      // missing.
      EXPECT_NE(svg.find(">" + label + "</text>"), std::string::npos) << c.name << " label " << label;
      EXPECT_NE(svg.find(">" + std::to_string(value) + "</text>"), std::string::npos) << c.name << " value " << label;
    }
    EXPECT_EQ(svg.find("style="), std::string::npos) << c.name;
    // The same input must give the same text, so nothing in the SVG may depend on the time or on a
    // running number.
    EXPECT_EQ(svg, web::BarChartSvg("Users", c.bars)) << c.name;
  }
}

TEST(BarChartSvg, EscapesLabelsAndTitle) {
  const std::string svg = web::BarChartSvg("Users \"of\" <BBS> & 'co'",
                                           {{"<script>x</script>", 3}, {"R&D", 2}, {"Z\u00fcrich\x01\xff", 1}});
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find(">&lt;script&gt;x&lt;/script&gt;<"), std::string::npos);
  EXPECT_NE(svg.find(">R&amp;D<"), std::string::npos);
  // The title turns an apostrophe into &apos;, unlike the text of the HTML pages, which leaves it
  // as it is.
  EXPECT_NE(svg.find("<title>Users &quot;of&quot; &lt;BBS&gt; &amp; &apos;co&apos;</title>"), std::string::npos);
  // UTF-8 stays; a control character and a broken sequence, which XML cannot carry, show as U+FFFD.
  EXPECT_NE(svg.find(">Z\u00fcrich\ufffd\ufffd<"), std::string::npos);
}

TEST(BarChartSvg, CutsLongLabels) {
  const std::string svg = web::BarChartSvg("T", {{std::string(30, 'x'), 1}});
  // 30 characters become the first 20 and an ellipsis, so a cut label is 21 characters long.
  EXPECT_NE(svg.find(">" + std::string(20, 'x') + "\u2026</text>"), std::string::npos);
}

TEST(LastLogLines, NewestFirst) {
  struct Case {
    const char* name;
    std::string text;
    size_t count;
    Lines lines;
  };
  // The text decides what ends a line: once it has CR LF, a lone LF is part of the line. The case
  // across two pieces fits a piece of 65536 bytes: LF, 65533 times y and CR LF make 1 + 65533 + 2,
  // so the CR before that LF is only met in the next piece. The line of 200000 characters has to
  // be joined from more than three pieces.
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\nthree\r\n", 2, {"three", "two"}},
      {"LF only", "one\ntwo\nthree\n", 2, {"three", "two"}},
      {"fewer lines than asked", "one\r\ntwo\r\n", 50, {"two", "one"}},
      {"a last line without its line end", "one\r\ntwo", 50, {"two", "one"}},
      {"an LF inside a line of a CR text", "one\nmore\r\ntwo\r\n", 50, {"two", "one\nmore"}},
      {"empty lines count", "one\r\n\r\ntwo\r\n", 50, {"two", "", "one"}},
      {"empty file", "", 50, {}},
      {"none asked", "one\r\n", 0, {}},
      // The piece read last begins with the LF of a CR LF: that LF is no line of its own.
      {"CR LF across two pieces", "head\r\nmid\r\n" + std::string(65533, 'y') + "\r\n", 3,
       {std::string(65533, 'y'), "mid", "head"}},
      {"a line longer than a piece", "first\r\n" + std::string(200000, 'x') + "\r\nlast", 3,
       {"last", std::string(200000, 'x'), "first"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("MERGE.LOG", c.text);
    EXPECT_EQ(web::LastLogLines("MERGE.LOG", c.count), c.lines) << c.name;
  }
}

TEST(LastLogLines, MissingOrNoPlainFileGivesNone) {
  TempDir dir;
  // Writing a file below DB makes DB a directory, for the last check.
  dir.Write("DB/KEEP", "");
  // A missing log, a missing directory and a directory in place of the file all give an empty
  // list; a read that fails is thrown instead, as the last of these tests shows.
  EXPECT_EQ(web::LastLogLines("MERGE.LOG", 50), Lines{});
  EXPECT_EQ(web::LastLogLines("NODIR/SERVER.LOG", 50), Lines{});
  EXPECT_EQ(web::LastLogLines("DB", 50), Lines{});
}

TEST(LastLogLines, ReadsOnlyTheEndOfALongLog) {
  TempDir dir;
  std::string log;
  // A line has at most 32 bytes, so the three asked for take 96 at the end of a log of about 3 MB.
  for (int i = 0; i < 100000; ++i) log += "2027-01-03 20:04:28 line " + std::to_string(i) + "\r\n";
  // Written in lower case and asked for in upper case: the name has to be found without regard to
  // case.
  dir.Write("merge.log", log);
  // One piece from the end holds the three lines; reading on, piece by piece, would meet the fault.
  platform::files::FaultGuard second(platform::files::FaultOp::Read, 2, platform::kDeviceIoError);
  EXPECT_EQ(web::LastLogLines("MERGE.LOG", 3),
            (Lines{"2027-01-03 20:04:28 line 99999", "2027-01-03 20:04:28 line 99998", "2027-01-03 20:04:28 line 99997"}));
}

TEST(LastLogLines, AReadFaultIsThrown) {
  TempDir dir;
  dir.Write("MERGE.LOG", "one\r\n");
  // Fails the very first read, so the file opens but gives no data. An empty list would wrongly
  // say that the log has no lines.
  platform::files::FaultGuard first(platform::files::FaultOp::Read, 1, platform::kDeviceIoError);
  try {
    web::LastLogLines("MERGE.LOG", 5);
    // Reached only if nothing was thrown; without it the test would pass silently.
    ADD_FAILURE() << "no error";
  } catch (const platform::RunError& e) {
    EXPECT_EQ(e.number(), platform::kDeviceIoError);
  }
}

TEST(LookUpCallbook, ListedAndChangedCallsigns) {
  TempDir dir;
  // The line that starts with # names the columns and is no entry. The last row has a former
  // callsign, which links K9Q0X to W9Q0X.
  dir.Write("BOOK.TXT",
            "# callsign | first name | city | state | zip code | former callsign\n"
            "Q1ABC |             | Springvale                | QX  | 00001     |\n"
            "W9Q0Q | walter      | Quincy Falls              | wi  | 53999     |\n"
            "W9Q0R | Maximiliana | Averyveryverylongcityname | WIS | 539981234 |\n"
            "W9Q0X | Wanda       | Quail Creek               | IL  | 62999     | K9Q0X\n");
  std::string problem;
  const auto book = callbook::FileCallbook::Open((dir.path() / "BOOK.TXT").string(), 0x99, problem);
  ASSERT_TRUE(book) << problem;
  struct Case {
    const char* call;
    bool listed;
    std::string line, newer, older;
  };
  // The line is in upper case and its parts are cut: the city to 20 characters, WIS to WI and
  // 539981234 to 539981. Without a first name it starts at the city, with no comma left over.
  // K9Q0X is only a former callsign, so it is not listed but points to W9Q0X, which in turn points
  // back.
  const Case cases[] = {
      {"W9Q0Q", true, "WALTER, QUINCY FALLS WI 53999", "", ""},
      {"w9q0q", true, "WALTER, QUINCY FALLS WI 53999", "", ""},
      {"W9Q0R", true, "MAXIMILIANA, AVERYVERYVERYLONGCIT WI 539981", "", ""},
      {"Q1ABC", true, "SPRINGVALE QX 00001", "", ""},
      {"W9Q0X", true, "WANDA, QUAIL CREEK IL 62999", "", "K9Q0X"},
      {"K9Q0X", false, "", "W9Q0X", ""},
      {"N0NE", false, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto facts = web::LookUpCallbook(book.get(), c.call);
    EXPECT_EQ(facts.listed, c.listed) << c.call;
    EXPECT_EQ(facts.line, c.line) << c.call;
    EXPECT_EQ(facts.newerCall, c.newer) << c.call;
    EXPECT_EQ(facts.olderCall, c.older) << c.call;
  }
  // A null callbook is allowed and gives empty facts, the same as for a callsign that is not in
  // the book.
  const auto none = web::LookUpCallbook(nullptr, "W9Q0Q");
  EXPECT_FALSE(none.listed);
  EXPECT_TRUE(none.line.empty() && none.newerCall.empty() && none.olderCall.empty());
}

}  // namespace
