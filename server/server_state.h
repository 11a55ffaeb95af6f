// The WP server's state files in the database directory: SERVER.BID, the
// BIDs of the messages handled (the last 10,000) and how far each work file
// has been handled, SERVER.SEQ, the last number of the station's own BIDs,
// and UPDATE.DAT, the date of the last daily update.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "wp/kept_files.h"

namespace merge {

inline constexpr const char* kBidFileName = common::kServerBidFileName;
inline constexpr const char* kSeqFileName = common::kServerSeqFileName;
inline constexpr const char* kUpdateDateFileName = common::kUpdateDateFileName;
inline constexpr size_t kBidsKept = 10000;

// SERVER.BID, CR LF lines: a BID a line, oldest first, for copies of a message
// that come again from the network; "~WORK OFFSET NAME" for a work file whose
// first OFFSET bytes are handled; "~STAGED" while the outbox's next content
// waits beside it (outbox.h). A line "BID NUMBER" of an older version counts
// as its BID.
class BidJournal {
 public:
  explicit BidJournal(std::string databaseDir) : fileName_(databaseDir + kBidFileName) {}

  // Reads the file; a missing one is empty. Throws its RunError, and 62
  // naming it for a line that is none of the above.
  void Load();
  bool Handled(const std::string& bid) const { return bids_.count(bid) > 0; }
  // Notes a message as handled; past 10,000 the oldest BID goes.
  void Add(const std::string& bid);

  // How far a work file is handled: 0 for one not noted.
  uint64_t HandledUpTo(const std::string& workFile) const;
  void SetHandledUpTo(const std::string& workFile, uint64_t offset) { work_[workFile] = offset; }
  void ForgetWorkFile(const std::string& workFile) { work_.erase(workFile); }
  const std::map<std::string, uint64_t>& workFiles() const { return work_; }

  bool staged = false;  // the outbox's next content is staged beside it

  const std::deque<std::string>& bids() const { return order_; }
  const std::string& fileName() const { return fileName_; }
  // The file's content.
  std::string Text() const;

 private:
  std::string fileName_;
  std::deque<std::string> order_;            // the BIDs kept, oldest first
  std::unordered_set<std::string> bids_;     // the same, for the look-up
  std::map<std::string, uint64_t> work_;     // work file -> bytes handled
};

// SERVER.SEQ: the last number used, digits and CR LF. nullopt when the file
// is missing or holds no number of at most 15 digits (the numbers in use are
// then found from the files that hold them). Throws the RunError of a file
// that cannot be read.
std::optional<int64_t> ReadLastNumber(const std::string& databaseDir);
std::string LastNumberText(int64_t number);

// UPDATE.DAT: the date YYMMDD of the last daily update; nullopt when missing
// or not a date.
std::optional<std::string> ReadLastUpdateDate(const std::string& databaseDir);
std::string LastUpdateDateText(const std::string& date);

// The numbers of the station's own BIDs "<number>_<STATION>", at most 12
// characters: from 1 to the largest that fits, then round again, never one
// that a message still waiting or remembered may carry.
class StationNumbers {
 public:
  explicit StationNumbers(const std::string& station);
  // Notes the BID of a message that may still be about.
  void NoteBid(std::string_view bid);
  // The number after `last`, or after the largest noted when `last` is none
  // or out of range, skipping the ones noted. Throws RunError 62 naming
  // `fileName` when every number is taken.
  int64_t Next(std::optional<int64_t> last, const std::string& fileName);
  int64_t largest() const { return largest_; }

 private:
  std::string suffix_;          // "_" + station
  int64_t largest_ = 0;         // the largest number that keeps a BID within 12 characters
  int64_t highestNoted_ = 0;    // the largest number noted
  std::unordered_set<int64_t> used_;  // numbers a message noted may carry
  int64_t given_ = 0;           // numbers given by Next
};

}  // namespace merge
