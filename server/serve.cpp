// The server run: the inbox files taken by their work names, each message
// handled once by its BID, and the checkpoint that puts it all on disk in an
// order that a killed run can always be run again from.
#include "server/serve.h"

#include <sstream>

#include "merge/update_line.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/seam.h"
#include "platform/stop_points.h"
#include "server/route_line.h"
#include "wp/callsign.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"
#include "wp/wp_record.h"

namespace merge {
namespace {

using platform::IsDigit;

constexpr const char* kReplyTitle = "WP reply";
constexpr const char* kUpdateTitle = "WP Update";

using common::IsCallsign;
using common::IsCallsignWithDigit;

// A mailbox: a BBS callsign, with or without its hierarchical address.
bool IsMailbox(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return IsCallsignWithDigit(text);
  return IsHierAddress(text);
}

std::string Squeezed(std::string_view line) {
  std::string out;
  for (char c : line)
    if (c != ' ' && c != '\t') out += platform::UpperAscii(c);
  return out;
}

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
  const std::string call = s.substr(0, s.size() - 4);
  if (!IsCallsign(call)) return std::nullopt;
  return call;
}

struct QthUpdate {
  std::string call;
  std::string mailbox;
};

// "CALL QTH MAILBOX"
std::optional<QthUpdate> QthUpdateOf(std::string_view line) {
  const auto w = Words(line);
  if (w.size() != 3 || w[1] != "QTH" || !IsCallsignWithDigit(w[0]) || !IsMailbox(w[2])) return std::nullopt;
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
  for (size_t i = 1; i < w.size(); ++i) rest += (i > 1 ? " " : "") + w[i];
  // "73 de Q4TOM" and "DE Q4TOM" are signatures, not return addresses.
  const size_t at = rest.find('@');
  if (at == std::string::npos) return DeLine::No;
  const std::string call = common::Trim(rest.substr(0, at));
  const std::string mailbox = common::Trim(rest.substr(at + 1));
  if (!IsCallsignWithDigit(call) || !IsMailbox(mailbox)) return DeLine::Bad;
  address = {call, mailbox};
  return DeLine::Good;
}

uint64_t Fnv(uint64_t h, std::string_view text) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The last part of a DOS name as given (see DirectoryPart).
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}


// The number of a work name "BASE.WORKn" of `base`; nullopt for other names.
std::optional<int64_t> WorkNumber(const std::string& name, const std::string& base) {
  const std::string upper = common::Upper(name);
  const std::string prefix = common::Upper(base) + kWorkSuffix;
  if (!upper.starts_with(prefix) || upper.size() == prefix.size() || upper.size() - prefix.size() > 9)
    return std::nullopt;
  int64_t n = 0;
  for (size_t i = prefix.size(); i < upper.size(); ++i) {
    if (!IsDigit(upper[i])) return std::nullopt;
    n = n * 10 + (upper[i] - '0');
  }
  return n;
}

// The BBS of a mailbox: its callsign, up to the first ".".
std::string BbsOf(std::string_view mailbox) { return std::string(mailbox.substr(0, mailbox.find('.'))); }

// The base of a work name (the inbox file it was taken from), or empty.
std::string WorkBase(const std::string& name) {
  const size_t at = common::Upper(name).rfind(kWorkSuffix);
  if (at == std::string::npos || at == 0) return {};
  const std::string base = name.substr(0, at);
  return WorkNumber(name, base) ? base : std::string();
}

}  // namespace

std::string ServeCountsText(const ServeCounts& c, const MergeCounts& lines) {
  using common::CountOf;
  std::string text = CountOf(c.messages, "message", "messages") + " read, " + std::to_string(c.seenBefore) +
                     " seen before, " + std::to_string(c.refused) + " refused, " +
                     CountOf(c.queries, "query", "queries") + " answered, " + CountOf(c.updates, "update", "updates") +
                     " filed, " + CountOf(c.routes, "route", "routes") + " learned, " +
                     CountOf(c.replies, "reply", "replies") + " written";
  const auto more = [&](int64_t n, const char* singular, const char* plural, const char* what) {
    if (n != 0) text += ", " + CountOf(n, singular, plural) + what;
  };
  // Counts that meet no noun.
  const auto plain = [&](int64_t n, const char* what) {
    if (n != 0) text += ", " + std::to_string(n) + " " + what;
  };
  more(c.senders, "sender", "senders", " filed");
  more(lines.rejected, "line", "lines", " rejected");
  more(c.queriesLeftOut, "query", "queries", " left out");
  plain(c.noReturnAddress, "without return address");
  more(c.badDeLines, "bad DE line", "bad DE lines", "");
  more(c.routeChanges, "route change", "route changes", " not written");
  more(c.routeLinesOver, "R: line", "R: lines", " past the 100 of a message");
  plain(c.datesAhead, "dated later than tomorrow");
  more(c.ownEntry, "line", "lines", " for the station's own entry passed over");
  plain(c.incompleteLeft, "incomplete left for the next run");
  plain(c.incompleteDropped, "incomplete dropped");
  for (const auto& [file, n] : c.notFiledFull) text += ", " + std::to_string(n) + " not filed: " + file + " full";
  return text;
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string MessageBid(const BbsMessage& m) {
  if (m.header && !m.header->bid.empty()) return m.header->bid;
  uint64_t h = 1469598103934665603ULL;
  if (m.header) {
    const SLine& s = *m.header;
    h = Fnv(h, std::string(1, s.type) + " " + s.to + " @" + s.at + " <" + s.from + "\n");
  }
  h = Fnv(h, m.title + "\n");
  for (size_t i = RouteHeaderLength(m.body); i < m.body.size(); ++i) h = Fnv(h, m.body[i] + "\n");
  char text[24];
  std::snprintf(text, sizeof text, "=%016llX", static_cast<unsigned long long>(h));
  return text;
}

Server::Server(Filer& filer, std::string& lastFileName, const ServeOptions& options)
    : filer_(filer),
      lastFileName_(lastFileName),
      options_(options),
      dir_(filer.settings.databaseDir),
      routes_(options.routes),
      completer_({}, {}),
      journal_(filer.settings.databaseDir),
      numbers_(options.station) {}

void Server::Load() {
  dir_ = filer_.settings.databaseDir;
  lastFileName_ = dir_ + kRedoFileName;
  ServerBatch::RedoLeftOver(dir_);
  lastFileName_ = options_.routes;
  routes_.Load();
  completer_ = common::HomeBbsCompleter(filer_.settings.lookupFile,
                                        [this](const std::string& bbs) { return routes_.RoutingOf(bbs); });
  journal_ = BidJournal(dir_);
  lastFileName_ = journal_.fileName();
  journal_.Load();
  // A note of a work file that is gone is of one handled whole and removed;
  // new work names stay above it while the disk may still hold it.
  notedOnDisk_ = journal_.workFiles();
  for (const auto& [name, offset] : notedOnDisk_) {
    if (platform::files::Exists(name)) continue;
    journal_.ForgetWorkFile(name);
    journalChanged_ = true;
  }
  lastFileName_ = dir_ + kSeqFileName;
  lastNumber_ = ReadLastNumber(dir_);
  // The numbers a message may still carry: remembered, queued, staged or in the outbox.
  for (const std::string& bid : journal_.bids()) numbers_.NoteBid(bid);
  const auto note = [&](std::string_view bid) { numbers_.NoteBid(bid); };
  for (const std::string& file : {dir_ + kQueueFileName, StagedName(), options_.outbox}) {
    lastFileName_ = file;
    ForEachBidIn(file, note);
  }
  queueLength_ = platform::files::Length(dir_ + kQueueFileName).value_or(0);
  // Staged content that no mark names was left by a killed hand-off: the queue still holds it.
  if (!journal_.staged) {
    lastFileName_ = StagedName();
    platform::files::RemoveIfExists(StagedName());
  }
  HandOff();
}

int64_t Server::NextNumber() {
  lastNumber_ = numbers_.Next(lastNumber_, dir_ + kSeqFileName);
  numberChanged_ = true;
  return *lastNumber_;
}

std::vector<std::string> Server::InboxFiles() {
  std::vector<std::string> files;
  for (const std::string& inbox : options_.inboxes) {
    if (!platform::files::DirectoryExists(inbox)) {
      files.push_back(inbox);
      continue;
    }
    const std::string dir = platform::files::WithSeparator(inbox);
    std::vector<std::string> bases;
    for (const std::string& name : platform::files::FileNamesIn(dir)) {
      if (name.starts_with(".")) continue;
      const std::string base = WorkBase(name);
      bases.push_back(base.empty() ? name : base);
    }
    std::sort(bases.begin(), bases.end());
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    for (const std::string& base : bases) files.push_back(dir + base);
  }
  return files;
}

std::vector<Server::WorkFile> Server::WorkFilesOf(const std::string& inbox) {
  std::vector<WorkFile> works;
  const std::string dir = DirectoryPart(inbox);
  const std::string base = BaseName(inbox);
  for (const std::string& name : platform::files::FileNamesIn(dir.empty() ? "." : dir))
    if (const auto n = WorkNumber(name, base)) works.push_back({*n, dir + name});
  std::sort(works.begin(), works.end(), [](const WorkFile& a, const WorkFile& b) { return a.number < b.number; });
  return works;
}

bool Server::Run(const std::function<bool()>& stop) {
  bool stopped = false;
  for (const std::string& inbox : InboxFiles()) {
    lastFileName_ = inbox;
    HandleInbox(inbox, stop, stopped);
    if (!stopped && stop()) {
      stopped = true;
      Commit();
    }
    if (stopped) return false;
  }
  Commit();
  return true;
}

void Server::HandleInbox(const std::string& inbox, const std::function<bool()>& stop, bool& stopped) {
  std::vector<WorkFile> works = WorkFilesOf(inbox);
  if (platform::files::Exists(inbox)) {
    // The BBS goes on with a new file of the old name while this one is
    // handled. Its number is above every work name the journal may still
    // note, so that no old note ever applies to it.
    int64_t number = works.empty() ? 0 : works.back().number;
    const std::string dir = DirectoryPart(inbox);
    const std::string base = BaseName(inbox);
    const auto above = [&](const std::map<std::string, uint64_t>& noted) {
      for (const auto& [name, offset] : noted)
        if (DirectoryPart(name) == dir)
          if (const auto n = WorkNumber(BaseName(name), base)) number = std::max(number, *n);
    };
    above(notedOnDisk_);
    above(journal_.workFiles());
    const std::string work = inbox + kWorkSuffix + std::to_string(number + 1);
    platform::files::RenameNew(inbox, work);
    works.push_back({number + 1, work});
    platform::seam::Reached(platform::stop::kServeInboxTaken);
  }
  // The work files are one stream. `handledIn` and `handledTo` say where the
  // messages handled end: the files before it are done with.
  MessageLines lines;
  MessageReader reader;
  size_t handledIn = 0;
  uint64_t handledTo = works.empty() ? 0 : journal_.HandledUpTo(works[0].name);
  std::vector<uint64_t> lengths;  // of the work files opened
  size_t doneWith = 0;            // work files before it are noted as handled whole
  // Notes how far the stream is handled; the files before `upTo` are done
  // with, for the next batch to remove.
  const auto noteHandled = [&](size_t upTo) {
    // A file handled to its end is done with too: what is left begins in the next.
    while (upTo + 1 < works.size() && upTo < lengths.size() && handledTo >= lengths[upTo]) {
      ++upTo;
      handledTo = journal_.HandledUpTo(works[upTo].name);
      handledIn = upTo;
    }
    for (; doneWith < upTo; ++doneWith) {
      journal_.SetHandledUpTo(works[doneWith].name, lengths[doneWith]);
      removable_.emplace_back(works[doneWith].name, lengths[doneWith]);
    }
    if (upTo < works.size()) journal_.SetHandledUpTo(works[upTo].name, handledTo);
    journalChanged_ = true;
  };
  constexpr size_t kPiece = 1 << 16;
  for (size_t i = 0; i < works.size() && !stopped; ++i) {
    lastFileName_ = works[i].name;
    platform::files::ByteReader file(works[i].name);
    lengths.push_back(file.Length());
    const uint64_t from = std::min(journal_.HandledUpTo(works[i].name), file.Length());
    if (!reader.InMessage() && lines.AtLineStart() && from > 0) {
      handledIn = i;
      handledTo = from;
    }
    // A message the earlier file left open, when this file begins with a
    // message of its own, was cut off and will never end.
    bool firstLine = reader.InMessage() && lines.AtLineStart();
    for (uint64_t at = from; at < file.Length() && !stopped; at += kPiece) {
      lines.Feed(file.Read(at, kPiece), at, [&](std::string_view line, uint64_t end) {
        if (firstLine && !common::TrimControlRight(line).empty()) {
          firstLine = false;
          if (reader.InMessage() && OpensMessage(line) && ParseSLine(line)) {
            reader.DropOpenMessage();
            ++counts.incompleteDropped;
          }
        }
        if (!reader.Take(line)) return true;
        HandleMessage(reader.Finished());
        handledIn = i;
        handledTo = end;
        platform::seam::Reached(platform::stop::kServeMessage);
        stopped = stop();
        if (stopped || std::chrono::steady_clock::now() - lastCommit_ >= std::chrono::seconds(1)) {
          noteHandled(handledIn);
          Commit();
        }
        return !stopped;
      });
    }
  }
  if (stopped || works.empty()) return;
  // Everything read: a stream that ends between two messages is done with
  // whole; one that ends in an unfinished message keeps its work files from
  // the last message handled on, for the next run to read on.
  const bool unfinished = reader.InMessage() || !lines.AtLineStart();
  if (reader.InMessage()) ++counts.incompleteLeft;
  noteHandled(unfinished ? handledIn : works.size());
  Commit();
}

void Server::FileLine(std::string_view line, bool secondHand) {
  const int64_t before = filer_.counts.added + filer_.counts.replaced;
  if (auto fields = CheckIncomingLine(filer_, line)) {
    if (common::Upper(fields->callsign) == options_.station) {
      ++counts.ownEntry;
      return;
    }
    // The station's own BBS has the address --station gives, whatever the lookup file says.
    if (common::Upper(fields->homeBbs) == options_.station) fields->homeBbs = options_.stationAddress;
    // A bare home BBS filed with its full address when the routes or the lookup file know it;
    // the lookup file failing drops the line, as the filing's own lookup does.
    fields->homeBbs = platform::FailuresAs<platform::TargetFileError>(
        [&] { return completer_.Complete(fields->homeBbs); });
    const auto mode = secondHand ? FilingMode::SecondHand : FilingModeOf(line);
    std::string target;
    if (FileIncomingEntry(filer_, *fields, mode, &target) == Filed::OverCapacity)
      ++counts.notFiledFull[BaseName(target)];
  }
  const int64_t filed = filer_.counts.added + filer_.counts.replaced - before;
  (secondHand ? counts.senders : counts.updates) += filed;
}

void Server::HandleMessage(const BbsMessage& m) {
  ++counts.messages;
  if (!m.header) {
    ++counts.refused;
    NoteHandled(MessageBid(m), "?", "refused: its S-line is not one: " + m.sLineText, {});
    return;
  }
  const SLine& s = *m.header;
  const std::string bid = MessageBid(m);
  if (journal_.Handled(bid)) {
    ++counts.seenBefore;
    NoteHandled(bid, s.from, "seen before", {"passed over"});
    return;
  }
  const int64_t filedBefore = filer_.counts.added + filer_.counts.replaced;
  const int64_t learnedBefore = routes_.learned();
  answers_.clear();
  queriesAsked_ = 0;
  journal_.Add(bid);
  journalChanged_ = true;

  // Routes: every R: line kept; the bottom one is where the sender entered it.
  // The station's own address is the one --station gives, never one learned.
  const size_t header = RouteHeaderLength(m.body);
  counts.routeLinesOver += m.routeLinesOver;
  std::optional<RouteMark> bottom;
  for (size_t i = 0; i < header; ++i) {
    auto mark = ParseRouteLine(m.body[i]);
    if (mark && common::LaterThanTomorrow(mark->date)) {
      ++counts.datesAhead;
      mark.reset();
    }
    if (mark && mark->bbs == options_.station) mark->routing = options_.stationAddress.substr(options_.station.size());
    else if (mark) routes_.Learn(*mark);
    if (i + 1 == header) bottom = mark;
  }
  counts.routes = routes_.learned();
  for (const auto& change : routes_.TakeNewChanges()) {
    ++counts.routeChanges;
    if (say)
      say("route of " + change.bbs + " is " + (change.inFile.empty() ? "missing" : change.inFile) +
          " in the routes file, R: line of " + change.date + " gives " + change.seen + "; not rewritten");
  }
  // What the message itself says goes first: the sender's entry, second
  // hand, only fills what is still empty after it.
  auto reply = s.to == "WP" ? HandleWpBody(m, header, bottom) : std::nullopt;
  if (bottom && IsCallsignWithDigit(s.from))
    FileLine("C~" + s.from + " Q~" + bottom->Address() + " O~" + bottom->date, true);
  if (reply) {
    queued_ += MessageText(*reply);
    ++queuedCount_;
  }
  const std::string title = common::Upper(common::Trim(common::TrimControlRight(m.title)));
  std::string kind = s.type == 'B' ? "bulletin" : "message";
  if (s.to == "WP")
    kind = title == common::Upper(kReplyTitle) ? "reply from another server" : queriesAsked_ ? "query" : "update";
  kind += " to " + s.to + (s.at.empty() ? "" : " @ " + s.at);
  std::vector<std::string> results;
  if (!answers_.empty()) {
    std::string answered = "queries: ";
    for (size_t i = 0; i < answers_.size(); ++i) answered += (i ? ", " : "") + answers_[i];
    results.push_back(answered);
  }
  results.push_back(common::CountOf(filer_.counts.added + filer_.counts.replaced - filedBefore, "line filed",
                                    "lines filed"));
  if (const int64_t learned = routes_.learned() - learnedBefore; learned > 0)
    results.push_back(common::CountOf(learned, "route learned", "routes learned"));
  results.push_back(reply ? "reply $" + reply->bid + " to " + reply->to + " @ " + reply->at : "no reply");
  NoteHandled(bid, s.from, kind, results);
}

void Server::NoteHandled(const std::string& bid, const std::string& from, const std::string& kind,
                         const std::vector<std::string>& results) {
  std::string line = common::LogTimeStamp() + " | $" + common::LogField(bid, 40) + " from " +
                     common::LogField(from, 40) + " | " + common::LogField(kind) + " |";
  for (size_t i = 0; i < results.size(); ++i) line += (i ? "; " : " ") + common::LogField(results[i], 1000);
  if (tell) tell(line);
  logPending_ += line + "\r\n";
}



std::optional<OutMessage> Server::HandleWpBody(const BbsMessage& m, size_t header,
                                               const std::optional<RouteMark>& bottom) {
  const SLine& s = *m.header;
  std::vector<std::string> queries;
  std::optional<ReturnAddress> returnAddress;
  const std::string dated = bottom ? bottom->date : common::TodayDate();
  for (size_t i = header; i < m.body.size(); ++i) {
    const std::string& line = m.body[i];
    ReturnAddress de;
    if (IsUpdateLine(line)) {
      FileLine(line, false);
    } else if (const auto query = QueryOf(line)) {
      queries.push_back(*query);
    } else if (const auto qth = QthUpdateOf(line)) {
      // Only CALL tells first hand where CALL is at home; anyone else's word only fills.
      FileLine("On " + dated + " " + qth->call + (qth->call == s.from ? "/U" : "/G") + " @ " + qth->mailbox +
                   " zip ? ? ?",
               false);
    } else if (const DeLine kind = DeLineOf(line, de); kind == DeLine::Good) {
      if (!returnAddress) returnAddress = de;
    } else if (kind == DeLine::Bad) {
      ++counts.badDeLines;
    }
  }

  queriesAsked_ = queries.size();
  const std::string title = common::Upper(common::Trim(common::TrimControlRight(m.title)));
  const bool answered = s.type == 'P' && !queries.empty() && s.from != options_.station && s.from != "WP" &&
                        title != common::Upper(kReplyTitle);
  if (answered && !returnAddress && bottom) returnAddress = ReturnAddress{s.from, bottom->Address()};
  if (!answered || !returnAddress) {
    if (answered) ++counts.noReturnAddress;
    return std::nullopt;
  }
  OutMessage reply;
  reply.type = 'P';
  reply.to = returnAddress->call;
  reply.at = BbsOf(returnAddress->mailbox) == options_.station ? options_.stationAddress : returnAddress->mailbox;
  reply.from = options_.station;
  reply.bid = StationBid(NextNumber(), options_.station);
  reply.title = kReplyTitle;
  for (size_t i = 0; i < queries.size() && i < kQueriesAnswered; ++i) {
    const std::string& call = queries[i];
    std::optional<std::string> answer;
    if (const auto target = call.size() >= 2 ? common::WpFileName(call, filer_.settings) : std::nullopt) {
      try {
        const std::string& text = platform::FailuresAs<platform::TargetFileError>(
                                      [&]() -> WpStore::File& { return filer_.store.Open(*target); })
                                      .text;
        const size_t at = text.find("C~" + call + " ");
        if (at != std::string::npos) {
          const common::LineSpan span = common::RecordSpan(text, at);
          common::WpRecord found = common::ExtractFields(text.substr(at, span.end - at) + " ");
          found.homeBbs = AnsweredHomeBbs(found.homeBbs);
          answer = UpdateLineFromRecord(found, 'G');
        }
      } catch (const platform::NextLineTrap&) {
        // A WP file that cannot be read answers as one without the entry.
      }
    }
    reply.lines.push_back(answer ? *answer : call + " not on file");
    answers_.push_back(call + (answer ? " found" : " not on file"));
    ++counts.queries;
  }
  if (queries.size() > kQueriesAnswered) {
    const size_t left = queries.size() - kQueriesAnswered;
    counts.queriesLeftOut += static_cast<int64_t>(left);
    reply.lines.push_back(std::to_string(left) + " more queries left out: at most " +
                          std::to_string(kQueriesAnswered) + " are answered in one message");
  }
  return reply;
}

std::string Server::AnsweredHomeBbs(const std::string& homeBbs) {
  try {
    return platform::FailuresAs<platform::TargetFileError>([&] { return completer_.Complete(homeBbs); });
  } catch (const platform::NextLineTrap&) {
    // A lookup file that cannot be read leaves the answer as the entry stores it.
    return homeBbs;
  }
}

void Server::QueueOwn(std::vector<OutMessage> messages, const std::string& alsoFile, const std::string& alsoText) {
  for (OutMessage& m : messages) {
    m.bid = StationBid(NextNumber(), options_.station);
    queued_ += MessageText(m);
    ++queuedCount_;
  }
  alsoFile_ = alsoFile;
  alsoText_ = alsoText;
}

void Server::Commit() {
  lastCommit_ = std::chrono::steady_clock::now();
  ServerBatch batch;
  for (const WpStore::File* file : filer_.store.ChangedFiles()) batch.ReplaceWithKept(file->path, file->dosName, file->text);
  if (std::string routes = routes_.TextToSave(); !routes.empty())
    batch.Replace(platform::files::WritePath(routes_.fileName()), routes_.fileName(), std::move(routes));
  const std::string queue = dir_ + kQueueFileName;
  if (!queued_.empty()) batch.WriteAt(queue, queueLength_, queued_);
  if (numberChanged_) {
    const std::string seq = dir_ + kSeqFileName;
    batch.Replace(platform::files::WritePath(seq), seq, LastNumberText(*lastNumber_));
  }
  if (!alsoFile_.empty()) batch.Replace(platform::files::WritePath(alsoFile_), alsoFile_, alsoText_);
  if (journalChanged_ || !batch.empty())
    batch.Replace(platform::files::WritePath(journal_.fileName()), journal_.fileName(), journal_.Text());
  lastFileName_ = dir_ + kRedoFileName;
  batch.Commit(dir_);
  filer_.store.MarkWritten();
  routes_.Saved();
  queueLength_ += queued_.size();
  counts.replies += queuedCount_;
  queued_.clear();
  queuedCount_ = 0;
  numberChanged_ = journalChanged_ = false;
  alsoFile_.clear();
  alsoText_.clear();
  if (!logPending_.empty()) {
    if (logHandled) logHandled(logPending_);
    logPending_.clear();
  }
  // Work files are removed once the batch that finished them is on disk;
  // their notes go with the next batch.
  for (const auto& [name, length] : removable_) {
    lastFileName_ = name;
    // A BBS that still wrote to the file it had open when it was taken made it longer: its
    // note keeps it for the next run to read on.
    if (platform::files::Length(name).value_or(0) > length) continue;
    platform::files::RemoveIfExists(name);
    // On disk before the note goes, so that a crash never brings back a file without its note.
    platform::files::SyncDirectory(platform::files::WritePath(name));
    journal_.ForgetWorkFile(name);
    journalChanged_ = true;
    platform::seam::Reached(platform::stop::kServeWorkRemoved);
  }
  removable_.clear();
  HandOff();
}

// The outbox is made only when it is absent or empty, by the rename of its
// whole next content, staged beside it; the journal's mark says a staged file
// is the queue's, so that a killed hand-off neither loses nor doubles it.
void Server::HandOff() {
  const std::string staged = StagedName();
  const std::string& outbox = options_.outbox;
  const auto rename = [&] {
    lastFileName_ = outbox;
    if (!OutboxFree(outbox)) return false;
    platform::files::RemoveIfExists(outbox);
    platform::files::RenameNew(staged, outbox);
    platform::seam::Reached(platform::stop::kServeOutboxHanded);
    journal_.staged = false;
    lastFileName_ = journal_.fileName();
    platform::files::ReplaceAll(journal_.fileName(), journal_.Text());
    return true;
  };
  if (journal_.staged) {
    if (platform::files::Exists(staged)) {
      if (!rename()) return;
    } else {
      // Renamed before a kill: the mark goes before anything is staged again.
      journal_.staged = false;
      lastFileName_ = journal_.fileName();
      platform::files::ReplaceAll(journal_.fileName(), journal_.Text());
    }
  }
  if (queueLength_ == 0 || !OutboxFree(outbox)) return;
  const std::string queue = dir_ + kQueueFileName;
  lastFileName_ = staged;
  CopyWhole(queue, staged);
  platform::seam::Reached(platform::stop::kServeOutboxStaged);
  journal_.staged = true;
  ServerBatch batch;
  batch.WriteAt(queue, 0, "");
  batch.Replace(platform::files::WritePath(journal_.fileName()), journal_.fileName(), journal_.Text());
  lastFileName_ = dir_ + kRedoFileName;
  batch.Commit(dir_);
  queueLength_ = 0;
  rename();
}

int64_t WriteDailyUpdate(Filer& filer, std::string& lastFileName, const ServeOptions& o, const std::string& since,
                         char type, const std::string& today, const std::function<void()>& beforeWriting,
                         int64_t& messages, std::vector<SkippedEntry>& skipped) {
  std::ostringstream text;
  common::HomeBbsCompleter completer(filer.settings.lookupFile, {});
  // Without a date to start from, nothing is sent: the date kept starts the next run.
  const ExportResult result =
      since.empty() ? ExportResult{} : ExportUpdateLines(filer.settings, since, type, text, &completer);
  skipped = result.skipped;
  std::vector<OutMessage> out;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    if (out.empty() || out.back().lines.size() >= kUpdateLinesPerMessage) {
      OutMessage m;
      m.type = o.bulletin ? 'B' : 'P';
      m.to = o.to;
      m.at = o.toAt;
      m.from = o.station;
      m.title = kUpdateTitle;
      out.push_back(std::move(m));
    }
    out.back().lines.push_back(line);
  }
  messages = static_cast<int64_t>(out.size());
  Server server(filer, lastFileName, o);
  server.Load();
  // The last place the caller may stop the run: nothing is written yet. Past
  // it the messages and the date go to disk in one batch.
  platform::seam::Reached(platform::stop::kUpdateRead);
  beforeWriting();
  const std::string& dir = filer.settings.databaseDir;
  server.QueueOwn(std::move(out), dir + kUpdateDateFileName, LastUpdateDateText(today));
  server.Commit();
  return result.written;
}

}  // namespace merge
