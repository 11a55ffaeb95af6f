// Fuzz target: the line model. The split covers the text exactly and agrees
// with the reading rule written apart in the tests; a cut, replace or append
// of a record changes no other line; CR LF line ends change no line.
#include "fuzz_support.h"
#include "support/random_wp.h"
#include "wp/lines.h"

namespace {

using fuzzsupport::Shown;
using Lines = std::vector<std::string>;

void CheckSplit(std::string_view text, common::LineRule rule) {
  const auto spans = common::SplitLineSpans(text, rule);
  const auto mine = testsupport::ReadLineSpans(text, rule == common::LineRule::MergeInput);
  FUZZ_CHECK(spans.size() == mine.size(), "line count differs from the reading rule: " + Shown(text));
  size_t at = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    FUZZ_CHECK(s.start == at && s.start <= s.end && s.end <= s.next && s.next <= text.size(),
               "spans do not cover the text: " + Shown(text));
    FUZZ_CHECK(s.start == mine[i].start && s.end == mine[i].end && s.next == mine[i].next,
               "a span differs from the reading rule: " + Shown(text));
    const std::string_view end = text.substr(s.end, s.next - s.end);
    FUZZ_CHECK(end == "\r\n" || end == "\r" || end == "\n" || (end.empty() && s.next == text.size()),
               "a line end that is no line end: " + Shown(text));
    FUZZ_CHECK(text.substr(s.start, s.end - s.start).find('\r') == std::string_view::npos, "a CR inside a line");
    FUZZ_CHECK(s.next > s.start || s.next == text.size(), "an empty step");
    at = s.next;
  }
  FUZZ_CHECK(at == text.size(), "the split stops before the end: " + Shown(text));
}

// The lines a change of line `i` may leave where it stood: the text in front of
// the record, what followed the stray LF that ended the record (nothing when
// that LF is the last character of its line: the record takes the line end
// with it), or, for a cut with text in front, the two still on one line with
// that LF between them.
bool MiddleIsAllowed(const Lines& middle, const std::string& front, const std::optional<std::string>& rest,
                     const std::optional<std::string>& afterLf, const std::optional<std::string>& record) {
  Lines expected;
  if (record) expected.push_back(front + *record);
  else if (!front.empty()) expected.push_back(front);
  if (rest) expected.push_back(*rest);
  if (middle == expected) return true;
  return !record && afterLf && !front.empty() && middle == Lines{front + "\n" + *afterLf};
}

void CheckChange(const std::string& text, size_t at, const std::string& after,
                 const std::optional<std::string>& record, const char* what) {
  const auto spans = testsupport::ReadLineSpans(text);
  const Lines before = testsupport::ReadLines(text), now = testsupport::ReadLines(after);
  size_t i = 0;
  while (i < spans.size() && !(at >= spans[i].start && at < spans[i].next)) ++i;
  FUZZ_CHECK(i < spans.size(), "record outside every line");
  const std::string& line = before[i];
  const size_t p = at - spans[i].start;
  const std::string front = line.substr(0, p);
  std::optional<std::string> rest, afterLf;
  if (const size_t lf = line.find('\n', p); lf != std::string::npos) {
    afterLf = line.substr(lf + 1);
    if (lf + 1 < line.size()) rest = afterLf;
  }
  const size_t tail = before.size() - i - 1;
  const bool ok = now.size() >= i + tail && Lines(now.begin(), now.begin() + static_cast<long>(i)) ==
                                                Lines(before.begin(), before.begin() + static_cast<long>(i)) &&
                  Lines(now.end() - static_cast<long>(tail), now.end()) ==
                      Lines(before.end() - static_cast<long>(tail), before.end()) &&
                  MiddleIsAllowed(Lines(now.begin() + static_cast<long>(i), now.end() - static_cast<long>(tail)),
                                  front, rest, afterLf, record);
  FUZZ_CHECK(ok, std::string(what) + " changed another line: " + Shown(text) + " -> " + Shown(after));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  CheckSplit(raw, common::LineRule::Stored);
  CheckSplit(raw, common::LineRule::MergeInput);
  // The callers rewrite a file with CR LF line ends first; the lines stay.
  const std::string text = common::WithCrLfLineEnds(raw);
  FUZZ_CHECK(testsupport::ReadLines(text) == testsupport::ReadLines(raw), "CR LF line ends changed a line: " + Shown(raw));
  int records = 0;
  for (size_t at = text.find("C~"); at != std::string::npos && records < 8; at = text.find("C~", at + 1), ++records) {
    std::string cut = text;
    common::CutRecordIn(cut, at);
    CheckChange(text, at, cut, std::nullopt, "a cut");
    CheckChange(text, at, common::ReplaceRecord(text, at, "C~K1 NEW\r\n"), std::string("C~K1 NEW"), "a replace");
  }
  Lines appended = testsupport::ReadLines(text);
  appended.push_back("C~K1 NEW");
  FUZZ_CHECK(testsupport::ReadLines(common::AppendLine(text, "C~K1 NEW\r\n")) == appended,
             "an append changed a line: " + Shown(text));
  return 0;
}
