// The line model: the reading rule for whole files and the span rule for one record.
#include "common/lines.h"

namespace common {
namespace {

// The first CR or LF at or after `from`; npos when there is none. A plain loop:
// lines are short, and a search for either of two bytes costs more.
size_t FindLineEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return std::string_view::npos;
}

// The line that starts at `start`. `crText`: the text holds a CR.
LineSpan LineFrom(std::string_view text, size_t start, bool crText, LineRule rule) {
  if (!crText) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return {start, text.size(), text.size()};
    return {start, lf, lf + 1};
  }
  for (size_t at = start;; ++at) {
    at = FindLineEnd(text, at);
    if (at == std::string_view::npos) return {start, text.size(), text.size()};
    if (text[at] == '\r') {
      const bool pair = at + 1 < text.size() && text[at + 1] == '\n';
      return {start, at, at + (pair ? 2 : 1)};
    }
    // A bare LF: part of the line, unless an incoming entry starts behind it.
    if (rule == LineRule::MergeInput) {
      const std::string_view rest = text.substr(at + 1);
      if (rest.starts_with("C~") || rest.starts_with("On ")) return {start, at, at + 1};
    }
  }
}

}  // namespace

std::vector<LineSpan> SplitLineSpans(std::string_view text, LineRule rule) {
  std::vector<LineSpan> lines;
  const bool crText = text.find('\r') != std::string_view::npos;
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
  const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return {at, end, end + (pair ? 2 : 1)};
}

void CutTextIn(std::string& text, size_t from, size_t resume) {
  const bool crText = text.find('\r') != std::string::npos;
  text.erase(from, resume - from);
  // A lone CR now right before an LF would pair with it: the CR gets an LF of
  // its own, so that the LF stays a character of the next line.
  if (from > 0 && from < text.size() && text[from - 1] == '\r' && text[from] == '\n') text.insert(from, 1, '\n');
  // A text that lost its last CR would read its stray LFs as line ends: its
  // last line is ended with CR LF, which keeps them characters of their lines.
  if (crText && text.find('\r') == std::string::npos && text.find('\n') != std::string::npos) text += "\r\n";
}

std::string CutText(std::string_view text, size_t from, size_t resume) {
  std::string out(text);
  CutTextIn(out, from, resume);
  return out;
}

void CutRecordIn(std::string& text, size_t at) {
  const LineSpan line = RecordSpan(text, at);
  const bool crText = text.find('\r') != std::string::npos;
  // The record starts its line when nothing, or a line end, stands in front:
  // a CR, or an LF that ends lines (after a CR, or in a text without CR).
  const bool alone = at == 0 || text[at - 1] == '\r' ||
                     (text[at - 1] == '\n' && (!crText || (at >= 2 && text[at - 2] == '\r')));
  // Text in front keeps the line end, so that it does not join the next line.
  CutTextIn(text, at, alone ? line.next : line.end);
}

std::string CutRecord(std::string_view text, size_t at) {
  std::string out(text);
  CutRecordIn(out, at);
  return out;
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
  // The last line is open unless it ends at a CR, or at an LF that ends lines:
  // one after a CR, or any LF of a text without CR. A stray LF at the end is a
  // character of the last line, so the new line must not follow it directly.
  bool open = !text.empty() && text.back() != '\r';
  if (open && text.back() == '\n')
    open = text.find('\r') != std::string::npos && !(text.size() >= 2 && text[text.size() - 2] == '\r');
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
  const bool cr = text.find('\r') != std::string::npos;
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

// The end of the last whole line of `text` that can be cut off without
// changing how the lines split: after an LF in a text without CR, after a CR
// whose next byte is known (with that byte when it is the LF of the pair).
size_t WholeLinesEnd(std::string_view text, bool crText) {
  if (!crText) {
    const size_t lf = text.rfind('\n');
    return lf == std::string_view::npos ? 0 : lf + 1;
  }
  if (text.size() < 2) return 0;
  const size_t cr = text.rfind('\r', text.size() - 2);
  if (cr == std::string_view::npos) return 0;
  return cr + 1 + (text[cr + 1] == '\n' ? 1 : 0);
}

}  // namespace

void ForEachLineInPieces(const std::function<std::string(uint64_t at, size_t count)>& read, LineRule rule,
                         const std::function<bool(std::string_view line)>& take) {
  // The reading rule depends on whether the file holds a CR anywhere.
  bool crText = false;
  for (uint64_t at = 0; !crText; at += kLinePiece) {
    const std::string piece = read(at, kLinePiece);
    crText = piece.find('\r') != std::string::npos;
    if (piece.size() < kLinePiece) break;
  }
  std::string pending;
  for (uint64_t at = 0;; at += kLinePiece) {
    const std::string piece = read(at, kLinePiece);
    pending += piece;
    const bool last = piece.size() < kLinePiece;
    const size_t cut = last ? pending.size() : WholeLinesEnd(pending, crText);
    const std::string_view whole = std::string_view(pending).substr(0, cut);
    for (const LineSpan& span : SplitLineSpans(whole, rule))
      if (!take(whole.substr(span.start, span.end - span.start))) return;
    pending.erase(0, cut);
    if (last) break;
  }
}

}  // namespace common
