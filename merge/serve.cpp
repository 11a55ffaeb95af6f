// The server run: the inbox files taken by their work names, each message
// handled once by its BID, and the checkpoint that puts it all on disk in an
// order that a killed run can always be run again from.
#include "merge/serve.h"

#include <sstream>

#include "common/dates.h"
#include "common/lines.h"
#include "common/text.h"
#include "common/wp_record.h"
#include "merge/route_line.h"
#include "merge/update_line.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "platform/test_seam.h"

namespace merge {
namespace {

using platform::IsDigit;
using platform::IsLetterOrDigit;

// Also compared with the title of incoming questions, so that a reply is not answered by another
// reply.
constexpr const char* kReplyTitle = "WP reply";
constexpr const char* kUpdateTitle = "WP Update";

// Without needDigit a text of letters alone passes too; QueryOf uses that, so such a query gets an
// answer instead of being ignored.
bool IsCallsign(std::string_view text, bool needDigit = true) {
  if (text.empty() || text.size() > 6) return false;
  bool digit = false;
  for (char c : text) {
    if (!IsLetterOrDigit(c)) return false;
    digit |= IsDigit(c);
  }
  return digit || !needDigit;
}

// A mailbox: a BBS callsign, with or without its hierarchical address.
bool IsMailbox(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return IsCallsign(text);
  return IsHierAddress(text);
}

// Upper case with blanks and tabs taken out, so that a query matches however it is spaced.
std::string Squeezed(std::string_view line) {
  std::string out;
  for (char c : line)
    if (c != ' ' && c != '\t') out += platform::UpperAscii(c);
  return out;
}

// Splits at any run of white space, tabs included, and gives the words in upper case.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in(common::Upper(common::TrimControlRight(line)));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// "CALL QTH?", blanks anywhere: the callsign asked for.
std::optional<std::string> QueryOf(std::string_view line) {
  const std::string s = Squeezed(common::TrimControlRight(line));
  if (!s.ends_with("QTH?")) return std::nullopt;
  // "q4tom qth ?" is squeezed to "Q4TOMQTH?", and without its last 4 characters leaves "Q4TOM". A
  // bare "QTH?" leaves an empty text, which IsCallsign refuses.
  const std::string call = s.substr(0, s.size() - 4);
  if (!IsCallsign(call, false)) return std::nullopt;
  return call;
}

struct QthUpdate {
  std::string call;
  std::string mailbox;
};

// "CALL QTH MAILBOX"
std::optional<QthUpdate> QthUpdateOf(std::string_view line) {
  const auto w = Words(line);
  // Exactly three words are asked for, so that a sentence with QTH in it is not taken for an
  // update.
  if (w.size() != 3 || w[1] != "QTH" || !IsCallsign(w[0]) || !IsMailbox(w[2])) return std::nullopt;
  return QthUpdate{w[0], w[2]};
}

struct ReturnAddress {
  std::string call;
  std::string mailbox;
};

enum class DeLine { No, Good, Bad };

// "DE CALL @ MAILBOX", "@" with or without blanks; a DE line with an "@"
// whose parts are no callsign and mailbox is Bad.
DeLine DeLineOf(std::string_view line, ReturnAddress& address) {
  const auto w = Words(line);
  if (w.empty() || w[0] != "DE") return DeLine::No;
  std::string rest;
  // Joined again with single blanks, so that "DE Q4TOM@N0KN" and "DE Q4TOM @ N0KN" are split at
  // the "@" in the same way.
  for (size_t i = 1; i < w.size(); ++i) rest += (i > 1 ? " " : "") + w[i];
  // "73 de Q4TOM" and "DE Q4TOM" are signatures, not return addresses.
  const size_t at = rest.find('@');
  if (at == std::string::npos) return DeLine::No;
  const std::string call = common::Trim(rest.substr(0, at));
  const std::string mailbox = common::Trim(rest.substr(at + 1));
  if (!IsCallsign(call) || !IsMailbox(mailbox)) return DeLine::Bad;
  address = {call, mailbox};
  return DeLine::Good;
}

// Mixes each byte into h by xor and multiplication, wrapping at 64 bits. The hash comes in and
// goes out, so that calls can be chained over several texts; unsigned char keeps bytes above 127
// from being sign-extended.
uint64_t Fnv(uint64_t h, std::string_view text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The number of a work name "BASE.WORKn" of `base`; nullopt for other names.
std::optional<int64_t> WorkNumber(const std::string& name, const std::string& base) {
  // The name is compared in upper case, so kWorkSuffix itself has to be upper case here and in
  // WorkBase.
  const std::string upper = common::Upper(name);
  const std::string prefix = common::Upper(base) + kWorkSuffix;
  // Asks for 1 to 9 digits after the suffix, which keeps the number far from overflowing.
  if (!upper.starts_with(prefix) || upper.size() == prefix.size() || upper.size() - prefix.size() > 9)
    return std::nullopt;
  int64_t n = 0;
  for (size_t i = prefix.size(); i < upper.size(); ++i) {
    if (!IsDigit(upper[i])) return std::nullopt;
    n = n * 10 + (upper[i] - '0');
  }
  return n;
}

// The base of a work name (the inbox file it was taken from), or empty.
std::string WorkBase(const std::string& name) {
  // The last suffix counts, so that a base may hold the same text itself; a name that starts with
  // its only suffix has no base.
  const size_t at = common::Upper(name).rfind(kWorkSuffix);
  if (at == std::string::npos || at == 0) return {};
  const std::string base = name.substr(0, at);
  // WorkNumber checks what follows the suffix: with other characters than digits there, the name
  // is an ordinary inbox file.
  return WorkNumber(name, base) ? base : std::string();
}

}  // namespace

// The first seven counts are given even when zero, the rest only when there is something to tell.
std::string ServeCountsText(const ServeCounts& c, const MergeCounts& lines) {
  std::string text = std::to_string(c.messages) + " messages read, " + std::to_string(c.seenBefore) +
                     " seen before, " + std::to_string(c.refused) + " refused, " + std::to_string(c.queries) +
                     " queries answered, " + std::to_string(c.updates) + " updates filed, " +
                     std::to_string(c.routes) + " routes learned, " + std::to_string(c.replies) + " replies written";
  const auto more = [&](int64_t n, const char* what) {
    if (n != 0) text += ", " + std::to_string(n) + " " + what;
  };
  more(c.senders, "senders filed");
  more(lines.rejected, "lines rejected");
  more(c.queriesLeftOut, "queries left out");
  more(c.noReturnAddress, "without return address");
  more(c.badDeLines, "bad DE lines");
  more(c.routeChanges, "route changes not written");
  more(c.incompleteLeft, "incomplete left for the next run");
  more(c.incompleteDropped, "incomplete dropped");
  return text;
}

// A message without a BID gets one made from its content: "=" and 16 hex digits over the S-line,
// the title and the body. The result is what the journal remembers, so any change to what is
// hashed makes messages handled earlier look new.
std::string MessageBid(const BbsMessage& m) {
  if (m.header && !m.header->bid.empty()) return m.header->bid;
  uint64_t h = 1469598103934665603ULL;
  if (m.header) {
    const SLine& s = *m.header;
    // The marks between the fields keep them apart, so that text moved from one field to the next
    // gives another hash.
    h = Fnv(h, std::string(1, s.type) + " " + s.to + " @" + s.at + " <" + s.from + "\n");
  }
  h = Fnv(h, m.title + "\n");
  // The R: lines on top are left out: each BBS on the way adds its own, and the same message
  // arriving by two ways must get the same BID.
  for (size_t i = RouteHeaderLength(m.body); i < m.body.size(); ++i) h = Fnv(h, m.body[i] + "\n");
  char text[24];
  std::snprintf(text, sizeof text, "=%016llX", static_cast<unsigned long long>(h));
  return text;
}

Server::Server(Fallowby& f, const ServeOptions& options)
    : f_(f), options_(options), routes_(options.routes), journal_(f.settings.databaseDir) {}

void Server::Load() {
  routes_.Load();
  journal_ = BidJournal(f_.settings.databaseDir);
  journal_.Load();
  // Both numbers start equal; they differ once a reply takes a new number, which tells Checkpoint
  // to write the number file.
  lastNumber_ = writtenNumber_ = ReadLastNumber(f_.settings.databaseDir);
}

std::vector<std::string> Server::InboxFiles() {
  std::vector<std::string> files;
  for (const std::string& inbox : options_.inboxes) {
    if (!platform::files::DirectoryExists(inbox)) {
      // Also taken when no file of that name exists, since work files of it may be left from an
      // earlier run.
      files.push_back(inbox);
      continue;
    }
    const char end = inbox.back();
    const std::string dir = end == '/' || end == '\\' ? inbox : inbox + "/";
    std::vector<std::string> bases;
    for (const std::string& name : platform::files::FileNamesIn(dir)) {
      if (name.starts_with(".")) continue;
      const std::string base = WorkBase(name);
      // A work file stands for its inbox file, so that leftovers are handled even when the BBS has
      // written no new file.
      bases.push_back(base.empty() ? name : base);
    }
    std::sort(bases.begin(), bases.end());
    // unique drops neighbours only, hence the sort before it: an inbox file and its work files
    // give one name.
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    for (const std::string& base : bases) files.push_back(dir + base);
  }
  return files;
}

// Ordered by number and not by name, since by name work file 10 would come before work file 2 and
// messages would be read out of turn.
std::vector<Server::WorkFile> Server::WorkFilesOf(const std::string& inbox) {
  std::vector<WorkFile> works;
  const std::string dir = DirectoryPart(inbox);
  const std::string base = BaseName(inbox);
  for (const std::string& name : platform::files::FileNamesIn(dir.empty() ? "." : dir))
    if (const auto n = WorkNumber(name, base)) works.push_back({*n, dir + name});
  std::sort(works.begin(), works.end(), [](const WorkFile& a, const WorkFile& b) { return a.number < b.number; });
  return works;
}

// False means that `stop` ended the run; the inboxes after that one are not touched.
bool Server::Run(const std::function<bool()>& stop) {
  bool stopped = false;
  for (const std::string& inbox : InboxFiles()) {
    f_.lastFileName = inbox;
    HandleInbox(inbox, stop, stopped);
    if (stopped) return false;
  }
  return true;
}

void Server::HandleInbox(const std::string& inbox, const std::function<bool()>& stop, bool& stopped) {
  std::vector<WorkFile> works = WorkFilesOf(inbox);
  // The new work file gets the number after the highest one left, so that it is read last: with 1
  // and 3 left over it becomes 4.
  if (platform::files::Exists(inbox)) {
    // The BBS goes on with a new file of the old name while this one is handled.
    const int64_t number = works.empty() ? 1 : works.back().number + 1;
    const std::string work = inbox + kWorkSuffix + std::to_string(number);
    platform::files::RenameNew(inbox, work);
    works.push_back({number, work});
    platform::seam::Reached("serve-inbox-taken");
  }
  // One reader serves all the work files, so that a message begun in one can end in the next.
  MessageReader reader;
  size_t openIn = 0;  // the work file the open message began in
  for (size_t i = 0; i < works.size() && !stopped; ++i) {
    f_.lastFileName = works[i].name;
    platform::files::ByteReader file(works[i].name);
    bool first = true;
    common::ForEachLineInPieces(
        [&](uint64_t at, size_t count) { return file.Read(at, count); }, common::LineRule::MergeInput,
        [&](std::string_view line) {
          // A message the earlier file left open, when this file begins with a
          // message of its own, was cut off and will never end.
          if (first && !common::TrimControlRight(line).empty()) {
            first = false;
            if (reader.InMessage() && OpensMessage(line) && ParseSLine(line)) {
              reader.DropOpenMessage();
              ++counts.incompleteDropped;
            }
          }
          const bool wasOpen = reader.InMessage();
          if (!reader.Take(line)) {
            // Set at the line that opens a message, so that it names the file to keep if the
            // message never ends.
            if (!wasOpen && reader.InMessage()) openIn = i;
            return true;
          }
          HandleMessage(reader.Finished());
          platform::seam::Reached("serve-message");
          // Checkpoints fall between messages, at most about one a second, so that a message's
          // BID, routes and reply go to disk together and not for every message anew.
          if (std::chrono::steady_clock::now() - lastCheckpoint_ >= std::chrono::seconds(1)) Checkpoint();
          stopped = stop();
          return !stopped;
        });
  }
  // After a stop every work file stays. The next run reads them from the start, and the journal
  // passes over the messages it holds as handled.
  if (stopped) return;
  // Has to come before the removal below: until then the work files are the one place from which
  // the messages could be read again.
  Checkpoint();
  // Work files are removed once every message they hold is on disk; the one
  // an unfinished message began in stays, for the next run to read again.
  const size_t keep = reader.InMessage() ? openIn : works.size();
  if (reader.InMessage()) ++counts.incompleteLeft;
  // Files from the one with the open message on are kept. With three files and a message begun in
  // the second, the first goes and two stay; finished messages in those two are met again and
  // recognised by their BIDs.
  for (size_t i = 0; i < keep; ++i) {
    platform::files::Remove(works[i].name);
    platform::seam::Reached("serve-work-removed");
  }
}

void Server::FileLine(std::string_view line, bool secondHand) {
  // The filing reports no result, so it is read from the counters: a line added or replaced moves
  // the sum by 1, one kept, rejected or not filed by 0.
  const int64_t before = f_.counts.added + f_.counts.replaced;
  if (auto fields = CheckIncomingLine(f_, line))
    FileIncomingLine(f_, *fields, secondHand ? FilingMode::SecondHand : FilingModeOf(line));
  const int64_t filed = f_.counts.added + f_.counts.replaced - before;
  (secondHand ? counts.senders : counts.updates) += filed;
}

void Server::HandleMessage(const BbsMessage& m) {
  ++counts.messages;
  // Without an S-line there is no sender or addressee to work with; the message is left before a
  // BID is made, so the journal gets no entry for it.
  if (!m.header) {
    ++counts.refused;
    if (tell) tell("message refused, its S-line is not one: " + m.sLineText);
    return;
  }
  const SLine& s = *m.header;
  const std::string bid = MessageBid(m);
  if (thisRun_.count(bid) || journal_.Handled(bid)) {
    ++counts.seenBefore;
    if (tell) tell("message $" + bid + " from " + s.from + " seen before, passed over");
    return;
  }
  // Noted before the handling, so that a second copy later in the same run is passed over as well.
  thisRun_.insert(bid);

  // Routes: every R: line; the bottom one is where the sender entered it.
  const size_t header = RouteHeaderLength(m.body);
  std::optional<RouteMark> bottom;
  for (size_t i = 0; i < header; ++i) {
    const auto mark = ParseRouteLine(m.body[i]);
    if (mark) routes_.Learn(*mark);
    // When the last R: line cannot be read, bottom stays empty even if the ones above it could be:
    // they name BBSs further on, not the sender's.
    if (i + 1 == header) bottom = mark;
  }
  // Assigned, not added: learned() is already the total since Load.
  counts.routes = routes_.learned();
  for (const auto& change : routes_.TakeNewChanges()) {
    ++counts.routeChanges;
    if (say)
      say("route of " + change.bbs + " is " + (change.inFile.empty() ? "missing" : change.inFile) +
          " in the routes file, R: line of " + change.date + " gives " + change.seen + "; not rewritten");
  }
  // What the message itself says goes first: the sender's entry, second
  // hand, only fills what is still empty after it.
  const auto reply = s.to == "WP" ? HandleWpBody(m, header, bottom, bid) : std::nullopt;
  // Builds a tagged line such as "C~Q4TOM Q~N0KN.#NEKS.KS.USA.NOAM O~931012", so that the sender's
  // entry goes through the same checks as any incoming line.
  if (bottom && IsCallsign(s.from))
    FileLine("C~" + s.from + " Q~" + bottom->Address() + " O~" + bottom->date, true);
  // Added after the filing, so that an error thrown on the way leaves the message out of the
  // journal. The second argument is the reply's number, or none.
  journal_.Add(bid, reply);
  // When there is a reply, HandleWpBody has just put it at the end of outgoing_, which is why
  // back() is this message's.
  if (tell)
    tell("message $" + bid + " from " + s.from + " to " + s.to + (s.at.empty() ? "" : " @ " + s.at) + ": " +
         (reply ? "reply $" + StationBid(*reply, options_.station) + " to " + outgoing_.back().to + " @ " +
                      outgoing_.back().at
                : "no reply"));
}

// Files the updates in the body and collects its queries, then makes one reply for all of them.
// Returns the reply's number, or nullopt when none is made; the reply itself waits in outgoing_
// for the next Checkpoint.
std::optional<int64_t> Server::HandleWpBody(const BbsMessage& m, size_t header,
                                            const std::optional<RouteMark>& bottom, const std::string& bid) {
  const SLine& s = *m.header;
  std::vector<std::string> queries;
  std::optional<ReturnAddress> returnAddress;
  // A "CALL QTH MAILBOX" line has no date of its own: it gets that of the bottom R: line, or
  // today's without one.
  const std::string dated = bottom ? bottom->date : common::TodayDate();
  for (size_t i = header; i < m.body.size(); ++i) {
    const std::string& line = m.body[i];
    ReturnAddress de;
    if (IsUpdateLine(line)) {
      FileLine(line, false);
    } else if (const auto query = QueryOf(line)) {
      queries.push_back(*query);
    } else if (const auto qth = QthUpdateOf(line)) {
      // Written as an update line, "On 931012 Q4TOM/U @ N0KN zip ? ? ?", so that one path checks
      // and files both forms.
      FileLine("On " + dated + " " + qth->call + "/U @ " + qth->mailbox + " zip ? ? ?", false);
    } else if (const DeLine kind = DeLineOf(line, de); kind == DeLine::Good) {
      // The first good DE line wins; later ones are ignored.
      if (!returnAddress) returnAddress = de;
    } else if (kind == DeLine::Bad) {
      ++counts.badDeLines;
    }
  }

  const std::string title = common::Upper(common::Trim(common::TrimControlRight(m.title)));
  // Bulletins get no reply, nor do messages from this station, from WP or with the reply title:
  // answering those could set two servers replying to each other without end.
  const bool answered = s.type == 'P' && !queries.empty() && s.from != options_.station && s.from != "WP" &&
                        title != common::Upper(kReplyTitle);
  // Without a good DE line the reply goes to the sender at the BBS of the bottom R: line; a bad DE
  // line does not prevent that.
  if (answered && !returnAddress && bottom) returnAddress = ReturnAddress{s.from, bottom->Address()};
  if (!answered || !returnAddress) {
    if (answered) ++counts.noReturnAddress;
    return std::nullopt;
  }
  OutMessage reply;
  reply.type = 'P';
  reply.to = returnAddress->call;
  reply.at = returnAddress->mailbox;
  reply.from = options_.station;
  // A reply owed since a killed run keeps the number it had then.
  const auto owed = journal_.PendingReply(bid);
  // A number is taken here, once the reply is certain, so that messages without one use none up.
  // The new number is in memory alone until Checkpoint writes it.
  const int64_t number = owed ? *owed : ++lastNumber_;
  reply.bid = StationBid(number, options_.station);
  reply.title = kReplyTitle;
  for (size_t i = 0; i < queries.size() && i < kQueriesAnswered; ++i) {
    const std::string& call = queries[i];
    std::optional<std::string> answer;
    if (const auto target = call.size() >= 2 ? common::WpFileName(call, f_.settings) : std::nullopt) {
      try {
        // Reads the run's own copy of the WP file, so that an update filed earlier, even by this
        // same message, already shows in the answer.
        const std::string& text = platform::FailuresAs<platform::TargetFileError>(
                                      [&]() -> WpStore::File& { return f_.store.Open(*target); })
                                      .text;
        // The blank ends the key: without it a query for "Q4TO" would find the entry of "Q4TOM".
        const size_t at = text.find("C~" + call + " ");
        if (at != std::string::npos) {
          const common::LineSpan span = common::RecordSpan(text, at);
          answer = UpdateLineFromRecord(common::ExtractFields(text.substr(at, span.end - at) + " "), 'G');
        }
      } catch (const platform::NextLineTrap&) {
        // A WP file that cannot be read answers as one without the entry.
      }
    }
    // One line for each query in the order asked, found or not; a callsign asked for twice is
    // answered twice.
    reply.lines.push_back(answer ? *answer : call + " not on file");
    ++counts.queries;
  }
  if (queries.size() > kQueriesAnswered) {
    const size_t left = queries.size() - kQueriesAnswered;
    counts.queriesLeftOut += static_cast<int64_t>(left);
    reply.lines.push_back(std::to_string(left) + " more queries left out: at most " +
                          std::to_string(kQueriesAnswered) + " are answered in one message");
  }
  outgoing_.push_back(std::move(reply));
  // The BID of the question, not of the reply; Checkpoint uses it to mark the question's reply as
  // written. Both lists have to be filled and cleared together.
  outgoingBids_.push_back(bid);
  return number;
}

// Puts the run's work on disk in a fixed order: WP files, routes, number, journal with the owed
// replies, outbox, journal again. Each step may be the last before a kill, and the next run goes
// on from what is there.
void Server::Checkpoint() {
  lastCheckpoint_ = std::chrono::steady_clock::now();
  // Qualified because the member function of the same name hides the free one.
  merge::Checkpoint(f_);
  f_.lastFileName = options_.routes;
  // WP files and routes go before the journal: a run killed in between handles the messages again,
  // while the other order would mark them handled with their data lost.
  routes_.Save();
  platform::seam::Reached("serve-wp-written");
  const std::string& dir = f_.settings.databaseDir;
  if (!outgoing_.empty()) {
    // Replies that reuse an owed number leave lastNumber_ as it is. A new number is written before
    // the outbox, so that a killed run may skip numbers but does not give one out twice.
    if (lastNumber_ != writtenNumber_) {
      f_.lastFileName = dir + kSeqFileName;
      WriteLastNumber(dir, lastNumber_);
      writtenNumber_ = lastNumber_;
      platform::seam::Reached("serve-seq-written");
    }
    f_.lastFileName = dir + kBidFileName;
    // Written before the outbox, with the replies still owed. If the run is killed after the
    // outbox write, the next one makes the reply under the same number, and AppendToOutbox leaves
    // it out because its BID is already there.
    journal_.Write();
    platform::seam::Reached("serve-journal-written");
    f_.lastFileName = options_.outbox;
    // Adds what was really appended, so a reply the outbox already held is not counted again. If
    // this throws, outgoing_ is still whole for another Checkpoint.
    counts.replies += AppendToOutbox(options_.outbox, outgoing_);
    platform::seam::Reached("serve-outbox-written");
    journal_.RepliesWritten(outgoingBids_);
    outgoing_.clear();
    outgoingBids_.clear();
  }
  // Covers the replies just marked as written as well as messages that needed no reply, for which
  // the block above may not have run.
  if (journal_.Dirty()) {
    f_.lastFileName = dir + kBidFileName;
    journal_.Write();
    platform::seam::Reached("serve-journal-committed");
  }
}

// To be called once the inboxes are read: before that, a message read again may still need the
// number owed to it, which HandleWpBody asks the journal for.
void Server::FinishRun() {
  journal_.ForgetOwedReplies();
  Checkpoint();
}

int64_t WriteDailyUpdate(Fallowby& f, const ServeOptions& o, const std::string& since, char type,
                         const std::string& today, int64_t& messages, std::vector<SkippedEntry>& skipped) {
  // The export is held in memory, so that all messages are complete before the first file is
  // written.
  std::ostringstream text;
  const ExportResult result = ExportUpdateLines(f.settings, since, type, text);
  skipped = result.skipped;
  const std::string& dir = f.settings.databaseDir;
  int64_t number = ReadLastNumber(dir);
  std::vector<OutMessage> out;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    // Starts a message at the first line and whenever the last one is full: twice the limit and
    // one line more give three messages, no lines give none.
    if (out.empty() || out.back().lines.size() >= kUpdateLinesPerMessage) {
      OutMessage m;
      m.type = o.bulletin ? 'B' : 'P';
      m.to = o.to;
      m.at = o.toAt;
      m.from = o.station;
      // Numbers go on from the last one used: with 41 on file, two messages get 42 and 43.
      m.bid = StationBid(++number, o.station);
      m.title = kUpdateTitle;
      out.push_back(std::move(m));
    }
    out.back().lines.push_back(line);
  }
  messages = static_cast<int64_t>(out.size());
  // The last place a stop signal ends the run: nothing is written yet. Past it
  // the three writes run to their end, the date kept only after the messages.
  platform::seam::Reached("update-read");
  platform::StopOnSignal();
  // With nothing to send no number is used and the outbox is left alone; the date below is still
  // written.
  if (!out.empty()) {
    f.lastFileName = dir + kSeqFileName;
    // Before the outbox, as in Server::Checkpoint: a number used again for other text would be
    // taken for a message already there and left out.
    WriteLastNumber(dir, number);
    platform::seam::Reached("update-seq-written");
    f.lastFileName = o.outbox;
    AppendToOutbox(o.outbox, out);
    platform::seam::Reached("update-outbox-written");
  }
  f.lastFileName = dir + kUpdateDateFileName;
  // A run killed before this keeps the old date, so the next one exports the same entries again
  // under new numbers: they may go out twice, but are not missed.
  WriteLastUpdateDate(dir, today);
  platform::seam::Reached("update-date-written");
  return result.written;
}

}  // namespace merge
