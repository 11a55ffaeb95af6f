// The station's WP server: it takes the message files the BBS exports, files
// what they teach (routes, senders, WP updates), answers the WP queries in the
// outbox the BBS imports, and keeps in SERVER.BID what it has handled. Also
// the daily update that sends the entries last on since the previous one.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "merge/filing.h"
#include "platform/stop_points.h"
#include "server/bbs_message.h"
#include "server/export.h"
#include "server/outbox.h"
#include "server/route_line.h"
#include "server/routes_file.h"
#include "server/server_batch.h"
#include "server/server_state.h"
#include "wp/hier_lookup.h"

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
  int64_t routeLinesOver = 0;    // R: lines past the 100 of a message, not read
  int64_t datesAhead = 0;        // R: lines, senders and QTH updates dated later than tomorrow, refused
  int64_t ownEntry = 0;          // lines for the station's own entry, passed over
  int64_t replies = 0;           // replies queued for the outbox
  int64_t incompleteLeft = 0;    // last messages without /EX, left for the next run
  int64_t incompleteDropped = 0; // messages a later file showed would never end
  std::map<std::string, int64_t> notFiledFull;  // WP file name -> entries it was too full to take
};

// "12 messages read, 1 seen before, 0 refused, 5 queries answered, 7 updates
// filed, 4 routes learned, 2 replies written", then the other counts that are
// not 0, the entries too full files refused as "3 not filed: 0A.WP full".
std::string ServeCountsText(const ServeCounts& counts, const MergeCounts& lines);

// The named points of a server run, in the order a run passes them.
using platform::stop::kServePoints;

// The server's log, in the database directory: one line for each message
// handled, CR LF, appended once the batch that handled it is on disk.
inline constexpr const char* kServerLogFileName = "SERVER.LOG";

// R: lines of one message whose routes are learned; the rest are counted.
inline constexpr size_t kRoutesPerMessage = kRouteLinesKept;

class Server {
 public:
  // Files into `filer`; `lastFileName` is set to the file each step concerns,
  // for the caller's error report.
  Server(Filer& filer, std::string& lastFileName, const ServeOptions& options);

  // Redoes a batch a killed run left, reads the state files and hands the
  // outbox over when it is free. Throws their RunError, lastFileName naming
  // the file.
  void Load();
  // Handles every inbox, or stops between two messages when `stop` says so
  // (then false). Throws the RunError that ends the run; what was handled
  // since the last batch is then dropped whole, for the next run to handle.
  bool Run(const std::function<bool()>& stop);
  // Puts every message handled so far on disk as one batch, then hands the
  // queue to the outbox when the outbox is free. Throws the RunError of a write.
  void Commit();
  // Queues messages of the station's own (the daily update), each given the
  // next BID, to go out with the next Commit, together with `alsoFile` made
  // `alsoText` when it is not empty.
  void QueueOwn(std::vector<OutMessage> messages, const std::string& alsoFile, const std::string& alsoText);

  // The lines the run reports for the operator (route changes); `say` gets them.
  std::function<void(const std::string&)> say;
  // With --verbose: the log line of each message as it is handled, without its line end.
  std::function<void(const std::string&)> tell;
  // The log lines (each ended with CR LF) of the messages of a batch, once the
  // batch is on disk: a line never claims a message that a batch did not keep.
  std::function<void(const std::string&)> logHandled;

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
  // line; the reply it gets, if one.
  std::optional<OutMessage> HandleWpBody(const BbsMessage& message, size_t header,
                                         const std::optional<RouteMark>& bottom);
  void FileLine(std::string_view line, bool secondHand);
  // The log line of a handled message: what it was and what came of it.
  void NoteHandled(const std::string& bid, const std::string& from, const std::string& kind,
                   const std::vector<std::string>& results);
  // The home BBS a reply gives for a stored entry: completed when known.
  std::string AnsweredHomeBbs(const std::string& homeBbs);
  std::vector<std::string> InboxFiles();
  void HandOff();
  std::string StagedName() const { return options_.outbox + kStagedSuffix; }
  int64_t NextNumber();

  Filer& filer_;                               // the filing of the run
  std::string& lastFileName_;                  // the caller's: the file the step in hand concerns
  const ServeOptions& options_;
  std::string dir_;                            // the database directory, as Load finds it
  RoutesKeeper routes_;                        // the routes learned, kept in --routes
  common::HomeBbsCompleter completer_;         // full addresses from the routes and the lookup file
  BidJournal journal_;                         // SERVER.BID as this run holds it
  std::map<std::string, uint64_t> notedOnDisk_;  // the journal's work file notes as Load found them
  StationNumbers numbers_;                     // the numbers the station's BIDs may take
  std::optional<int64_t> lastNumber_;          // SERVER.SEQ as this run holds it
  bool numberChanged_ = false;                 // a number was given since the last batch
  uint64_t queueLength_ = 0;                   // SERVER.QUE's length on disk
  std::string queued_;                         // messages for the queue since the last batch
  int64_t queuedCount_ = 0;                    // how many
  std::string alsoFile_, alsoText_;            // a file the next batch writes too
  std::string logPending_;                     // log lines of the messages handled since the last batch
  std::vector<std::string> answers_;           // the message in hand's queries and what they found
  size_t queriesAsked_ = 0;                    // the queries the message in hand holds, answered or not
  // Work files to remove once the batch is on disk, with the length they were read to.
  std::vector<std::pair<std::string, uint64_t>> removable_;
  bool journalChanged_ = false;                // the journal changed since the last batch
  std::chrono::steady_clock::time_point lastCommit_ = std::chrono::steady_clock::now();  // of the last batch
};

// The directory part of a DOS name as given, with its separator; empty for a
// bare name. Either "/" or "\\" separates, before the name is resolved: the
// file layer's DirOf splits resolved paths at "/" alone.
std::string DirectoryPart(const std::string& dosName);

// The BID a message goes by: its own, or one made from its S-line, title and
// the body without its R: lines, so that the same message always gets the same.
std::string MessageBid(const BbsMessage& message);

// Writes the entries last on since `since` as update lines in messages for the
// outbox, 100 lines a message, queued together with UPDATE.DAT's `today` in
// one batch. Returns the number of update lines; `messages` gets the number
// of messages. `since` empty (a first run): no message, UPDATE.DAT alone
// written. `beforeWriting` runs once before the first write: what it
// throws ends the update with nothing written. Throws the RunError that ends
// it.
int64_t WriteDailyUpdate(Filer& filer, std::string& lastFileName, const ServeOptions& options,
                         const std::string& since, char type, const std::string& today,
                         const std::function<void()>& beforeWriting, int64_t& messages,
                         std::vector<SkippedEntry>& skipped);

}  // namespace merge
