// The BBS message files: the S-line's parts, the reader's split of a file
// into messages, and the R: lines with the routes they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lines.h"
#include "merge/bbs_message.h"
#include "merge/route_line.h"

namespace {

using merge::ParseSLine;
using merge::SLine;

// Checks how BBS mail text is taken apart, using literal inputs with no files or console. The two
// table tests hand single lines to ParseSLine and ParseRouteLine, where an absent result means the
// line was refused. The reader test goes through Messages, which cuts a text into lines, gives
// them to a MessageReader in order and collects what the reader reports as finished. The reader
// carries state from line to line, so each kind of line end gets a new one.
struct SLineCase {
  const char* name;
  const char* line;
  std::optional<SLine> parts;  // type, to, at, from, bid
};

// Two refusals count as equal and a refusal never equals a parsed line. This test comes first
// because the second return dereferences both sides.
bool Same(const std::optional<SLine>& a, const std::optional<SLine>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->to == b->to && a->at == b->at && a->from == b->from && a->bid == b->bid;
}

TEST(SLine, Table) {
  // The parts are upper-cased and lose their marks: in "st wp@ww <q3bbs $abc" the BID becomes ABC,
  // without the dollar sign. A missing AT or BID gives an empty string, but a missing FROM refuses
  // the line.
  const SLineCase cases[] = {
      {"every part", "SP WP @ Q1BBS < Q4TOM $Q4TOM_1", SLine{'P', "WP", "Q1BBS", "Q4TOM", "Q4TOM_1"}},
      {"no AT, no BID", "SP WP < Q8ANN", SLine{'P', "WP", "", "Q8ANN", ""}},
      {"bulletin with a hierarchical AT", "SB WP @ WW.NOAM < Q3BBS $B1", SLine{'B', "WP", "WW.NOAM", "Q3BBS", "B1"}},
      {"lower case, marks glued to their parts", "st wp@ww <q3bbs $abc",
       SLine{'T', "WP", "WW", "Q3BBS", "ABC"}},
      {"blanks in runs and a CR at the end", "SP  WP   <  Q8ANN \r", SLine{'P', "WP", "", "Q8ANN", ""}},
      {"unknown type", "SX WP < Q8ANN", std::nullopt},
      {"no FROM", "SP WP @ Q1BBS", std::nullopt},
      {"< without a callsign", "SP WP @ Q1BBS <", std::nullopt},
      {"FROM of seven characters", "SP WP < Q8ANNAB", std::nullopt},
      {"BID before FROM", "SP WP $X1 < Q8ANN", std::nullopt},
      {"a word left over", "SP WP < Q8ANN $X1 EXTRA", std::nullopt},
      {"a tilde", "SP WP < Q8~NN", std::nullopt},
      {"a control byte", "SP WP\x01 < Q8ANN", std::nullopt},
      {"BID of 41 characters", "SP WP < Q8ANN $12345678901234567890123456789012345678901", std::nullopt},
      {"only the type", "SP", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_TRUE(Same(ParseSLine(c.line), c.parts)) << c.name;
}

// The messages a text splits into, each as "S-line|title|body lines joined by |".
std::vector<std::string> Messages(const std::string& text, merge::MessageReader& reader) {
  std::vector<std::string> out;
  for (const std::string& line : common::SplitLines(text, common::LineRule::MergeInput)) {
    // Take returns true on the line that completes a message, and Finished is read at once, before
    // the next line goes in.
    if (!reader.Take(line)) continue;
    const auto& m = reader.Finished();
    std::string joined = m.sLineText + "|" + m.title;
    for (const auto& b : m.body) joined += "|" + b;
    out.push_back(joined + (m.header ? "" : " (bad S-line)"));
  }
  // A message still open at the end of the text is not in the result. It stays in the caller's
  // reader, which is why the reader is passed by reference.
  return out;
}

TEST(MessageReader, SplitsAFileIntoMessagesWhateverItsLineEnds) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string text;
    for (const char* line : {"", "junk before", "SP WP < Q8ANN", "title", "Q1ABC QTH?", "SP X < Y", "/EX",
                             "SB ALL < Q5ZED", "/ex", "S bad", "t", "body", "/EX  ", "SP WP < Q3LIZ", "QTH?",
                             "Q1ZEE QTH?"})
      text += std::string(line) + end;
    merge::MessageReader reader;
    // "SP X < Y" stays body text because a message is already open. "/ex" stands where the second
    // title would be, so that message has an empty title and no body.
    EXPECT_EQ(Messages(text, reader), (std::vector<std::string>{"SP WP < Q8ANN|title|Q1ABC QTH?|SP X < Y",
                                                                "SB ALL < Q5ZED|", "S bad|t|body (bad S-line)"}))
        << "line end " << (end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    // Two lines precede the first S-line, but the empty one is not counted as stray.
    EXPECT_EQ(reader.strayLines(), 1);
    EXPECT_TRUE(reader.InMessage()) << "the last message has no /EX";
    reader.DropOpenMessage();
    EXPECT_FALSE(reader.InMessage());
  }
}

struct RouteCase {
  const char* name;
  const char* line;
  // A null address marks a line that must be refused; its date is then null and never read.
  const char* address;  // nullptr: no route
  const char* date;
};

TEST(RouteLine, Table) {
  const RouteCase cases[] = {
      {"number@address form", "R:931012/1107 27268@N0KN.#NEKS.KS.USA.NOAM BPQ6.0.14", "N0KN.#NEKS.KS.USA.NOAM",
       "931012"},
      {"@: form with place and number", "R:870406/0038 @:W6PW.#NCA.CA.USA.NOAM [Oakland] #:2992 Z:94601",
       "W6PW.#NCA.CA.USA.NOAM", "870406"},
      {"time with Z, lower case", "R:261221/1100z 4410@q9bbs.#ny.usa.noam", "Q9BBS.#NY.USA.NOAM", "261221"},
      {"@: with the address as the next word", "R:261221/1100 @: Q9BBS.#NY.USA.NOAM", "Q9BBS.#NY.USA.NOAM",
       "261221"},
      {"address without a dot", "R:931012/1107 27268@N0KN", nullptr, nullptr},
      {"no real date", "R:931312/1107 27268@N0KN.#NEKS.KS.USA.NOAM", nullptr, nullptr},
      {"29 February of a year that has none", "R:250229/1107 1@N0KN.#KS.USA", nullptr, nullptr},
      {"BBS callsign without a digit", "R:931012/1107 1@NOKN.#KS.USA", nullptr, nullptr},
      {"empty part", "R:931012/1107 1@N0KN..KS.USA", nullptr, nullptr},
      {"a part that is only #", "R:931012/1107 1@N0KN.#.USA", nullptr, nullptr},
      {"a control byte in the address", "R:931012/1107 1@N0KN.#K\x01S.USA", nullptr, nullptr},
      {"no @ at all", "R:931012/1107 N0KN.#KS.USA", nullptr, nullptr},
      {"not an R: line", "r:931012/1107 1@N0KN.#KS.USA", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto mark = merge::ParseRouteLine(c.line);
    // This must be an ASSERT: if a route came back for a row with a null address, the comparisons
    // below would use the null pointer.
    ASSERT_EQ(mark.has_value(), c.address != nullptr) << c.name;
    if (!mark) continue;
    EXPECT_EQ(mark->Address(), c.address) << c.name;
    // The routing part keeps its leading dot. With substr an empty routing fails the comparison
    // instead of being indexed.
    EXPECT_EQ(mark->routing.substr(0, 1), ".") << c.name;
    EXPECT_EQ(mark->date, c.date) << c.name;
  }
}

TEST(RouteLine, TheHeaderIsTheRunOfRLinesAtTheTop) {
  // The count stops at "text", so the later "R:3" is left out and the result is 2.
  EXPECT_EQ(merge::RouteHeaderLength({"R:1", "R:2", "text", "R:3"}), 2u);
  EXPECT_EQ(merge::RouteHeaderLength({"text", "R:1"}), 0u);
  EXPECT_EQ(merge::RouteHeaderLength({}), 0u);
}

}  // namespace
