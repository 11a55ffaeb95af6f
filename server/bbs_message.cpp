// Reading BBS message files: the S-line's parts and the message reader's
// loop over its three states.
#include "server/bbs_message.h"

#include "platform/ascii.h"
#include "server/route_line.h"
#include "wp/callsign.h"
#include "wp/text.h"

namespace merge {
namespace {

using platform::IsLetterOrDigit;

constexpr size_t kMaxAt = 40;
constexpr char kCtrlZ = 0x1A;
constexpr size_t kMaxBid = 40;

// The cast lets bytes from 0x80 up pass even where char is signed; without it they would compare
// as negative and be refused like control bytes.
bool Printable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F || c == '~') return false;
  return true;
}

using common::IsCallsign;

bool Address(std::string_view text) {
  if (text.empty() || text.size() > kMaxAt) return false;
  for (char c : text)
    if (!IsLetterOrDigit(c) && c != '.' && c != '#' && c != '-' && c != '_') return false;
  return true;
}

// The views point into `text`, which must outlive them. At the last word `find` gives npos, which
// `min` turns into the end of the text.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

bool OpensMessage(std::string_view line) { return !line.empty() && (line[0] == 'S' || line[0] == 's'); }

bool EndsMessage(std::string_view line) { return common::Upper(common::TrimControlRight(line)) == "/EX"; }

std::optional<SLine> ParseSLine(std::string_view line) {
  const std::string text = common::Upper(common::TrimControlRight(line));
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 && c != ' ') || c == 0x7F || c == '~') return std::nullopt;
  const auto words = Words(text);
  if (words.size() < 3 || words[0].size() != 2 || words[0][0] != 'S') return std::nullopt;
  SLine s;
  s.type = words[0][1];
  if (s.type != 'P' && s.type != 'B' && s.type != 'T') return std::nullopt;
  // The marks "@", "<" and "$" stand alone or in front of their part.
  enum class Part { To, At, From, Bid, Done };
  // `expect` moves forward only, so a part comes at most once and in order. AT may be skipped, but
  // "SP WP < N0CALL @ X" fails: after FROM nothing but a BID fits.
  Part expect = Part::To;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string_view w = words[i];
    // "@X" gives "X" at once; for "@ X" the index `i` steps on too, so that the loop does not meet
    // "X" again. A mark that ends the line gives an empty view.
    const auto value = [&](char mark) -> std::optional<std::string_view> {
      if (w[0] != mark) return std::nullopt;
      if (w.size() > 1) return w.substr(1);
      if (i + 1 >= words.size()) return std::string_view{};
      return words[++i];
    };
    if (expect == Part::To) {
      // "TO@AT" may stand as one word.
      const size_t mark = w.find('@');
      const std::string_view to = w.substr(0, mark);
      if (to.empty() || to.size() > 6 || !Printable(to) || to.find_first_of("<$") != std::string_view::npos)
        return std::nullopt;
      s.to = std::string(to);
      expect = Part::At;
      if (mark != std::string_view::npos) {
        if (!Address(w.substr(mark + 1))) return std::nullopt;
        s.at = std::string(w.substr(mark + 1));
        expect = Part::From;
      }
    } else if (const auto at = value('@'); at && expect == Part::At) {
      if (!Address(*at)) return std::nullopt;
      s.at = std::string(*at);
      expect = Part::From;
    } else if (const auto from = value('<'); from && (expect == Part::At || expect == Part::From)) {
      if (!IsCallsign(*from)) return std::nullopt;
      s.from = std::string(*from);
      expect = Part::Bid;
    } else if (const auto bid = value('$'); bid && expect == Part::Bid) {
      if (bid->empty() || bid->size() > kMaxBid || !Printable(*bid)) return std::nullopt;
      s.bid = std::string(*bid);
      expect = Part::Done;
    } else {
      return std::nullopt;
    }
  }
  // A line may end before its sender: "SP WP @ X" has words enough for the first test and still
  // gets here without FROM.
  if (s.from.empty()) return std::nullopt;
  return s;
}

bool MessageLines::Feed(std::string_view piece, uint64_t at,
                        const std::function<bool(std::string_view line, uint64_t end)>& take) {
  size_t from = 0;
  // With "ab\r" at offset 0 and "\ncd\n" at 3, the second call skips the LF and hands over "cd"
  // with 3 + 4 = 7. Without the flag that LF would give an extra empty line.
  if (afterCr_ && !piece.empty()) {
    afterCr_ = false;
    if (piece[0] == '\n') from = 1;
  }
  while (from < piece.size()) {
    const size_t end = piece.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
      partial_.append(piece.substr(from));
      cut_ = true;
      return true;
    }
    size_t next = end + 1;
    if (piece[end] == '\r') {
      if (next < piece.size()) {
        if (piece[next] == '\n') ++next;
      } else {
        afterCr_ = true;
      }
    }
    bool go = true;
    // A line whole within the piece is passed uncopied, a cut one from `partial_`, which is
    // cleared right after: `take` must copy what it keeps.
    if (partial_.empty()) {
      go = take(piece.substr(from, end - from), at + next);
    } else {
      partial_.append(piece.substr(from, end - from));
      go = take(partial_, at + next);
      partial_.clear();
    }
    cut_ = false;
    from = next;
    if (!go) return false;
  }
  return true;
}

bool MessageReader::Take(std::string_view line) {
  switch (state_) {
    case State::Between:
      while (!line.empty() && line[0] == kCtrlZ) line.remove_prefix(1);
      if (OpensMessage(line)) {
        open_ = BbsMessage{};
        open_.sLineText = std::string(line);
        // A malformed S-line opens a message too, without a header, so that its title and body are
        // consumed up to /EX and not tried as S-lines.
        open_.header = ParseSLine(line);
        state_ = State::Title;
      }
      return false;
    case State::Title:
      if (EndsMessage(line)) break;
      open_.title = std::string(line);
      state_ = State::Body;
      inRoutes_ = true;
      return false;
    case State::Body:
      if (EndsMessage(line)) break;
      inRoutes_ = inRoutes_ && IsRouteLine(line);
      // A header of more R: lines than any real path keeps its first lines and its bottom one.
      if (inRoutes_ && open_.body.size() >= kRouteLinesKept) {
        // Of 103 leading R: lines, `body` keeps 1 to 99 and 103, and `routeLinesOver` is 3. Once
        // another line has cleared `inRoutes_`, lines are appended without this limit.
        open_.body.back() = std::string(line);
        ++open_.routeLinesOver;
        return false;
      }
      open_.body.emplace_back(line);
      return false;
  }
  // The next message to end overwrites `finished_`, so its content must be used before then.
  // `open_` is reset because a move leaves its strings unspecified.
  finished_ = std::move(open_);
  open_ = BbsMessage{};
  state_ = State::Between;
  return true;
}

void MessageReader::DropOpenMessage() {
  open_ = BbsMessage{};
  state_ = State::Between;
}

}  // namespace merge
