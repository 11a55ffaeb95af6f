// The server's state files, each rewritten whole and atomically.
#include "merge/server_state.h"

#include <algorithm>

#include "common/dates.h"
#include "common/lines.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace merge {
namespace {

// Digits only, with no sign or blank inside. The limit of 15 digits keeps the sum far below the
// int64_t maximum, so it cannot overflow. "042" runs through 0, 4 and 42.
std::optional<int64_t> Number(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// An absent file and an empty one both give an empty string; the callers decide what that means.
std::string FirstLine(const std::string& fileName) {
  if (!platform::files::Exists(fileName)) return {};
  const auto lines = common::SplitLines(platform::files::ReadAll(fileName));
  return lines.empty() ? std::string() : common::Trim(common::TrimControlRight(lines[0]));
}

}  // namespace

// Each line is a BID, followed by a blank and a reply number if that reply is still owed. File
// order becomes `order_`, oldest first, which Add relies on when it drops entries.
void BidJournal::Load() {
  if (!platform::files::Exists(fileName_)) return;
  for (const std::string& raw : common::SplitLines(platform::files::ReadAll(fileName_))) {
    const std::string line = common::Trim(common::TrimControlRight(raw));
    const size_t blank = line.find(' ');
    const std::string bid = line.substr(0, blank);
    // Of a repeated BID the first line wins, along with its number or lack of one.
    if (bid.empty() || !bids_.insert(bid).second) continue;
    order_.push_back(bid);
    if (blank != std::string::npos)
      if (const auto n = Number(common::Trim(line.substr(blank)))) pending_[bid] = *n;
  }
}

// A BID with an owed reply is known but does not count as handled; PendingReply gives the number
// set aside for it.
bool BidJournal::Handled(const std::string& bid) const { return bids_.count(bid) && !pending_.count(bid); }

std::optional<int64_t> BidJournal::PendingReply(const std::string& bid) const {
  const auto it = pending_.find(bid);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

// A BID already known keeps its place in the order, and only its owed reply is set or cleared.
void BidJournal::Add(const std::string& bid, std::optional<int64_t> reply) {
  if (bids_.insert(bid).second) order_.push_back(bid);
  if (reply) pending_[bid] = *reply;
  else pending_.erase(bid);
  // The oldest go first; a reply still owed is kept whatever its age.
  while (order_.size() > kBidsKept) {
    // Finds the oldest entry that owes nothing. If all of them owe a reply the loop gives up, and
    // the journal stays longer than kBidsKept.
    const auto old = std::find_if(order_.begin(), order_.end(), [&](const std::string& b) { return !pending_.count(b); });
    if (old == order_.end()) break;
    bids_.erase(*old);
    order_.erase(old);
  }
  dirty_ = true;
}

void BidJournal::RepliesWritten(const std::vector<std::string>& bids) {
  // `|=` does not short-circuit, so the erase runs for each BID even once `dirty_` is set.
  for (const std::string& bid : bids) dirty_ |= pending_.erase(bid) > 0;
}

// The BIDs themselves stay, so those that owed a reply count as handled from here on.
void BidJournal::ForgetOwedReplies() {
  dirty_ |= !pending_.empty();
  pending_.clear();
}

void BidJournal::Write() {
  std::string text;
  text.reserve(order_.size() * 16);
  for (const std::string& bid : order_) {
    text += bid;
    if (const auto it = pending_.find(bid); it != pending_.end()) text += " " + std::to_string(it->second);
    text += "\r\n";
  }
  platform::files::ReplaceAll(fileName_, text);
  // Reached only if the replacement did not throw, so a failed write leaves the journal marked as
  // changed.
  dirty_ = false;
}

int64_t ReadLastNumber(const std::string& databaseDir) {
  const std::string fileName = databaseDir + kSeqFileName;
  if (!platform::files::Exists(fileName)) return 0;
  const auto n = Number(FirstLine(fileName));
  // Only an absent file means 0. An empty or unreadable one ends the run, since starting again
  // from 0 would give out numbers already used.
  if (!n) throw platform::RunError(platform::kInputPastEnd, fileName);
  return *n;
}

void WriteLastNumber(const std::string& databaseDir, int64_t number) {
  platform::files::ReplaceAll(databaseDir + kSeqFileName, std::to_string(number) + "\r\n");
}

// Unlike the number above, a missing, empty or invalid date is no error: the caller gets nullopt
// for all three.
std::optional<std::string> ReadLastUpdateDate(const std::string& databaseDir) {
  const std::string date = FirstLine(databaseDir + kUpdateDateFileName);
  if (!common::IsCalendarDate(date)) return std::nullopt;
  return date;
}

void WriteLastUpdateDate(const std::string& databaseDir, const std::string& date) {
  platform::files::ReplaceAll(databaseDir + kUpdateDateFileName, date + "\r\n");
}

}  // namespace merge
