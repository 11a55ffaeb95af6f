// The BBS message files: the S-line's parts, the reader's split of a file
// into messages, and the R: lines with the routes they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/bbs_message.h"
#include "server/route_line.h"
#include "wp/lines.h"

namespace {

using merge::ParseSLine;
using merge::SLine;

// Feeds made-up message text to the parsers and compares what comes back with written-out values.
// One S-line goes through ParseSLine on its own, while whole files go line by line into a
// MessageReader: Take returns true at the line that completes a message, and Finished then gives
// that message. MessageLines does the step before, cutting raw pieces into lines and carrying its
// state from one Feed to the next. The R: lines at the top of a body are tested for how many are
// kept and for the address and date they give.
struct SLineCase {
  const char* name;
  const char* line;
  std::optional<SLine> parts;  // type, to, at, from, bid
};

// Two refusals count as equal, and a refusal never equals a parsed line. The dereferences after
// the first test are reached only when both sides hold a value.
bool Same(const std::optional<SLine>& a, const std::optional<SLine>& b) {
  if (!a || !b) return !a && !b;
  return a->type == b->type && a->to == b->to && a->at == b->at && a->from == b->from && a->bid == b->bid;
}

TEST(SLine, Table) {
  // Parts come back in upper case and without their marks: "st wp@ww <q3bbs $abc" gives T, WP, WW,
  // Q3BBS and ABC. A missing AT or BID is an empty text, but a missing FROM refuses the whole
  // line.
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
  // The reader belongs to the caller, so a message still open when the text runs out can be
  // examined after this returns.
  std::vector<std::string> out;
  for (const std::string& line : common::SplitLines(text, common::LineRule::MergeInput)) {
    if (!reader.Take(line)) continue;
    const auto& m = reader.Finished();
    std::string joined = m.sLineText + "|" + m.title;
    for (const auto& b : m.body) joined += "|" + b;
    // A message whose S-line does not parse is still delivered, with an empty header; the mark
    // makes that visible in the joined text.
    out.push_back(joined + (m.header ? "" : " (bad S-line)"));
  }
  return out;
}

TEST(MessageReader, SplitsAFileIntoMessagesWhateverItsLineEnds) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string text;
    // Lines ahead of the first S-line belong to no message. "SP X < Y" comes before the /EX and so
    // stays body text. The /ex right after an S-line closes a message with no title, and "S bad"
    // opens one although it does not parse. The final three lines have no /EX and stay open.
    for (const char* line : {"", "junk before", "SP WP < Q8ANN", "title", "Q1ABC QTH?", "SP X < Y", "/EX",
                             "SB ALL < Q5ZED", "/ex", "S bad", "t", "body", "/EX  ", "SP WP < Q3LIZ", "QTH?",
                             "Q1ZEE QTH?"})
      text += std::string(line) + end;
    merge::MessageReader reader;
    EXPECT_EQ(Messages(text, reader), (std::vector<std::string>{"SP WP < Q8ANN|title|Q1ABC QTH?|SP X < Y",
                                                                "SB ALL < Q5ZED|", "S bad|t|body (bad S-line)"}))
        << "line end " << (end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    // The open message is not among those returned above; dropping it must put the reader back
    // outside any message.
    EXPECT_TRUE(reader.InMessage()) << "the last message has no /EX";
    reader.DropOpenMessage();
    EXPECT_FALSE(reader.InMessage());
  }
}

// Each line ends by its own CR LF, LF or CR, however the bytes are cut into
// pieces: every cut of every text into two pieces gives the lines of the whole.
TEST(MessageLines, EachLineByItsOwnEndWhereverThePiecesAreCut) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // the lines ended; what follows the last end is not one yet
  } const cases[] = {
      {"CR LF", "SP WP < A\r\nt\r\n/EX\r\n", {"SP WP < A", "t", "/EX"}},
      {"LF alone", "SP WP < A\nt\n/EX\n", {"SP WP < A", "t", "/EX"}},
      {"CR alone", "SP WP < A\rt\r/EX\r", {"SP WP < A", "t", "/EX"}},
      {"mixed, a message of each", "SP A < B\r\nt\r\n/EX\r\nSP C < D\nt\n/EX\n",
       {"SP A < B", "t", "/EX", "SP C < D", "t", "/EX"}},
      {"empty lines kept", "a\r\n\r\n\n\rb\n", {"a", "", "", "", "b"}},
      {"a last line without its end is not one yet", "a\r\nb", {"a"}},
  };
  for (const Case& c : cases) {
    // Both bounds are included, so the first or the second piece is empty at the extremes. The
    // hard cut falls inside a CR LF: "a\r\nb" cut at 2 gives "a\r" and "\nb", and the LF must not
    // produce an empty second line.
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      merge::MessageLines lines;
      std::vector<std::string> got;
      std::vector<uint64_t> ends;
      // The line is copied because a string_view owns no bytes. With true returned for each line,
      // the rest of the piece must still be delivered.
      const auto take = [&](std::string_view line, uint64_t end) {
        got.emplace_back(line);
        ends.push_back(end);
        return true;
      };
      // The second argument is where the piece starts in the whole text, 0 and then cut, so the
      // ends reported from both pieces are on one scale and can be compared below.
      lines.Feed(std::string_view(c.text).substr(0, cut), 0, take);
      lines.Feed(std::string_view(c.text).substr(cut), cut, take);
      EXPECT_EQ(got, c.lines) << c.name << ", cut at " << cut;
      // Ends must rise strictly, even for empty lines, since each of those still uses up its own
      // line end.
      for (size_t i = 1; i < ends.size(); ++i) EXPECT_LT(ends[i - 1], ends[i]) << c.name << ", cut at " << cut;
      if (!ends.empty()) {
        EXPECT_LE(ends.back(), c.text.size()) << c.name;
      }
    }
  }
  // A Ctrl-Z stuck to an S-line is no part of it; a line left cut open says so.
  merge::MessageReader reader;
  for (const char* line : {"\x1a\x1aSP WP < Q8ANN $A", "t", "/EX"}) reader.Take(line);
  EXPECT_EQ(reader.Finished().sLineText, "SP WP < Q8ANN $A");
  ASSERT_TRUE(reader.Finished().header);
  EXPECT_EQ(reader.Finished().header->bid, "A");
  merge::MessageLines open;
  open.Feed("a\r", 0, [](std::string_view, uint64_t) { return true; });
  EXPECT_TRUE(open.AtLineStart()) << "a CR ends its line, an LF after it or not";
  // The LF at offset 2 completes the CR LF begun in the piece before, so only the b counts as an
  // open line.
  open.Feed("\nb", 2, [](std::string_view, uint64_t) { return true; });
  EXPECT_FALSE(open.AtLineStart());
}

// A header of more R: lines than any real path keeps its first ones and its
// bottom one, and counts the rest.
TEST(MessageReader, AFloodOfRLinesKeepsTheFirstOnesAndTheBottomOne) {
  merge::MessageReader reader;
  reader.Take("SP WP < Q8ANN");
  reader.Take("t");
  // The number before the @ is the loop index, which shows below exactly which of the 250 lines
  // survived.
  for (int i = 0; i < 250; ++i) reader.Take("R:261221/0900 " + std::to_string(i) + "@Q7BBS.#LDN.GBR.EU");
  reader.Take("Q1ABC QTH?");
  ASSERT_TRUE(reader.Take("/EX"));
  const merge::BbsMessage& m = reader.Finished();
  // One more than the limit, for the text line that follows the R: lines. Index limit - 2 holds
  // number 98, so the limit is 100: numbers 0 to 98 stay, 249 takes the last place, and 99 to 248
  // are the 150 counted as over.
  ASSERT_EQ(m.body.size(), merge::kRouteLinesKept + 1);
  EXPECT_EQ(m.body[0], "R:261221/0900 0@Q7BBS.#LDN.GBR.EU");
  EXPECT_EQ(m.body[merge::kRouteLinesKept - 2], "R:261221/0900 98@Q7BBS.#LDN.GBR.EU");
  EXPECT_EQ(m.body[merge::kRouteLinesKept - 1], "R:261221/0900 249@Q7BBS.#LDN.GBR.EU");
  EXPECT_EQ(m.body.back(), "Q1ABC QTH?");
  EXPECT_EQ(m.routeLinesOver, 150);
}

struct RouteCase {
  const char* name;
  const char* line;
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
    // ASSERT ends the table at the first mismatch, so the mark is not read when it is missing. The
    // skip below also keeps the null address and date of the refused lines out of the text
    // comparisons.
    ASSERT_EQ(mark.has_value(), c.address != nullptr) << c.name;
    if (!mark) continue;
    EXPECT_EQ(mark->Address(), c.address) << c.name;
    // The routing keeps its leading dot, as in ".#NEKS.KS.USA.NOAM" for the first case.
    EXPECT_EQ(mark->routing.substr(0, 1), ".") << c.name;
    EXPECT_EQ(mark->date, c.date) << c.name;
  }
}

TEST(RouteLine, TheHeaderIsTheRunOfRLinesAtTheTop) {
  // Only the start of the line counts here, since "R:1" is no full R: line. Counting stops at the
  // first other line, so the R:3 below the text is left out.
  EXPECT_EQ(merge::RouteHeaderLength({"R:1", "R:2", "text", "R:3"}), 2u);
  EXPECT_EQ(merge::RouteHeaderLength({"text", "R:1"}), 0u);
  EXPECT_EQ(merge::RouteHeaderLength({}), 0u);
}

}  // namespace
