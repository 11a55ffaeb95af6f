// The filing engine: the checks of each incoming line and its filing into
// the WP file of its callsign, newest entry winning. What it says goes to the
// caller's sink; how the run is paced and stopped is the caller's.
#include "merge/filing.h"

#include <algorithm>
#include <array>
#include <vector>

#include "merge/update_line.h"
#include "platform/ascii.h"
#include "platform/run_error.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/numbers.h"
#include "wp/text.h"
#include "wp/wp_record.h"

namespace merge {
namespace {

using platform::IsDigit;

constexpr const char* kRejected = "Rejected ";
// The longest incoming line filed; the longest sound entry is well under 200 characters.
constexpr size_t kLongestIncomingLine = 250;


// The first `count` characters of a text (all of it when shorter).
std::string Left(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

// The last `count` characters of a text (all of it when shorter).
std::string Right(std::string_view text, size_t count) {
  return std::string(text.size() <= count ? text : text.substr(text.size() - count));
}

// A "~" in a field's value: a tag's text inside another field.
bool StrayTilde(std::string_view value) { return value.find('~') != std::string_view::npos; }

// Where each field's tag first stands in `line`: one pass over the line's "~"
// instead of a search for every tag; npos for a tag it does not hold.
std::array<size_t, std::size(common::kRecordFields)> FirstTags(std::string_view line) {
  std::array<size_t, std::size(common::kRecordFields)> first;
  first.fill(std::string_view::npos);
  size_t missing = first.size();
  for (size_t p = line.find('~', 1); p != std::string_view::npos && missing > 0; p = line.find('~', p + 1)) {
    for (size_t field = 0; field < first.size(); ++field) {
      if (line[p - 1] != common::kRecordFields[field].tag[0]) continue;
      if (first[field] == std::string_view::npos) {
        first[field] = p - 1;
        --missing;
      }
      break;
    }
  }
  return first;
}

// The value of a tagged field of the incoming line whose tag first stands at
// `at`: from after the tag, when that stands at the 4th character or later, to
// the next blank or the line's end; with `toEnd`, to the line's end. With
// `trim`, trailing characters up to code 32 removed.
// Nullopt when the line gives no such field.
std::optional<std::string_view> TaggedField(std::string_view line, size_t at, bool trim, bool toEnd) {
  if (at == std::string_view::npos || at < 3) return std::nullopt;
  const size_t start = at + 2;
  const size_t stop = toEnd ? line.size() : std::min(line.find(' ', start), line.size());
  const std::string_view value = line.substr(start, stop - start);
  return trim ? common::ControlTrimmedRight(value) : value;
}

// The text of a field as the incoming line gave it: its tag, its value and one
// blank; empty when the line does not give it.
std::string FieldText(const common::WpRecord& in, size_t field) {
  const std::string& value = in.*common::kRecordFields[field].value;
  if (value.empty() && (in.givenEmpty >> field & 1) == 0) return {};
  return common::kRecordFields[field].tag + value + " ";
}

constexpr size_t kHomeBbsField = 0;
constexpr size_t kLastOnField = 1;

// The lookup of the home BBS's hierarchical address, which reads and answers
// the field's text; its failures drop the line.
void LookUpHomeBbs(Filer& filer, common::WpRecord& in) {
  std::string text = FieldText(in, kHomeBbsField);
  platform::FailuresAs<platform::TargetFileError>([&] { filer.sink.LookUp(text); });
  in.homeBbs = text.size() > 3 ? text.substr(2, text.size() - 3) : std::string();
}

std::string FilingReport(const std::string& target, int64_t length, int64_t runCount) {
  return "Filed in < " + target + " > Filesize is <" + common::NumberForm(length) + " " + " > Run count <" +
         common::NumberForm(runCount) + " " + ">";
}

// The incoming line's date against the stored line's: the last 7 characters of
// the last-on field, and the 7 characters after the stored line's "O~" (after
// its first character when it has none).
// Returns the incoming date's value less the stored one's: above 0 when newer, 0 for the same date.
double IncomingAgainstStored(const common::WpRecord& in, std::string_view stored) {
  // Of a value of six characters or more, the last 7 of its field's text are
  // its last six and the blank behind them, which the trim removes.
  const std::string& lastOn = in.lastOn;
  const double incoming =
      lastOn.size() >= 6
          ? common::DateValue(common::ControlTrimmedRight(std::string_view(lastOn).substr(lastOn.size() - 6)))
          : common::DateValue(common::TrimControlRight(Right(FieldText(in, kLastOnField), 7)));
  const size_t tag = stored.find("O~");
  const std::string_view storedText =
      tag == std::string_view::npos ? stored.substr(std::min<size_t>(1, stored.size()), 7) : stored.substr(tag + 2, 7);
  return incoming - common::DateValue(common::ControlTrimmedRight(storedText));
}

// The fields of a line that starts with "C~" (without its line end), read as
// the merge reads an incoming line; `strayTilde` tells whether a value holds a "~".
common::WpRecord FieldsOfLine(std::string_view line, bool& strayTilde) {
  common::WpRecord fields;
  // Each value is made as a new string: cheaper than an assignment into one.
  fields.callsign = std::string(line.substr(2, std::min(line.find(' '), line.size()) - 2));
  strayTilde = StrayTilde(fields.callsign);
  const auto tags = FirstTags(line);
  for (size_t field = 0; field < std::size(common::kRecordFields); ++field) {
    // The home BBS is taken as it stands, the location to the line's end.
    const bool location = field + 1 == std::size(common::kRecordFields);
    const auto value = TaggedField(line, tags[field], field != kHomeBbsField, location);
    if (!value) continue;
    fields.*common::kRecordFields[field].value = std::string(*value);
    // A field given with no value keeps its tag in the record.
    if (value->empty()) fields.givenEmpty |= static_cast<uint8_t>(1u << field);
    strayTilde |= StrayTilde(*value);
  }
  return fields;
}

// The fields of a stored line (without its line end), read as an incoming line's are.
common::WpRecord StoredFields(std::string_view stored) {
  bool strayTilde = false;
  return FieldsOfLine(stored, strayTilde);
}

// True when the incoming entry gives a field that the stored one lacks.
bool FillsAField(const common::WpRecord& in, const common::WpRecord& stored) {
  for (size_t field = 0; field < std::size(common::kRecordFields); ++field)
    if (FieldText(stored, field).empty() && !FieldText(in, field).empty()) return true;
  return false;
}

// The BBS callsign of a home-BBS field, without its hierarchical address.
std::string_view BbsOf(std::string_view homeBbs) { return homeBbs.substr(0, homeBbs.find_first_of(". ")); }

// Files the line into the run's copy of its target file. A failure to open the
// file or of the lookup is thrown to the caller as a TargetFileError, which
// drops the line; every other failure is thrown as it is.
Filed FileIntoTarget(Filer& f, common::WpRecord& in, const std::string& target, FilingMode mode) {
  WpStore::File& file =
      platform::FailuresAs<platform::TargetFileError>([&]() -> WpStore::File& { return f.store.Open(target); });
  const uint64_t length = file.size;
  if (length < 5) {
    std::string record = common::BuildRecordLine(in);
    if (f.sink.Wanted()) f.sink.Row("Add " + record.substr(0, record.size() - 3) + "    ");
    // A short text that is more than blanks and line ends stays, the new entry on a line after it.
    if (file.text.find_first_not_of(" \r\n") != std::string::npos) record = common::AppendLine(file.text, record);
    if (f.sink.Wanted()) f.sink.Row(FilingReport(target, static_cast<int64_t>(record.size()), f.runCount));
    f.store.Change(file, std::move(record));
    ++f.counts.added;
    return Filed::Added;
  }
  if (static_cast<double>(length) > f.settings.fileSizeLimit) return Filed::OverCapacity;

  const std::string& text = file.text;
  const size_t at = WpStore::FindKey(file, "C~" + in.callsign + " ");
  const bool lookupPresent = f.sink.LookupPresent();
  if (at != std::string::npos) {
    const common::LineSpan line = common::RecordSpan(text, at);
    // The stored record, read in place: the file's text is not changed before it is replaced.
    const std::string_view stored = std::string_view(text).substr(at, line.end - at);
    const bool secondHand = mode == FilingMode::SecondHand;
    // Only a second-hand entry is weighed field by field.
    const common::WpRecord storedFields = secondHand ? StoredFields(stored) : common::WpRecord{};
    const double against = secondHand ? 0 : IncomingAgainstStored(in, stored);
    if (secondHand ? !FillsAField(in, storedFields) : !(against > 0)) {
      ++f.counts.kept;
      return !secondHand && against == 0 ? Filed::KeptSameDate : Filed::Kept;
    }
    // A second-hand entry keeps the stored home BBS; only one it fills is looked up.
    if (!secondHand || FieldText(storedFields, kHomeBbsField).empty()) {
      if (lookupPresent && in.homeBbs.find('.') == std::string::npos) LookUpHomeBbs(f, in);
      if (in.homeBbs.empty()) {
        ++f.counts.notFiled;
        return Filed::NotFiled;
      }
    }
    const std::string record = MergedRecord(in, stored, mode);
    f.store.ReplaceRecord(file, line, record);
    if (f.sink.Wanted()) {
      f.sink.Row("Edit " + record.substr(2) + "    ");
      f.sink.Row(FilingReport(target, static_cast<int64_t>(length), f.runCount));
    }
    ++f.counts.replaced;
    return Filed::Replaced;
  }

  if (lookupPresent) LookUpHomeBbs(f, in);
  if (in.homeBbs.empty()) {
    ++f.counts.notFiled;
    return Filed::NotFiled;
  }
  const std::string record = common::BuildRecordLine(in);
  f.store.AppendRecord(file, record);
  if (f.sink.Wanted()) {
    f.sink.Row("Add " + record.substr(2) + "    ");
    f.sink.Row(FilingReport(target, static_cast<int64_t>(file.size), f.runCount));
  }
  ++f.counts.added;
  return Filed::Added;
}

// The reasons of a rejection, gathered until the rejected line is known; the
// sink shows them with it.
class Rejection {
 public:
  explicit Rejection(FilingSink& sink) : sink_(sink) {}
  void Reason(const std::string& text) { reasons_.push_back(text); }
  void Line(const std::string& text) { sink_.Rejected(reasons_, text); }

 private:
  FilingSink& sink_;
  std::vector<std::string> reasons_;
};

}  // namespace

FilingMode FilingModeOf(std::string_view line) {
  if (!IsUpdateLine(line)) return FilingMode::Whole;
  return IsSecondHandUpdateLine(line) ? FilingMode::SecondHand : FilingMode::Update;
}

std::string MergedRecord(const common::WpRecord& in, std::string_view stored, FilingMode mode) {
  if (mode == FilingMode::Whole) return common::BuildRecordLine(in);
  const common::WpRecord storedFields = StoredFields(stored);
  common::WpRecord merged = storedFields;
  for (size_t field = 0; field < std::size(common::kRecordFields); ++field) {
    if (FieldText(in, field).empty()) continue;
    if (mode == FilingMode::Update || FieldText(merged, field).empty()) {
      merged.*common::kRecordFields[field].value = in.*common::kRecordFields[field].value;
      const auto bit = static_cast<uint8_t>(1u << field);
      merged.givenEmpty = static_cast<uint8_t>((merged.givenEmpty & ~bit) | (in.givenEmpty & bit));
    }
  }
  // A home BBS given without its hierarchical address keeps the address stored for that BBS.
  if (mode == FilingMode::Update && in.homeBbs.find('.') == std::string::npos) {
    if (storedFields.homeBbs.find('.') != std::string::npos && BbsOf(storedFields.homeBbs) == BbsOf(in.homeBbs))
      merged.homeBbs = storedFields.homeBbs;
  }
  return common::BuildRecordLine(merged);
}

std::optional<common::WpRecord> CheckIncomingLine(Filer& f, std::string_view incoming) {
  // An entry longer than any sound one is refused whole, so that one line can
  // never put its WP file over the capacity for every later merge.
  if (incoming.size() > kLongestIncomingLine && (incoming.starts_with("C~") || IsUpdateLine(incoming))) {
    ++f.counts.read;
    ++f.counts.rejected;
    Rejection rejection(f.sink);
    rejection.Reason(std::string(kRejected) + " Line too long");
    rejection.Line("Bad format" + Left(incoming, 20));
    return std::nullopt;
  }
  // A WP update line is checked as the tagged line it stands for; one that
  // does not have the form of an update line is refused whole.
  std::string fromUpdate;
  if (IsUpdateLine(incoming)) {
    const auto tagged = TaggedFromUpdateLine(incoming);
    if (!tagged) {
      ++f.counts.read;
      ++f.counts.rejected;
      Rejection rejection(f.sink);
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
  bool strayTilde = false;
  common::WpRecord in = FieldsOfLine(incoming, strayTilde);
  if (strayTilde) bad = true;
  Rejection rejection(f.sink);

  if (in.callsign.size() > 6) bad = true;
  // A line end inside the callsign (a stray LF) would make its record's key
  // span two lines of the WP file: it is refused as a callsign too long is.
  if (in.callsign.find_first_of("\r\n") != std::string::npos) bad = true;
  bool digit = false;
  for (char c : in.callsign) digit |= IsDigit(c);
  if (!digit) {
    rejection.Reason(std::string(kRejected) + " Bad callsign");
    bad = true;
  }

  // A digit among the home BBS's first six characters.
  bool homeDigit = false;
  for (size_t i = 0; i < in.homeBbs.size() && i < 6 && !homeDigit; ++i) homeDigit = IsDigit(in.homeBbs[i]);
  if (!homeDigit) {
    rejection.Reason(std::string(kRejected) + " Bad QTH");
    bad = true;
  }

  // An update line dated later than tomorrow could never be updated again.
  if (!fromUpdate.empty() && common::LaterThanTomorrow(in.lastOn)) {
    rejection.Reason(std::string(kRejected) + " Date later than tomorrow");
    bad = true;
  }

  if (bad) {
    ++f.counts.rejected;
    rejection.Line("Bad format" + Left(std::string(incoming) + " ", 20));
    return std::nullopt;
  }
  f.sink.EndRow();
  if (f.sink.Wanted()) f.sink.Row("Checking C~" + in.callsign + " ");
  ++f.runCount;
  return in;
}

Filed FileIncomingEntry(Filer& f, common::WpRecord& in, FilingMode mode, std::string* targetName) {
  // The callsign as it came; a one-character callsign has no group digit.
  const std::string& callsign = in.callsign;
  const auto target = callsign.size() >= 2 ? common::WpFileName(callsign, f.settings) : std::nullopt;
  if (!target) {
    ++f.counts.notFiled;
    return Filed::NotFiled;
  }
  if (targetName) *targetName = *target;
  if (f.sink.Wanted()) f.sink.Status(50, Left(" To > " + *target + std::string(20, ' '), 29));
  try {
    return FileIntoTarget(f, in, *target, mode);
  } catch (const platform::NextLineTrap&) {
    // The line is dropped; the merge goes on with the next one.
    ++f.counts.notFiled;
    return Filed::NotFiled;
  }
}

}  // namespace merge
