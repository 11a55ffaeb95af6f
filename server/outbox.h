// The outbox: the import file the BBS reads, and the server's queue of the
// messages not yet handed over. The outbox is only ever made whole, when it
// is absent or empty, and never changed once it is there: the messages wait
// in SERVER.QUE in the database directory, then as the outbox's next content
// beside it (OUTBOX.NEXT), which is renamed to the outbox's name when the BBS
// has taken the last one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wp/kept_files.h"

namespace merge {

inline constexpr const char* kQueueFileName = common::kServerQueueFileName;
inline constexpr const char* kStagedSuffix = ".NEXT";

struct OutMessage {
  char type = 'P';                 // P or B
  std::string to;                  // the addressee
  std::string at;                  // the BBS or area it goes to
  std::string from;                // the station's callsign
  std::string bid;                 // "<number>_<station>"
  std::string title;
  std::vector<std::string> lines;  // the body, without line ends
};

// "<number>_<station>"
std::string StationBid(int64_t number, const std::string& station);

// The message as the BBS imports it: "S<type> TO @ AT < FROM $BID", the
// title, the body lines and "/EX", each ended with CR LF.
std::string MessageText(const OutMessage& message);

// Calls `take` with the BID of every S-line of a message file, read piece by
// piece; a missing file has none. Throws the RunError of its read.
void ForEachBidIn(const std::string& fileName, const std::function<void(std::string_view bid)>& take);

// True when the outbox may be made: no file of its name, or an empty one.
bool OutboxFree(const std::string& outbox);

// Makes `to` a copy of the file `from`, read and written piece by piece, by an
// atomic replace flushed to disk. Throws the RunError of a read or write, `to`
// then as it was.
void CopyWhole(const std::string& from, const std::string& to);

}  // namespace merge
