// Reading R: lines: the date after "R:", then the first word that holds an
// "@", in its "27268@BBS.ADDR" or "@:BBS.ADDR" form.
#include "server/route_line.h"

#include "platform/ascii.h"
#include "wp/dates.h"
#include "wp/text.h"

namespace merge {
namespace {

using platform::IsDigit;
using platform::IsLetterOrDigit;

constexpr size_t kMaxAddress = 60;

}  // namespace

// Accepts "N0CALL.#KS.USA.NOAM": a first part of 1 to 6 letters and digits with at least one
// digit, then one or more parts, each of which may begin with "#".
bool IsHierAddress(std::string_view address) {
  if (address.size() > kMaxAddress) return false;
  const size_t dot = address.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 6) return false;
  bool digit = false;
  for (size_t i = 0; i < dot; ++i) {
    if (!IsLetterOrDigit(address[i])) return false;
    digit |= IsDigit(address[i]);
  }
  if (!digit) return false;
  size_t partStart = dot + 1;
  // The loop runs one step past the last character, so that the end closes the last part as a dot
  // would. "N0CALL." and "N0CALL.#" both fail there.
  for (size_t i = partStart; i <= address.size(); ++i) {
    if (i == address.size() || address[i] == '.') {
      if (i == partStart || (i == partStart + 1 && address[partStart] == '#')) return false;
      partStart = i + 1;
    } else if (!IsLetterOrDigit(address[i]) && !(address[i] == '#' && i == partStart)) {
      return false;
    }
  }
  return true;
}

bool IsRouteLine(std::string_view line) { return line.starts_with("R:"); }

std::optional<RouteMark> ParseRouteLine(std::string_view line) {
  if (!IsRouteLine(line)) return std::nullopt;
  const std::string text = common::Upper(common::TrimControlRight(line.substr(2)));
  RouteMark mark;
  // "R:930512/1234z @:N0CALL.#KS.USA.NOAM" gives the date 930512, passes over "/1234Z", and splits
  // the address into `bbs` "N0CALL" and `routing` ".#KS.USA.NOAM", which keeps its dot.
  mark.date = text.substr(0, 6);
  if (!common::IsCalendarDate(mark.date)) return std::nullopt;
  size_t at = 6;
  while (at < text.size()) {
    at = text.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    const size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = std::string_view(text).substr(at, end - at);
    at = end;
    const size_t sign = word.find('@');
    if (sign == std::string_view::npos) continue;
    word.remove_prefix(sign + 1);
    if (word.starts_with(":")) word.remove_prefix(1);
    // "@ :ADDR" and "@: ADDR": the address as the next word.
    if (word.empty() && at < text.size()) {
      const size_t next = text.find_first_not_of(' ', at);
      if (next == std::string::npos) return std::nullopt;
      const size_t nextEnd = std::min(text.find(' ', next), text.size());
      word = std::string_view(text).substr(next, nextEnd - next);
      if (word.starts_with(":")) word.remove_prefix(1);
    }
    // The first word with an "@" decides: when its address is malformed the whole line is refused,
    // and no later word is tried.
    if (!IsHierAddress(word)) return std::nullopt;
    const size_t dot = word.find('.');
    mark.bbs = std::string(word.substr(0, dot));
    mark.routing = std::string(word.substr(dot));
    return mark;
  }
  return std::nullopt;
}

// Counting stops at the first other line, so an R: line further down, as in quoted text, is not
// part of the header.
size_t RouteHeaderLength(const std::vector<std::string>& body) {
  size_t n = 0;
  while (n < body.size() && IsRouteLine(body[n])) ++n;
  return n;
}

}  // namespace merge
