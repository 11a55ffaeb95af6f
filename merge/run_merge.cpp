// The merge: the walk over the input names, the checks of each incoming line
// and its filing into the WP file of its callsign, newest entry winning.
#include <algorithm>
#include <vector>

#include "common/dates.h"
#include "common/error_report.h"
#include "common/lines.h"
#include "common/numbers.h"
#include "common/prompt_line.h"
#include "common/text.h"
#include "common/wp_record.h"
#include "merge/fallowby.h"
#include "merge/update_line.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"

namespace merge {
namespace {

using platform::IsDigit;

constexpr const char* kRejected = "Rejected ";


// The first `count` characters of a text (all of it when shorter).
std::string Left(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

// The last `count` characters of a text (all of it when shorter).
std::string Right(std::string_view text, size_t count) {
  return std::string(text.size() <= count ? text : text.substr(text.size() - count));
}

// A "~" at the field's third character or later: a tag's text inside another field.
bool StrayTilde(const std::string& field) { return field.find('~', 2) != std::string::npos; }

// A tagged field of the line: from the first occurrence of the tag, found at
// the 4th character or later, to the next blank; with `toEnd`, to the end of
// the line. Trailing characters up to code 32 removed, one blank added.
std::string TaggedField(std::string_view line, std::string_view tag, bool trim, bool toEnd) {
  const size_t at = line.find(tag);
  if (at == std::string_view::npos || at < 3) return {};
  const size_t stop = toEnd ? line.size() - 1 : std::min(line.find(' ', at), line.size());
  std::string text(line.substr(at, stop - at));
  if (trim) text = common::TrimControlRight(text);
  return text + " ";
}

// False when nobody sees the messages (an unattended run without --verbose):
// they are not even made then.
bool Shown(const Fallowby& f) { return !f.screen.muted(); }

// Row 25 texts of a merge leave the messages' own cursor where it was.
void ShowStatus(platform::Screen& screen, int col, const std::string& text) {
  const int row = screen.row();
  const int column = screen.col();
  screen.PrintAt(25, col, text);
  screen.Locate(row, column);
}

std::string FilingReport(const std::string& target, int64_t length, int64_t runCount) {
  return "Filed in < " + target + " > Filesize is <" + common::NumberForm(length) + " " + " > Run count <" +
         common::NumberForm(runCount) + " " + ">";
}

// The incoming line's date against the stored line's: the last 7 characters of
// the last-on field, and the 7 characters after the stored line's "O~" (after
// its first character when it has none).
bool IncomingIsNewer(const IncomingFields& in, const std::string& stored) {
  const double incoming = common::DateValue(common::TrimControlRight(Right(in.lastOn, 7)));
  const size_t tag = stored.find("O~");
  const std::string storedText = tag == std::string::npos ? stored.substr(std::min<size_t>(1, stored.size()), 7)
                                                          : stored.substr(tag + 2, 7);
  return incoming > common::DateValue(common::TrimControlRight(storedText));
}

enum class Filing { Done, OverCapacity };

// The field texts of a stored line (without its line end), read as an incoming line's are.
IncomingFields StoredFields(std::string_view stored) {
  const std::string line = std::string(stored) + " ";
  IncomingFields fields;
  fields.callsign = line.substr(0, line.find(' ')) + " ";
  fields.homeBbs = TaggedField(line, "Q~", false, false);
  fields.lastOn = TaggedField(line, "O~", true, false);
  fields.expiresOn = TaggedField(line, "E~", true, false);
  fields.name = TaggedField(line, "N~", true, false);
  fields.zipCode = TaggedField(line, "Z~", true, false);
  fields.location = TaggedField(line, "L~", true, true);
  return fields;
}

// The fields after the callsign, in the order of the record.
std::string IncomingFields::* const kFieldsAfterCallsign[] = {
    &IncomingFields::homeBbs, &IncomingFields::lastOn,  &IncomingFields::expiresOn, &IncomingFields::name,
    &IncomingFields::zipCode, &IncomingFields::location};

// True when the incoming entry gives a field that the stored one lacks.
bool FillsAField(const IncomingFields& in, const IncomingFields& stored) {
  for (const auto field : kFieldsAfterCallsign)
    if ((stored.*field).empty() && !(in.*field).empty()) return true;
  return false;
}

// The BBS callsign of a home-BBS field, without its hierarchical address.
std::string_view BbsOf(std::string_view homeBbs) { return homeBbs.substr(0, homeBbs.find_first_of(". ")); }

// The lookup of a home BBS's hierarchical address; its failures drop the line.
void LookUpHomeBbs(Fallowby& f, std::string& homeBbs) {
  platform::FailuresAs<platform::TargetFileError>(
      [&] { common::LookupHierAddress(f.hier, f.screen, common::LookupForm::Fallowby, homeBbs); });
}

// Files the line into the run's copy of its target file. A failure to open the
// file or of the lookup is thrown to the caller as a TargetFileError, which
// drops the line; every other failure is thrown as it is.
Filing FileIntoTarget(Fallowby& f, IncomingFields& in, const std::string& target, FilingMode mode) {
  WpStore::File& file =
      platform::FailuresAs<platform::TargetFileError>([&]() -> WpStore::File& { return f.store.Open(target); });
  const uint64_t length = file.size;
  if (length < 5) {
    std::string record = BuildIncomingRecord(in);
    if (Shown(f)) {
      PrintRow(f.screen, "Add " + record.substr(0, record.size() - 3) + "    ");
      PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(record.size()), f.runCount));
    }
    f.store.Change(file, std::move(record));
    ++f.counts.added;
    return Filing::Done;
  }
  if (static_cast<double>(length) > f.settings.fileSizeLimit) return Filing::OverCapacity;

  const std::string& text = file.text;
  const size_t at = WpStore::FindKey(file, in.callsign);
  const bool lookupPresent = common::HierLookupAvailable(f.hier);
  if (at != std::string::npos) {
    const common::LineSpan line = common::RecordSpan(text, at);
    const std::string stored = text.substr(at, line.end - at);
    const bool secondHand = mode == FilingMode::SecondHand;
    // Only a second-hand entry is weighed field by field.
    const IncomingFields storedFields = secondHand ? StoredFields(stored) : IncomingFields{};
    if (secondHand ? !FillsAField(in, storedFields) : !IncomingIsNewer(in, stored)) {
      ++f.counts.kept;
      return Filing::Done;
    }
    // A second-hand entry keeps the stored home BBS; only one it fills is looked up.
    if (!secondHand || storedFields.homeBbs.empty()) {
      if (lookupPresent && in.homeBbs.find('.') == std::string::npos) LookUpHomeBbs(f, in.homeBbs);
      if (in.homeBbs.empty()) {
        ++f.counts.notFiled;
        return Filing::Done;
      }
    }
    const std::string record = MergedRecord(in, stored, mode);
    f.store.ReplaceRecord(file, at, record);
    if (Shown(f)) {
      PrintRow(f.screen, "Edit " + record.substr(2) + "    ");
      PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(length), f.runCount));
    }
    ++f.counts.replaced;
    return Filing::Done;
  }

  if (lookupPresent) LookUpHomeBbs(f, in.homeBbs);
  if (in.homeBbs.empty()) {
    ++f.counts.notFiled;
    return Filing::Done;
  }
  const std::string record = BuildIncomingRecord(in);
  f.store.AppendRecord(file, record);
  if (Shown(f)) {
    PrintRow(f.screen, "Add " + record.substr(2) + "    ");
    PrintRow(f.screen, FilingReport(target, static_cast<int64_t>(file.size), f.runCount));
  }
  ++f.counts.added;
  return Filing::Done;
}

void MergeLine(Fallowby& f, std::string_view line) {
  auto fields = CheckIncomingLine(f, line);
  if (fields) FileIncomingLine(f, *fields, FilingModeOf(line));
}

// The reasons of a rejection: on the screen each stands as a row above the
// rejected line; in a log each follows it, on a line of its own.
class Rejection {
 public:
  explicit Rejection(platform::Screen& screen) : screen_(screen) {}
  void Reason(const std::string& text) {
    if (screen_.logging()) reasons_.push_back(text);
    else PrintRow(screen_, text);
  }
  // The rejected line, without a line end on the screen: the next message goes on there.
  void Line(const std::string& text) {
    screen_.Print(text);
    if (!screen_.logging()) return;
    screen_.NewLine();
    for (const std::string& reason : reasons_) PrintRow(screen_, reason);
  }

 private:
  platform::Screen& screen_;
  std::vector<std::string> reasons_;  // held for a log until the line is out
};

}  // namespace

std::string BuildIncomingRecord(const IncomingFields& in) {
  return in.callsign + in.homeBbs + in.lastOn + in.expiresOn + in.name + in.zipCode + in.location + "\r\n";
}

FilingMode FilingModeOf(std::string_view line) {
  if (!IsUpdateLine(line)) return FilingMode::Whole;
  return IsSecondHandUpdateLine(line) ? FilingMode::SecondHand : FilingMode::Update;
}

std::string MergedRecord(const IncomingFields& in, std::string_view stored, FilingMode mode) {
  if (mode == FilingMode::Whole) return BuildIncomingRecord(in);
  IncomingFields merged = StoredFields(stored);
  for (const auto field : kFieldsAfterCallsign) {
    const std::string& given = in.*field;
    if (given.empty()) continue;
    if (mode == FilingMode::Update || (merged.*field).empty()) merged.*field = given;
  }
  // A home BBS given without its hierarchical address keeps the address stored for that BBS.
  if (mode == FilingMode::Update && in.homeBbs.find('.') == std::string::npos) {
    const IncomingFields storedFields = StoredFields(stored);
    if (storedFields.homeBbs.find('.') != std::string::npos && BbsOf(storedFields.homeBbs) == BbsOf(in.homeBbs))
      merged.homeBbs = storedFields.homeBbs;
  }
  return BuildIncomingRecord(merged);
}

std::optional<IncomingFields> CheckIncomingLine(Fallowby& f, std::string_view incoming) {
  auto& s = f.screen;
  // A WP update line is checked as the tagged line it stands for; one that
  // does not have the form of an update line is refused whole.
  std::string fromUpdate;
  if (IsUpdateLine(incoming)) {
    const auto tagged = TaggedFromUpdateLine(incoming);
    if (!tagged) {
      ++f.counts.read;
      ++f.counts.rejected;
      Rejection rejection(s);
      rejection.Reason(std::string(kRejected) + " Bad update line");
      rejection.Line("Bad format" + Left(std::string(incoming) + " ", 20));
      return std::nullopt;
    }
    fromUpdate = *tagged;
    incoming = fromUpdate;
  }
  if (incoming.substr(0, 2) != "C~") return std::nullopt;
  ++f.counts.read;
  bool bad = false;
  const std::string line = std::string(incoming) + " ";
  IncomingFields in;
  Rejection rejection(s);

  in.callsign = line.substr(0, line.find(' ')) + " ";
  if (in.callsign.size() > 9) bad = true;
  // A line end inside the callsign (a stray LF) would make its record's key
  // span two lines of the WP file: it is refused as a callsign too long is.
  if (in.callsign.find_first_of("\r\n") != std::string::npos) bad = true;
  if (StrayTilde(in.callsign)) bad = true;
  bool digit = false;
  for (char c : in.callsign) digit |= IsDigit(c);
  if (!digit) {
    rejection.Reason(std::string(kRejected) + " Bad callsign");
    bad = true;
  }

  in.homeBbs = TaggedField(line, "Q~", false, false);
  if (StrayTilde(in.homeBbs)) bad = true;
  bool homeDigit = false;
  for (size_t i = 0; i < in.homeBbs.size() && i < 8 && !homeDigit; ++i) homeDigit = IsDigit(in.homeBbs[i]);
  if (!homeDigit) {
    rejection.Reason(std::string(kRejected) + " Bad QTH");
    bad = true;
  }

  std::string* const tagged[] = {&in.lastOn, &in.expiresOn, &in.name, &in.zipCode};
  const char* const tags[] = {"O~", "E~", "N~", "Z~"};
  for (int i = 0; i < 4; ++i) {
    *tagged[i] = TaggedField(line, tags[i], true, false);
    if (StrayTilde(*tagged[i])) bad = true;
  }
  in.location = TaggedField(line, "L~", true, true);
  if (StrayTilde(in.location)) bad = true;

  if (bad) {
    ++f.counts.rejected;
    rejection.Line("Bad format" + Left(line, 20));
    return std::nullopt;
  }
  s.NewLine();
  if (Shown(f)) PrintRow(s, "Checking " + in.callsign);
  ++f.runCount;
  return in;
}

void FileIncomingLine(Fallowby& f, IncomingFields& in, FilingMode mode) {
  // The callsign as it came; a one-character callsign has no group digit.
  const std::string callsign = in.callsign.substr(2, in.callsign.size() - 3);
  const auto target = callsign.size() >= 2 ? common::WpFileName(callsign, f.settings) : std::nullopt;
  if (!target) {
    ++f.counts.notFiled;
    FinishLine(f, in);
    return;
  }
  if (Shown(f)) ShowStatus(f.screen, 50, Left(" To > " + *target + std::string(20, ' '), 29));
  Filing filing = Filing::Done;
  try {
    filing = FileIntoTarget(f, in, *target, mode);
  } catch (const platform::NextLineTrap&) {
    // The line is dropped; the merge goes on with the next one.
    ++f.counts.notFiled;
  }
  if (filing == Filing::OverCapacity) {
    f.capacityFile = *target;
    throw platform::RunError(platform::kCapacityExceeded, *target);
  }
  FinishLine(f, in);
}

void FinishLine(Fallowby& f, IncomingFields& fields) {
  fields = IncomingFields{};
  if (f.store.Due()) Checkpoint(f);
  LineStopCheck(f);
}

namespace {

constexpr size_t kInputPiece = 65536;

// The end of the last whole line of `text` that can be cut off without
// changing how the lines split: after an LF in a text without CR, after a CR
// whose next byte is known (with that byte when it is the LF of the pair).
size_t WholeLinesEnd(std::string_view text, bool crText) {
  if (!crText) {
    const size_t lf = text.rfind('\n');
    return lf == std::string_view::npos ? 0 : lf + 1;
  }
  if (text.size() < 2) return 0;
  const size_t cr = text.rfind('\r', text.size() - 2);
  if (cr == std::string_view::npos) return 0;
  return cr + 1 + (text[cr + 1] == '\n' ? 1 : 0);
}

}  // namespace

bool MergeInputFile(Fallowby& f, const std::string& name) {
  // Only a plain file is read: a pipe or a device of that name would never end.
  if (!platform::files::Exists(name)) return false;
  bool entrySeen = false;  // a "C~" or "On " line of the file was merged
  try {
    // Only the opening and the reads of the input file belong to its trap.
    platform::files::ByteReader reader =
        platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ByteReader(name); });
    const auto readPiece = [&](uint64_t at) {
      return platform::FailuresAs<platform::InputFileError>([&] { return reader.Read(at, kInputPiece); });
    };
    // The reading rule depends on whether the file holds a CR anywhere.
    bool crText = false;
    for (uint64_t at = 0; at < reader.Length() && !crText; at += kInputPiece)
      crText = readPiece(at).find('\r') != std::string::npos;
    // The lines are taken piece by piece, so that memory does not grow with the file.
    std::string pending;
    for (uint64_t at = 0;; at += kInputPiece) {
      const std::string piece = readPiece(at);
      pending += piece;
      const bool last = piece.size() < kInputPiece;
      const size_t cut = last ? pending.size() : WholeLinesEnd(pending, crText);
      const std::string_view whole = std::string_view(pending).substr(0, cut);
      for (const common::LineSpan& span : common::SplitLineSpans(whole, common::LineRule::MergeInput)) {
        const std::string_view line = whole.substr(span.start, span.end - span.start);
        entrySeen |= line.starts_with("C~") || IsUpdateLine(line);
        MergeLine(f, line);
      }
      pending.erase(0, cut);
      if (last) break;
    }
  } catch (const platform::NextFileTrap&) {
    // Before its first entry a file that cannot be read is passed over; later the general trap takes it.
    if (entrySeen) throw;
    return false;
  }
  return true;
}

void MergeDirectory(Fallowby& f, const std::string& path) {
  auto& s = f.screen;
  // The input walk always tries all 260 names, whatever the database's format.
  for (const auto& file : common::WpFileWalk(path, false)) {
    f.lastFileName = file.name;
    ShowStatus(s, 1, Left("Fm > " + file.name + std::string(20, ' '), 27));
    if (f.console.TakeWaitingKey()) StopCheck(f);
    MergeInputFile(f, file.name);
  }
}

void BeginMergeRun(Fallowby& f) {
  f.store = WpStore{};
  f.counts = MergeCounts{};
}

void EndMergeRunByError(Fallowby& f, const std::string& input, const platform::RunError& error) {
  platform::RunError reported = error;
  // A checkpoint that failed is not tried again; any other error lets one run.
  if (f.store.failedName.empty()) {
    try {
      Checkpoint(f);
    } catch (const platform::RunError& failed) {
      reported = failed;
    }
  }
  AppendMergeLog(input, f.counts,
                 "ended by error " + std::to_string(reported.number()) + " (" +
                     std::string(common::ErrorMessage(reported.number())) + ")");
  throw reported;
}

State RunMerge(Fallowby& f) {
  auto& s = f.screen;
  s.Clear();
  common::ShowPromptLine(s, kStopPrompt);
  s.Locate(1, 1);
  BeginMergeRun(f);
  bool logged = false;
  try {
    DatabaseHold hold(f);
    MergeDirectory(f, f.inputPath);
    Checkpoint(f);
    logged = true;
    if (const int failed = AppendMergeLog(f.inputPath, f.counts, "completed"))
      PrintRow(s, "MERGE.LOG could not be written:" + common::NumberForm(failed) + " " +
                      std::string(common::ErrorMessage(failed)));
    f.console.Tone(1000, 2);
    f.endOfRun = true;
    StopCheck(f);
  } catch (const ReturnToStart&) {
    if (!logged) AppendMergeLog(f.inputPath, f.counts, "abandoned");
    throw;
  } catch (const platform::RunError& e) {
    if (logged) throw;
    EndMergeRunByError(f, f.inputPath, e);
  }
  return State::StartScreen;
}

}  // namespace merge
