// The line model of every file the programs read or rewrite: how a file's text
// splits into lines, where one record's line ends, and how a record is cut out,
// replaced or appended without joining, losing or repeating a line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// One line of a text: its characters are [start, end), its line end [end, next).
struct LineSpan {
  size_t start = 0;
  size_t end = 0;
  size_t next = 0;
};

// Which files a split is for: stored files, or the merge's incoming files, in
// which a bare LF directly followed by "C~" or "On " also ends a line.
enum class LineRule { Stored, MergeInput };

// Splits a text into lines. A text without any CR ends its lines with LF. In
// every other text a line ends at a CR, an LF right after it belonging to the
// line end, and any other LF stays a character of its line. A last line
// without a line end counts; nothing follows the last line end.
std::vector<LineSpan> SplitLineSpans(std::string_view text, LineRule rule = LineRule::Stored);

// As SplitLineSpans, for a piece of a file that is read piece by piece:
// `crText` says whether the whole file holds a CR, which decides the rule.
std::vector<LineSpan> SplitLineSpans(std::string_view text, LineRule rule, bool crText);

// True when the text holds a CR: its lines then end at CR, else at LF.
bool HoldsCr(std::string_view text);

// True when the LF at `lf` ends a line by the reading rule: every LF of a text
// without CR (`crText` false), else only the LF right after a CR.
bool LfEndsLine(std::string_view text, size_t lf, bool crText);

// The end of the last whole line of `text`, a piece of a file read piece by
// piece, that can be cut off without changing how the lines split: after its
// last LF in a file without CR, after a CR whose next byte is known (with that
// byte when it is the LF of the pair) in every other file. 0 when there is none.
size_t WholeLinesEnd(std::string_view text, bool crText);

// Splits a file's lines as SplitLineSpans splits its whole text, while reading
// it piece by piece, so that memory does not grow with the file: `read(at,
// count)` gives up to `count` bytes from offset `at`, fewer only at the end of
// the file. `take` gets each line without its line end; false from it stops the
// reading. What `read` throws is thrown on.
void ForEachLineInPieces(const std::function<std::string(uint64_t at, size_t count)>& read, LineRule rule,
                         const std::function<bool(std::string_view line)>& take);

// The same lines as texts, without their line ends.
std::vector<std::string> SplitLines(std::string_view text, LineRule rule = LineRule::Stored);

// The line of the record whose "C~" stands at `at`: it ends at the first CR or
// LF after `at`, and an LF right after that CR belongs to its line end; so does
// the CR (and its LF) right after such an LF, which then had no text after it
// on its line. A record without a line end runs to the end of the text.
LineSpan RecordSpan(std::string_view text, size_t at);

// Cuts the bytes [from, resume) out of `text`, every other line reading as
// before: a lone CR left in front of a stray LF gets an LF of its own, and a
// text left without CR but with stray LFs gets CR LF after its last line.
void CutTextIn(std::string& text, size_t from, size_t resume);

// Cuts the record at `at` and its line end out of `text`. Text in front of the
// record on its line stays, as a line of its own. Every other line reads as
// before, as CutTextIn keeps them.
void CutRecordIn(std::string& text, size_t at);

// The text with the record at `at` and its line end replaced by `line`, which
// carries its own line end.
std::string ReplaceRecord(std::string_view text, size_t at, std::string_view line);
// The same replacement made in `text` itself.
void ReplaceRecordIn(std::string& text, size_t at, std::string_view line);

// The text with `line` appended on a line of its own: a last line without a
// line end by the reading rule (a stray LF at its end included) is ended with
// CR LF first.
std::string AppendLine(std::string_view text, std::string_view line);
// The same append made to `text` itself.
void AppendLineTo(std::string& text, std::string_view line);

// A text with every line end made CR LF when its lines end with LF alone or
// with CR alone; a text that holds both CR and LF is returned as it is, a
// stray LF staying in its line. A rewritten file so never mixes kinds.
std::string WithCrLfLineEnds(std::string_view text);
// The same made to `text` itself; true when it changed.
bool MakeCrLfLineEnds(std::string& text);

}  // namespace common
