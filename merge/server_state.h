// The WP server's state files in the database directory: SERVER.BID, the
// BIDs of the messages handled (the last 10,000), SERVER.SEQ, the last number
// of the station's own BIDs, and UPDATE.DAT, the date of the last daily update.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/kept_files.h"

namespace merge {

inline constexpr const char* kBidFileName = common::kServerBidFileName;
inline constexpr const char* kSeqFileName = common::kServerSeqFileName;
inline constexpr const char* kUpdateDateFileName = common::kUpdateDateFileName;
inline constexpr size_t kBidsKept = 10000;

// SERVER.BID: one BID a line, oldest first, CR LF. A line "BID NUMBER" is a
// message whose reply, numbered NUMBER, may not be in the outbox yet: the
// next run handles that message again and gives its reply the same number.
class BidJournal {
 public:
  explicit BidJournal(std::string databaseDir) : fileName_(databaseDir + kBidFileName) {}

  // Reads the file; a missing one is empty. Throws its RunError.
  void Load();
  // True when the BID was handled, its reply (if any) written.
  bool Handled(const std::string& bid) const;
  // The number of the reply that a message handled before may still owe.
  std::optional<int64_t> PendingReply(const std::string& bid) const;
  // Notes a message as handled; with `reply`, the number its reply got.
  void Add(const std::string& bid, std::optional<int64_t> reply);
  // Notes that the replies of these messages are in the outbox.
  void RepliesWritten(const std::vector<std::string>& bids);
  // Counts every reply still owed as written: for the end of a run that
  // handled all its input, when no message is left to owe one.
  void ForgetOwedReplies();
  // True when the journal changed since the last write.
  bool Dirty() const { return dirty_; }
  // Writes the file atomically. Throws its RunError.
  void Write();

 private:
  std::string fileName_;
  std::deque<std::string> order_;                 // the BIDs kept, oldest first
  std::unordered_set<std::string> bids_;          // the same, for the look-up
  std::map<std::string, int64_t> pending_;        // BID -> reply number not yet known to be in the outbox
  bool dirty_ = false;                            // changed since the last write
};

// SERVER.SEQ: the last number used, digits and CR LF; 0 when the file is
// missing. Throws RunError 62 for a file that holds no number.
int64_t ReadLastNumber(const std::string& databaseDir);
void WriteLastNumber(const std::string& databaseDir, int64_t number);

// UPDATE.DAT: the date YYMMDD of the last daily update; nullopt when missing
// or not a date.
std::optional<std::string> ReadLastUpdateDate(const std::string& databaseDir);
void WriteLastUpdateDate(const std::string& databaseDir, const std::string& date);

}  // namespace merge
