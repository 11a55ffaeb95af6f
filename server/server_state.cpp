// The server's state files: their texts and how they are read back.
#include "server/server_state.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace merge {
namespace {

// Turns the server's small state files into values and back; the text functions only build
// content, and writing it is left to the caller. The journal is strict and throws on a line it
// cannot place, while the last number and the update date come back as nullopt instead.
// StationNumbers works in memory: the BIDs still in use must be noted before Next is asked, since
// it skips only those.
constexpr const char* kWorkMark = "~WORK ";
constexpr const char* kStagedMark = "~STAGED";
constexpr size_t kBidLength = 12;

// Digits alone are accepted, no sign or blank. The limit of 15 digits, leading zeros included,
// keeps `n` far from overflowing.
std::optional<int64_t> Number(std::string_view text, size_t digits = 15) {
  if (text.empty() || text.size() > digits) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A missing file and one without lines both give an empty string.
std::string FirstLine(const std::string& fileName) {
  if (!platform::files::Exists(fileName)) return {};
  const auto lines = common::SplitLines(platform::files::ReadAll(fileName));
  return lines.empty() ? std::string() : common::Trim(common::TrimControlRight(lines[0]));
}

// The cast lets bytes from 0x80 up pass; as signed chars they would be negative and count as
// control characters.
bool Printable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

void BidJournal::Load() {
  if (!platform::files::Exists(fileName_)) return;
  const std::string text = platform::files::ReadAll(fileName_);
  for (const std::string& raw : common::SplitLines(text)) {
    const std::string line = common::Trim(common::TrimControlRight(raw));
    if (line.empty()) continue;
    if (!Printable(line)) throw platform::RunError(platform::kInputPastEnd, fileName_);
    if (line == kStagedMark) {
      staged = true;
    } else if (line.starts_with(kWorkMark)) {
      // For "~WORK 2048 A B.WORK1" the offset is 2048 and the name "A B.WORK1": only the first
      // blank separates, so names may contain blanks.
      const std::string rest = line.substr(std::string_view(kWorkMark).size());
      const size_t blank = rest.find(' ');
      const auto offset = Number(rest.substr(0, blank));
      if (!offset || blank == std::string::npos || blank + 1 >= rest.size())
        throw platform::RunError(platform::kInputPastEnd, fileName_);
      work_[rest.substr(blank + 1)] = static_cast<uint64_t>(*offset);
    } else if (line[0] == '~') {
      // An unknown mark ends the load rather than being taken for a BID.
      throw platform::RunError(platform::kInputPastEnd, fileName_);
    } else {
      Add(line.substr(0, line.find(' ')));
    }
  }
}

// A BID already held keeps its old place, so it ages from when it was first added. The set entry
// goes before the deque entry because erase reads the BID from the deque's front.
void BidJournal::Add(const std::string& bid) {
  if (!bids_.insert(bid).second) return;
  order_.push_back(bid);
  if (order_.size() > kBidsKept) {
    bids_.erase(order_.front());
    order_.pop_front();
  }
}

uint64_t BidJournal::HandledUpTo(const std::string& workFile) const {
  const auto it = work_.find(workFile);
  return it == work_.end() ? 0 : it->second;
}

std::string BidJournal::Text() const {
  std::string text;
  text.reserve(order_.size() * 16 + work_.size() * 40 + 16);
  // Written oldest first so that Load, adding in file order, rebuilds the same order. A BID must
  // hold no blank and not start with "~" to read back unchanged.
  for (const std::string& bid : order_) text.append(bid).append("\r\n");
  for (const auto& [name, offset] : work_) text += kWorkMark + std::to_string(offset) + " " + name + "\r\n";
  if (staged) text += std::string(kStagedMark) + "\r\n";
  return text;
}

std::optional<int64_t> ReadLastNumber(const std::string& databaseDir) { return Number(FirstLine(databaseDir + kSeqFileName)); }

std::string LastNumberText(int64_t number) { return std::to_string(number) + "\r\n"; }

std::optional<std::string> ReadLastUpdateDate(const std::string& databaseDir) {
  const std::string date = FirstLine(databaseDir + kUpdateDateFileName);
  if (!common::IsCalendarDate(date)) return std::nullopt;
  return date;
}

std::string LastUpdateDateText(const std::string& date) { return date + "\r\n"; }

StationNumbers::StationNumbers(const std::string& station) : suffix_("_" + common::Upper(station)) {
  // With station N0CALL the suffix takes 7 of the 12 characters, leaving 5 digits and a largest
  // number of 99999. A suffix of 12 or more still gets one digit.
  const size_t digits = kBidLength > suffix_.size() ? kBidLength - suffix_.size() : 1;
  largest_ = 1;
  for (size_t i = 0; i < digits; ++i) largest_ *= 10;
  --largest_;
}

void StationNumbers::NoteBid(std::string_view bid) {
  const std::string upper = common::Upper(bid);
  if (!upper.ends_with(suffix_)) return;
  const auto n = Number(std::string_view(upper).substr(0, upper.size() - suffix_.size()));
  // Numbers outside the range are ignored, as Next could not give them out.
  if (!n || *n < 1 || *n > largest_) return;
  used_.insert(*n);
  highestNoted_ = std::max(highestNoted_, *n);
}

// The number given is not remembered here, so the caller must pass it as `last` the next time or
// may get it again. A `last` of 0 is valid and leads to 1.
int64_t StationNumbers::Next(std::optional<int64_t> last, const std::string& fileName) {
  int64_t n = last && *last >= 0 && *last <= largest_ ? *last : highestNoted_;
  // The numbers given in this run follow one another, so they are not kept:
  // only a run that gave every number could come round to its own.
  for (int64_t tried = 0; tried < largest_ && given_ < largest_; ++tried) {
    // Past the largest it starts again at 1: after 99999 comes 1, or 2 when 1 is noted. The loop
    // tries each number once at most.
    n = n >= largest_ ? 1 : n + 1;
    if (used_.count(n)) continue;
    ++given_;
    return n;
  }
  throw platform::RunError(platform::kInputPastEnd, fileName);
}

}  // namespace merge
