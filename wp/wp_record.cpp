// WP records and files.
#include "wp/wp_record.h"

#include <array>
#include <cstring>
#include <iterator>

#include "platform/ascii.h"
#include "platform/files.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace common {
namespace {

// The tags a stored line is read by, in the order of TagPlaces.
constexpr std::string_view kLineTags = "CQOENZL";

// The place of a tag's letter in kLineTags; npos for any other character.
constexpr size_t TagIndex(char c) {
  for (size_t i = 0; i < kLineTags.size(); ++i)
    if (kLineTags[i] == c) return i;
  return std::string_view::npos;
}

// Where each tag of kLineTags ("C~", "Q~" ...) first stands in `line`, npos
// where it does not: one walk over the line's "~" instead of a search for each tag.
std::array<size_t, kLineTags.size()> TagPlaces(std::string_view line) {
  std::array<size_t, kLineTags.size()> first;
  first.fill(std::string_view::npos);
  size_t missing = first.size();
  for (size_t p = line.find('~', 1); p != std::string_view::npos && missing > 0; p = line.find('~', p + 1)) {
    const size_t tag = TagIndex(line[p - 1]);
    if (tag != std::string_view::npos && first[tag] == std::string_view::npos) {
      first[tag] = p - 1;
      --missing;
    }
  }
  return first;
}

// The value of a tag that first stands at `at`: from after it to the first
// blank at or after the tag, trailing controls and blanks removed.
std::string_view FieldValue(std::string_view line, size_t at) {
  if (at == std::string_view::npos) return {};
  const auto blank = line.find(' ', at);
  const auto start = at + 2;
  const auto stop = blank == std::string_view::npos ? line.size() : blank;
  if (stop <= start) return {};
  return ControlTrimmedRight(line.substr(start, stop - start));
}

}  // namespace

void ClearRecord(WpRecord& record) {
  // Each field emptied in place: the same record as a new one, without giving back its memory.
  record.callsign.clear();
  for (const RecordField& field : kRecordFields) (record.*field.value).clear();
  record.givenEmpty = 0;
}

std::optional<int> GroupDigit(std::string_view callsign) {
  if (callsign.empty()) return std::nullopt;
  const auto c = static_cast<unsigned char>(callsign.size() == 1 ? callsign[0] : callsign[callsign.size() - 2]);
  if (c >= '0' && c <= '9') return 0;
  if (c >= 'A' && c <= 'B') return 1;
  if (c >= 'C' && c <= 'W') return 2 + (c - 'C') / 3;  // C-E 2, F-H 3, ... U-W 8
  if (c >= 'X' && c <= 'z') return 9;
  return std::nullopt;
}

std::optional<std::string> WpFileName(std::string_view callsign, const Settings& settings) {
  const std::string_view trimmed = callsign.substr(0, callsign.find_last_not_of(' ') + 1);
  const auto digit = GroupDigit(trimmed);
  if (!digit || trimmed.empty()) return std::nullopt;
  const char last = platform::UpperAscii(trimmed.back());
  if (!((last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9'))) return std::nullopt;
  const int group = settings.Small() ? 0 : *digit;
  return WpFileNameOf(settings.databaseDir, static_cast<char>('0' + group), last);
}

std::string WpFileNameOf(std::string_view directory, char digit, char last) {
  std::string name;
  name.reserve(directory.size() + 5);
  name.append(directory);
  name += digit;
  name += last;
  return name.append(".WP");
}

bool IsWpFileName(std::string_view name) {
  return name.size() == 5 && platform::IsDigit(name[0]) && platform::IsLetter(name[1]) && Upper(name.substr(2)) == ".WP";
}

std::vector<WpFileSlot> WpFilesOfLetter(std::string_view directory, bool small, char letter) {
  std::vector<WpFileSlot> files;
  for (char digit = '0'; digit <= (small ? '0' : '9'); ++digit)
    files.push_back({digit, letter, WpFileNameOf(directory, digit, letter)});
  return files;
}

std::vector<WpFileSlot> WpFileWalk(std::string_view directory, bool small, char first) {
  std::vector<WpFileSlot> files;
  for (char letter = first; letter <= 'Z'; ++letter)
    for (auto& slot : WpFilesOfLetter(directory, small, letter)) files.push_back(std::move(slot));
  return files;
}

std::string BuildRecordLine(const WpRecord& r) {
  // Made in place in a line as long as it can be, of blanks, where each
  // field's blank already stands; cut to its length at the end.
  size_t length = 2 + r.callsign.size() + 1 + 2;
  for (size_t i = 0; i < std::size(kRecordFields); ++i) length += (r.*kRecordFields[i].value).size() + 3;
  std::string line(length, ' ');
  char* at = line.data();
  const auto put = [&](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put("C~");
  put(r.callsign);
  ++at;
  for (size_t i = 0; i < std::size(kRecordFields); ++i) {
    const std::string& value = r.*kRecordFields[i].value;
    if (value.empty() && (r.givenEmpty >> i & 1) == 0) continue;
    put(kRecordFields[i].tag);
    put(value);
    ++at;
  }
  put("\r\n");
  line.resize(static_cast<size_t>(at - line.data()));
  return line;
}

RecordFieldViews ExtractFieldViews(std::string_view line) {
  RecordFieldViews r;
  const auto at = TagPlaces(line);
  if (const auto c = at[0]; c != std::string_view::npos) {
    const auto blank = line.find(' ', c + 2);
    r.callsign = line.substr(c + 2, (blank == std::string_view::npos ? line.size() : blank) - c - 2);
  }
  r.homeBbs = FieldValue(line, at[1]);
  r.lastOn = FieldValue(line, at[2]);
  r.expiresOn = FieldValue(line, at[3]);
  r.name = FieldValue(line, at[4]);
  r.zipCode = FieldValue(line, at[5]);
  if (const auto l = at[6]; l != std::string_view::npos) r.location = ControlTrimmedRight(line.substr(l + 2));
  return r;
}

WpRecord ExtractFields(std::string_view line) {
  const RecordFieldViews v = ExtractFieldViews(line);
  WpRecord r;
  r.callsign = v.callsign;
  r.homeBbs = v.homeBbs;
  r.lastOn = v.lastOn;
  r.expiresOn = v.expiresOn;
  r.name = v.name;
  r.zipCode = v.zipCode;
  r.location = v.location;
  return r;
}

FoundRecord RecordAt(std::string_view text, size_t at) {
  FoundRecord result;
  if (at == std::string_view::npos) return result;
  const LineSpan span = RecordSpan(text, at);
  std::string& line = result.lineText;
  line.reserve(span.end - at + 2);
  line.assign(text, at, span.end - at);
  // The CR that ends the line stays part of it; a last line without a line end
  // gets one in a file whose lines end at CR.
  if (span.end < text.size() ? text[span.end] == '\r' : HoldsCr(text)) line += '\r';
  line += ' ';
  result.found = true;
  result.record = ExtractFields(result.lineText);
  return result;
}

std::string RecordKey(std::string_view line) {
  const auto blank = line.find(' ');
  return std::string(line.substr(0, blank == std::string_view::npos ? line.size() : blank + 1));
}

FoundRecord FindRecord(std::string_view callsign, std::string_view fileName) {
  // Scans look up every line of a file again: the file's text reuses one buffer.
  thread_local std::string text;
  platform::files::ReadOrCreateInto(fileName, text);
  return RecordAt(text, FindFirst(text, "C~" + std::string(callsign) + " "));
}

bool WriteRecordIn(WriteMode mode, std::string_view line, std::string& text, size_t at) {
  if (text.empty()) {
    if (mode == WriteMode::Delete) return false;
    text = line;
    return true;
  }
  if (at == std::string::npos) {
    if (mode == WriteMode::Delete) return false;  // not in the file: nothing to remove
    AppendLineTo(text, line);
    return true;
  }
  if (mode == WriteMode::Save) ReplaceRecordIn(text, at, line);
  else CutRecordIn(text, at);
  return true;
}

void WriteRecord(WriteMode mode, std::string_view line, std::string_view fileName) {
  std::string text = WithCrLfLineEnds(platform::files::ReadOrCreate(fileName));
  if (WriteRecordIn(mode, line, text, text.find(RecordKey(line)))) platform::files::ReplaceAll(fileName, text);
}

}  // namespace common
