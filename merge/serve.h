// The station's WP server: it takes the message files the BBS exports, files
// what they teach (routes, senders, WP updates), answers the WP queries in the
// outbox the BBS imports, and keeps in SERVER.BID what it has handled. Also
// the daily update that sends the entries last on since the previous one.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "merge/bbs_message.h"
#include "merge/export.h"
#include "merge/fallowby.h"
#include "merge/outbox.h"
#include "merge/route_line.h"
#include "merge/routes_file.h"
#include "merge/server_state.h"

namespace merge {

inline constexpr const char* kWorkSuffix = ".WORK";  // a taken inbox file: NAME.WORK1, NAME.WORK2 ...
inline constexpr size_t kQueriesAnswered = 50;       // queries of one message that its reply answers
inline constexpr size_t kUpdateLinesPerMessage = 100;

struct ServeOptions {
  std::string station;                // --station: the station's callsign
  std::string stationAddress;         // --station as given: CALL.HIER, upper case
  std::string outbox;                 // --outbox: the file the BBS imports
  std::string routes;                 // --routes: the routes file, or empty
  std::vector<std::string> inboxes;   // the files (or directories of files) the BBS exports into
  // The daily update.
  std::string to;                     // --to: the addressee, "WP"
  std::string toAt;                   // --to: the partner's address
  bool bulletin = false;              // --bulletin: an SB bulletin instead of SP messages
  std::string since;                  // --since: the first run's date, or empty
};

// What one server run did.
struct ServeCounts {
  int64_t messages = 0;          // complete messages read
  int64_t seenBefore = 0;        // passed over: their BID was handled before
  int64_t refused = 0;           // passed over: a malformed S-line
  int64_t queries = 0;           // queries answered in replies
  int64_t queriesLeftOut = 0;    // queries beyond the 50 of a message
  int64_t updates = 0;           // update lines and QTH updates filed (added or replaced)
  int64_t senders = 0;           // second-hand entries of senders filed
  int64_t noReturnAddress = 0;   // messages with queries and no address to reply to
  int64_t badDeLines = 0;        // DE lines whose address is not one
  int64_t routes = 0;            // BBSs new to the routes
  int64_t routeChanges = 0;      // BBSs whose route changed, reported and not rewritten
  int64_t replies = 0;           // replies written to the outbox
  int64_t incompleteLeft = 0;    // last messages without /EX, left for the next run
  int64_t incompleteDropped = 0; // messages a later file showed would never end
};

// "12 messages read, 1 seen before, 0 refused, 5 queries answered, 7 updates
// filed, 4 routes learned, 2 replies written", then the other counts that are
// not 0.
std::string ServeCountsText(const ServeCounts& counts, const MergeCounts& lines);

// The named points of a server run for the test seam (platform/test_seam.h),
// in the order a checkpoint passes them: "serve-inbox-taken" (an inbox file
// renamed to its work name), "serve-message" (a message handled in memory),
// "serve-wp-written" (the WP files and the routes file on disk),
// "serve-seq-written", "serve-journal-written" (SERVER.BID with the replies
// owed), "serve-outbox-written", "serve-journal-committed", "serve-work-removed";
// and of the daily update: "update-seq-written", "update-outbox-written",
// "update-date-written".
inline constexpr const char* kServePoints[] = {
    "serve-inbox-taken",     "serve-message",        "serve-wp-written",        "serve-seq-written",
    "serve-journal-written", "serve-outbox-written", "serve-journal-committed", "serve-work-removed"};

class Server {
 public:
  Server(Fallowby& f, const ServeOptions& options);

  // Reads the state files. Throws their RunError.
  void Load();
  // Handles every inbox, or stops between two messages when `stop` says so
  // (then false). Throws the RunError that ends the run.
  bool Run(const std::function<bool()>& stop);
  // Puts everything handled so far on disk, in the order that lets a killed
  // run be run again: WP and routes files, SERVER.SEQ, SERVER.BID with the
  // replies owed, the outbox, SERVER.BID again. Throws the RunError of a write.
  void Checkpoint();
  // For the end of a completed run: no reply is owed any more.
  void FinishRun();

  // The lines the run reports for the operator (route changes); `say` gets them.
  std::function<void(const std::string&)> say;
  // With --verbose: one line for each message, what became of it.
  std::function<void(const std::string&)> tell;

  ServeCounts counts;

 private:
  struct WorkFile {
    int64_t number;
    std::string name;
  };
  void HandleInbox(const std::string& inbox, const std::function<bool()>& stop, bool& stopped);
  std::vector<WorkFile> WorkFilesOf(const std::string& inbox);
  void HandleMessage(const BbsMessage& message);
  // The lines of a message to WP: update lines, queries, QTH updates, the DE
  // line; the number of the reply made, if one is.
  std::optional<int64_t> HandleWpBody(const BbsMessage& message, size_t header, const std::optional<RouteMark>& bottom,
                    const std::string& bid);
  void FileLine(std::string_view line, bool secondHand);
  std::vector<std::string> InboxFiles();

  Fallowby& f_;
  const ServeOptions& options_;
  RoutesKeeper routes_;
  BidJournal journal_;
  int64_t lastNumber_ = 0;                    // SERVER.SEQ as this run holds it
  int64_t writtenNumber_ = 0;                 // SERVER.SEQ as the disk holds it
  std::vector<OutMessage> outgoing_;          // replies made since the last checkpoint
  std::vector<std::string> outgoingBids_;     // the BIDs of the messages they answer
  std::unordered_set<std::string> thisRun_;   // BIDs handled in this run
  std::chrono::steady_clock::time_point lastCheckpoint_ = std::chrono::steady_clock::now();  // of Checkpoint
};

// The BID a message goes by: its own, or one made from its S-line, title and
// the body without its R: lines, so that the same message always gets the same.
std::string MessageBid(const BbsMessage& message);

// Writes the entries last on since `since` as update lines in messages to the
// outbox, 100 lines a message, and then UPDATE.DAT with `today`. Returns the
// number of update lines; `messages` gets the number of messages. Throws the
// RunError that ends it, or StopRequested for a stop signal noted before its
// first write (then nothing is written).
int64_t WriteDailyUpdate(Fallowby& f, const ServeOptions& options, const std::string& since, char type,
                         const std::string& today, int64_t& messages, std::vector<SkippedEntry>& skipped);

}  // namespace merge
