// The line model: the reading rule for whole files, the record rule for one
// record's line, and the cut, replace and append built on it, over one table
// of file layouts.
#include "wp/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using common::LineRule;

TEST(Lines, ReadingRuleSplitsEveryLayout) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> stored;  // the lines of a stored file
    std::vector<std::string> merge;   // the lines of an incoming file
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
      {"LF only", "a\nb\n", {"a", "b"}, {"a", "b"}},
      {"CR only", "a\rb\r", {"a", "b"}, {"a", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}, {"a", "b"}},
      {"lone CR inside CR LF", "a\rb\r\n", {"a", "b"}, {"a", "b"}},
      {"stray LF stays in its line", "a\nx\r\nb\r\n", {"a\nx", "b"}, {"a\nx", "b"}},
      {"bare LF before C~ ends an incoming line", "C~A\nC~B\r\n", {"C~A\nC~B"}, {"C~A", "C~B"}},
      {"bare LF before an update line", "C~A\nOn 2\r\n", {"C~A\nOn 2"}, {"C~A", "On 2"}},
      {"bare LF before other text", "C~A\nOnce\r\n", {"C~A\nOnce"}, {"C~A\nOnce"}},
      {"^Z at the end is a line", "a\r\n\x1a", {"a", "\x1a"}, {"a", "\x1a"}},
      {"empty lines count", "\r\n\r\na\r\n", {"", "", "a"}, {"", "", "a"}},
      {"CR CR LF gives an empty line", "a\r\r\n", {"a", ""}, {"a", ""}},
      {"empty text", "", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::SplitLines(c.text), c.stored) << c.name;
    EXPECT_EQ(common::SplitLines(c.text, LineRule::MergeInput), c.merge) << c.name;
  }
}

// The lines of a text read in pieces of `size` bytes, as the merge reads its
// input: the whole lines of what is pending are split, the rest waits.
std::vector<std::string> SplitInPieces(std::string_view text, size_t size, LineRule rule) {
  const bool crText = common::HoldsCr(text);
  std::vector<std::string> lines;
  std::string pending;
  for (size_t at = 0;; at += size) {
    const std::string_view piece = text.substr(std::min(at, text.size()), size);
    pending += piece;
    const bool last = piece.size() < size;
    const size_t cut = last ? pending.size() : common::WholeLinesEnd(pending, crText);
    const std::string_view whole = std::string_view(pending).substr(0, cut);
    for (const common::LineSpan& span : common::SplitLineSpans(whole, rule, crText))
      lines.emplace_back(whole.substr(span.start, span.end - span.start));
    pending.erase(0, cut);
    if (last) return lines;
  }
}

TEST(Lines, ReadInPiecesSplitsAsTheWholeText) {
  const std::string texts[] = {
      "a\r\nb\r\nc",
      "a\nb\nc\n",
      "a\rb\rc",
      "C~A\r\nC~B x\ny\nC~C\nz",  // the pieces after the last CR hold stray LFs only
      "C~A\nC~B\r\nOn 1\nC~C\r\r\n",
      "\r\n\r\na\r\n\nb",
  };
  for (const std::string& text : texts) {
    for (size_t size = 1; size <= text.size() + 1; ++size) {
      for (const LineRule rule : {LineRule::Stored, LineRule::MergeInput}) {
        EXPECT_EQ(SplitInPieces(text, size, rule), common::SplitLines(text, rule))
            << testing::PrintToString(text) << " in pieces of " << size;
      }
    }
  }
}

TEST(Lines, RecordRuleCutsReplacesAndAppends) {
  struct Case {
    const char* name;
    std::string text;
    std::string cut;       // the text without the record "C~K1 x"
    std::string replaced;  // the record replaced by "C~K1 y\r\n"
  } cases[] = {
      {"CR LF", "C~K1 x\r\nC~K2 z\r\n", "C~K2 z\r\n", "C~K1 y\r\nC~K2 z\r\n"},
      {"last line without line end", "C~K2 z\r\nC~K1 x", "C~K2 z\r\n", "C~K2 z\r\nC~K1 y\r\n"},
      {"lone CR: the next line stays", "C~K1 x\rC~K2 z\r\n", "C~K2 z\r\n", "C~K1 y\r\nC~K2 z\r\n"},
      {"stray LF: the text behind it stays", "C~K1 x\nC~K2 z\r\n", "C~K2 z\r\n", "C~K1 y\r\nC~K2 z\r\n"},
      {"text in front stays a line of its own", "XX C~K1 x\r\nC~K2 z\r\n", "XX \r\nC~K2 z\r\n",
       "XX C~K1 y\r\nC~K2 z\r\n"},
      {"^Z after the record", "C~K1 x\r\n\x1a", "\x1a", "C~K1 y\r\n\x1a"},
      {"text in front ends with a stray LF", "XX\nC~K1 x\r\nC~K2 z\r\n", "XX\n\r\nC~K2 z\r\n",
       "XX\nC~K1 y\r\nC~K2 z\r\n"},
      {"lone CR in front, stray LF behind", "C~K2 z\rC~K1 x\r\n\nC~K3\r\n", "C~K2 z\r\n\nC~K3\r\n",
       "C~K2 z\rC~K1 y\r\n\nC~K3\r\n"},
      {"the last CR goes, a stray LF stays", "C~K1 x\r\nC~K2 a\nb", "C~K2 a\nb\r\n", "C~K1 y\r\nC~K2 a\nb"},
      {"a stray LF last on its line leaves no empty line", "C~K1 x\n\r\nC~K2 z\r\n", "C~K2 z\r\n",
       "C~K1 y\r\nC~K2 z\r\n"},
      {"a stray LF last on its line, a lone CR in front", "C~K2 z\rC~K1 x\n\r\nC~K3\r\n", "C~K2 z\rC~K3\r\n",
       "C~K2 z\rC~K1 y\r\nC~K3\r\n"},
      {"a stray LF last before a lone CR", "C~K2 z\rC~K1 x\n\rC~K3\r", "C~K2 z\rC~K3\r", "C~K2 z\rC~K1 y\r\nC~K3\r"},
  };
  for (const auto& c : cases) {
    const size_t at = c.text.find("C~K1 ");
    std::string cut = c.text;
    common::CutRecordIn(cut, at);
    EXPECT_EQ(cut, c.cut) << c.name;
    EXPECT_EQ(common::ReplaceRecord(c.text, at, "C~K1 y\r\n"), c.replaced) << c.name;
  }
  EXPECT_EQ(common::AppendLine("C~K2 z", "C~K1 y\r\n"), "C~K2 z\r\nC~K1 y\r\n");
  EXPECT_EQ(common::AppendLine("C~K2 z\r", "C~K1 y\r\n"), "C~K2 z\rC~K1 y\r\n");
  EXPECT_EQ(common::AppendLine("", "C~K1 y\r\n"), "C~K1 y\r\n");
  EXPECT_EQ(common::AppendLine("C~K2 z\n", "C~K1 y\r\n"), "C~K2 z\nC~K1 y\r\n");  // LF-only text
  // A stray LF that ends the text is a character of the last line.
  EXPECT_EQ(common::AppendLine("C~K2 z\r\nx\n", "C~K1 y\r\n"), "C~K2 z\r\nx\n\r\nC~K1 y\r\n");
  // The same after a lone CR: the append then a replace of that last line adds no empty line.
  const std::string appended = common::AppendLine("C~K2 z\rC~K1 x\n", "C~K3\r\n");
  EXPECT_EQ(appended, "C~K2 z\rC~K1 x\n\r\nC~K3\r\n");
  EXPECT_EQ(common::ReplaceRecord(appended, appended.find("C~K1"), "C~K1 y\r\n"), "C~K2 z\rC~K1 y\r\nC~K3\r\n");
}

TEST(Lines, CrLfLineEndsOnlyForSingleKindFiles) {
  EXPECT_EQ(common::WithCrLfLineEnds("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(common::WithCrLfLineEnds("a\rb"), "a\r\nb");
  EXPECT_EQ(common::WithCrLfLineEnds("a\nx\r\nb"), "a\nx\r\nb");  // mixed: as it is
  EXPECT_EQ(common::WithCrLfLineEnds("ab"), "ab");
}

}  // namespace

namespace {

// Every line end at and around the piece boundaries of a reading in pieces,
// and a CR that appears only in a later piece: the lines are those of the whole text.
TEST(Lines, ReadingInPiecesSplitsAsTheWholeText) {
  constexpr size_t kPiece = 65536;
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases;
  for (const char* end : {"\r\n", "\n", "\r"}) {
    for (size_t shift = 0; shift < 4; ++shift) {
      std::string text(kPiece - 2 + shift, 'x');
      text += std::string(end) + "C~A" + end + "On 1" + end + std::string(kPiece, 'y') + end + "last";
      cases.push_back({end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR", text});
    }
  }
  std::string lateCr(kPiece + 10, 'a');
  lateCr[5] = '\n';  // a stray LF, since the file holds a CR later on
  lateCr += "\r\nC~B\nOn 2\r\n";
  cases.push_back({"CR only in the second piece", lateCr});
  // The last piece holds no CR of its own; its stray LF stays in its line.
  cases.push_back({"last piece without a CR", std::string(kPiece - 3, 'a') + "\r\nb\nc"});
  cases.push_back({"empty", ""});
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    common::ForEachLineInPieces(
        [&](uint64_t at, size_t count) { return at >= c.text.size() ? std::string() : c.text.substr(at, count); },
        LineRule::MergeInput, [&](std::string_view line) {
          lines.emplace_back(line);
          return true;
        });
    EXPECT_EQ(lines, common::SplitLines(c.text, LineRule::MergeInput)) << c.name;
  }
  int taken = 0;
  common::ForEachLineInPieces([&](uint64_t at, size_t count) { return std::string("a\nb\nc\n").substr(at, count); },
                              LineRule::Stored, [&](std::string_view) { return ++taken < 2; });
  EXPECT_EQ(taken, 2) << "false from take stops the reading";
}

}  // namespace
