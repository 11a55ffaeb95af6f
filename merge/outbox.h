// The outbox: the import file the BBS reads. Messages are appended by a whole
// atomic replace of the file, so that the BBS never reads half a message, and
// a message whose BID the file already holds is not appended again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace merge {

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

// Appends the messages to the outbox file (made when missing): the file's
// content and the new messages are written beside it, flushed and renamed
// over it. A message whose "$BID" already ends an S-line of the file is left
// out. Returns the number appended; throws the RunError of the write, the
// file then as it was.
int64_t AppendToOutbox(const std::string& fileName, const std::vector<OutMessage>& messages);

}  // namespace merge
