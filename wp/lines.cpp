// The line model: the reading rule for whole files and the span rule for one record.
#include "wp/lines.h"

#include <algorithm>
#include <cstring>

namespace common {
namespace {

// The first CR or LF at or after `from`; npos when there is none. Window by
// window, the CR is searched first and the LF only in front of it, each a
// search for one byte; the window keeps a far CR from making it cost more
// than a plain loop.
size_t FindLineEnd(std::string_view text, size_t from) {
  constexpr size_t kWindow = 256;
  for (size_t at = from; at < text.size(); at += kWindow) {
    const char* const begin = text.data() + at;
    const size_t length = std::min(kWindow, text.size() - at);
    const char* const cr = static_cast<const char*>(std::memchr(begin, '\r', length));
    const size_t before = cr ? static_cast<size_t>(cr - begin) : length;
    if (const char* const lf = static_cast<const char*>(std::memchr(begin, '\n', before)))
      return at + static_cast<size_t>(lf - begin);
    if (cr) return at + before;
  }
  return std::string_view::npos;
}

// The span of a line from `start` whose line end stands at `at`, a CR or an
// LF: an LF right after a CR belongs to the line end.
LineSpan EndingAt(std::string_view text, size_t start, size_t at) {
  const bool pair = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
  return {start, at, at + (pair ? 2 : 1)};
}

// The line that starts at `start`. `crText`: the text holds a CR.
LineSpan LineFrom(std::string_view text, size_t start, bool crText, LineRule rule) {
  for (size_t at = start;; ++at) {
    at = crText ? FindLineEnd(text, at) : text.find('\n', at);
    if (at == std::string_view::npos) return {start, text.size(), text.size()};
    if (text[at] == '\r' || LfEndsLine(text, at, crText)) return EndingAt(text, start, at);
    // A bare LF: part of the line, unless an incoming entry starts behind it.
    if (rule == LineRule::MergeInput) {
      const std::string_view rest = text.substr(at + 1);
      if (rest.starts_with("C~") || rest.starts_with("On ")) return {start, at, at + 1};
    }
  }
}

// True when a line ends right before `at`: after a CR, or after an LF that ends lines.
bool LineEndBefore(std::string_view text, size_t at, bool crText) {
  if (at == 0) return false;
  return text[at - 1] == '\r' || (text[at - 1] == '\n' && LfEndsLine(text, at - 1, crText));
}

}  // namespace

bool HoldsCr(std::string_view text) { return text.find('\r') != std::string_view::npos; }

bool LfEndsLine(std::string_view text, size_t lf, bool crText) { return !crText || (lf > 0 && text[lf - 1] == '\r'); }

size_t WholeLinesEnd(std::string_view text, bool crText) {
  if (!crText) {
    const size_t lf = text.rfind('\n');
    return lf == std::string_view::npos ? 0 : lf + 1;
  }
  // After the last CR whose next byte is known, with that byte when it is the LF of the pair.
  if (text.size() < 2) return 0;
  const size_t cr = text.rfind('\r', text.size() - 2);
  return cr == std::string_view::npos ? 0 : EndingAt(text, 0, cr).next;
}

std::vector<LineSpan> SplitLineSpans(std::string_view text, LineRule rule) {
  return SplitLineSpans(text, rule, HoldsCr(text));
}

std::vector<LineSpan> SplitLineSpans(std::string_view text, LineRule rule, bool crText) {
  std::vector<LineSpan> lines;
  for (size_t start = 0; start < text.size();) {
    const LineSpan line = LineFrom(text, start, crText, rule);
    lines.push_back(line);
    start = line.next;
  }
  return lines;
}

std::vector<std::string> SplitLines(std::string_view text, LineRule rule) {
  std::vector<std::string> lines;
  for (const LineSpan& line : SplitLineSpans(text, rule))
    lines.emplace_back(text.substr(line.start, line.end - line.start));
  return lines;
}

LineSpan RecordSpan(std::string_view text, size_t at) {
  const size_t end = FindLineEnd(text, at);
  if (end == std::string_view::npos) return {at, text.size(), text.size()};
  // A stray LF that is the last character of its line by the reading rule
  // ends the record together with the CR (LF) that ends the line: nothing
  // follows it on that line, so nothing is left as an empty line of its own.
  if (text[end] == '\n' && end + 1 < text.size() && text[end + 1] == '\r') {
    const LineSpan cr = EndingAt(text, at, end + 1);
    return {at, end, cr.next};
  }
  return EndingAt(text, at, end);
}

void CutTextIn(std::string& text, size_t from, size_t resume) {
  const bool crText = HoldsCr(text);
  text.erase(from, resume - from);
  // A lone CR now right before an LF would pair with it: the CR gets an LF of
  // its own, so that the LF stays a character of the next line.
  if (from > 0 && from < text.size() && text[from - 1] == '\r' && text[from] == '\n') text.insert(from, 1, '\n');
  // A text that lost its last CR would read its stray LFs as line ends: its
  // last line is ended with CR LF, which keeps them characters of their lines.
  if (crText && !HoldsCr(text) && text.find('\n') != std::string::npos) text += "\r\n";
}

void CutRecordIn(std::string& text, size_t at) {
  const LineSpan line = RecordSpan(text, at);
  // The record starts its line when nothing, or a line end, stands in front.
  const bool alone = at == 0 || LineEndBefore(text, at, HoldsCr(text));
  // Text in front keeps the line end, so that it does not join the next line.
  CutTextIn(text, at, alone ? line.next : line.end);
}

void ReplaceRecordIn(std::string& text, size_t at, std::string_view line) {
  const LineSpan old = RecordSpan(text, at);
  text.replace(at, old.next - at, line);
}

std::string ReplaceRecord(std::string_view text, size_t at, std::string_view line) {
  std::string out;
  out.reserve(text.size() + line.size());
  out.append(text);
  ReplaceRecordIn(out, at, line);
  return out;
}

void AppendLineTo(std::string& text, std::string_view line) {
  // The last line is open unless a line end closes the text. A stray LF at the
  // end is a character of the last line, so the new line must not follow it directly.
  const bool open = !text.empty() && !LineEndBefore(text, text.size(), HoldsCr(text));
  if (open) text += "\r\n";
  text.append(line);
}

std::string AppendLine(std::string_view text, std::string_view line) {
  std::string out;
  out.reserve(text.size() + line.size() + 2);
  out.append(text);
  AppendLineTo(out, line);
  return out;
}

std::string WithCrLfLineEnds(std::string_view text) {
  std::string out(text);
  MakeCrLfLineEnds(out);
  return out;
}

bool MakeCrLfLineEnds(std::string& text) {
  const bool cr = HoldsCr(text);
  const bool lf = text.find('\n') != std::string::npos;
  if (cr == lf) return false;  // CR LF, or no line end at all
  const char end = cr ? '\r' : '\n';
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == end) out += "\r\n";
    else out += c;
  }
  text = std::move(out);
  return true;
}

namespace {

constexpr size_t kLinePiece = 65536;

}  // namespace

void ForEachLineInPieces(const std::function<std::string(uint64_t at, size_t count)>& read, LineRule rule,
                         const std::function<bool(std::string_view line)>& take) {
  // The reading rule depends on whether the file holds a CR anywhere. The
  // first piece, where a CR is nearly always found, is kept for the lines.
  bool crText = false;
  std::string first;
  for (uint64_t at = 0; !crText; at += kLinePiece) {
    std::string piece = read(at, kLinePiece);
    crText = HoldsCr(piece);
    const bool end = piece.size() < kLinePiece;
    if (at == 0) first = std::move(piece);
    if (end) break;
  }
  std::string pending;
  for (uint64_t at = 0;; at += kLinePiece) {
    const std::string piece = at == 0 ? std::move(first) : read(at, kLinePiece);
    pending += piece;
    const bool last = piece.size() < kLinePiece;
    const size_t cut = last ? pending.size() : WholeLinesEnd(pending, crText);
    const std::string_view whole = std::string_view(pending).substr(0, cut);
    for (const LineSpan& span : SplitLineSpans(whole, rule, crText))
      if (!take(whole.substr(span.start, span.end - span.start))) return;
    pending.erase(0, cut);
    if (last) break;
  }
}

}  // namespace common
