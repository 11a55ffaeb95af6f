// The message files a BBS imports and exports: each message an S-line
// "S<type> TO [@ AT] < FROM [$BID]", a title, body lines and "/EX". The reader
// takes a file's lines one by one and hands over each message once its /EX is read.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merge {

// The parts of an S-line, upper case.
struct SLine {
  char type = 'P';   // P personal, B bulletin, T traffic
  std::string to;    // the addressee: a callsign or a name such as WP or ALL
  std::string at;    // "@ AT": the BBS or area it goes to; empty when missing
  std::string from;  // the sender's callsign
  std::string bid;   // "$BID" without the "$"; empty when missing
};

// The S-line's parts; nullopt when a part is missing or malformed: a type
// other than P, B or T, no "< FROM", a part with a control byte or "~", words
// left over, or parts longer than a BBS takes (TO and FROM 6 letters and
// digits, AT 40 characters, BID 1 to 40 characters). Case does not matter.
std::optional<SLine> ParseSLine(std::string_view line);

// True when the line could open a message: "S" (any case) as its first character.
bool OpensMessage(std::string_view line);

// True for the line that ends a message: "/EX" (any case), trailing blanks
// and controls aside.
bool EndsMessage(std::string_view line);

// R: lines of one message kept for its routes: the first ones and, in the
// last place, the bottom one, where the sender entered the message.
inline constexpr size_t kRouteLinesKept = 100;

struct BbsMessage {
  std::string sLineText;        // the S-line as read
  std::optional<SLine> header;  // its parts; nullopt for a malformed S-line
  std::string title;            // the line after the S-line
  std::vector<std::string> body;  // the lines between the title and /EX
  int64_t routeLinesOver = 0;   // R: lines of its header past kRouteLinesKept, not kept
};

// Splits the bytes of message files into lines, each ended by its own line
// end: CR LF, CR or LF. The bytes come in pieces, file after file, as one
// stream: a line cut between two pieces goes on in the next, and an LF right
// after a CR that ended the last piece belongs to that line end.
class MessageLines {
 public:
  // Takes the next piece, which begins at offset `at` of its file. `take`
  // gets each line completed, without its line end, and the offset in the
  // piece's file just past that line end; false from it stops the split (the
  // rest of the piece is not taken), and Feed then returns false.
  bool Feed(std::string_view piece, uint64_t at,
            const std::function<bool(std::string_view line, uint64_t end)>& take);
  // True when no line is cut open: the next byte starts a line.
  bool AtLineStart() const { return partial_.empty() && !cut_; }

 private:
  std::string partial_;  // the start of a line cut at the end of the last piece
  bool cut_ = false;     // a line was begun (an empty one too) and not ended
  bool afterCr_ = false; // the last piece ended with a CR: an LF first belongs to it
};

// Takes the lines of message files one at a time. Outside a message, blank
// lines and lines that cannot open one are passed over (counted); a line
// beginning with "S" opens a message, which the next "/EX" ends. A DOS end of
// file mark (Ctrl-Z) in front of an S-line is no part of it.
class MessageReader {
 public:
  // Takes one line (without its line end); true when it ended a message,
  // which `Finished` then holds.
  bool Take(std::string_view line);
  const BbsMessage& Finished() const { return finished_; }
  // True while a message is open: its /EX not read yet.
  bool InMessage() const { return state_ != State::Between; }
  // Drops the open message, as when the file it began in turned out to end
  // without its /EX.
  void DropOpenMessage();

 private:
  enum class State { Between, Title, Body };
  State state_ = State::Between;  // where the next line goes
  BbsMessage open_;               // the message being read
  BbsMessage finished_;           // the last message ended
  bool inRoutes_ = false;         // every body line so far is an R: line
};

}  // namespace merge
