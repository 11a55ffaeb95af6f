// WP records and files.
#include "common/wp_record.h"

#include "common/numbers.h"
#include "platform/files.h"

namespace common {
namespace {

// How a file's lines end: a file without any CR ends them with LF, one without
// any LF with CR, any other with CR LF.
enum class LineEnds { CrLf, Lf, Cr };

// Looks at the whole text, not line by line: one CR and one LF anywhere make it CrLf. A text with
// neither, the empty one included, counts as Lf.
LineEnds DetectLineEnds(std::string_view text) {
  const bool cr = text.find('\r') != std::string_view::npos;
  const bool lf = text.find('\n') != std::string_view::npos;
  if (!cr) return LineEnds::Lf;
  if (!lf) return LineEnds::Cr;
  return LineEnds::CrLf;
}

// The byte that ends a line in a file of this kind.
char Terminator(LineEnds ends) { return ends == LineEnds::Cr ? '\r' : '\n'; }

// The value of a tag: from after its first occurrence to the first blank at or
// after the tag, trailing controls and blanks removed.
std::string TaggedField(std::string_view line, std::string_view tag) {
  const auto at = line.find(tag);
  if (at == std::string_view::npos) return {};
  const auto blank = line.find(' ', at);
  const auto start = at + tag.size();
  const auto stop = blank == std::string_view::npos ? line.size() : blank;
  // A tag directly followed by a blank or by the end of the line has no value; the test also keeps
  // the length below from wrapping.
  if (stop <= start) return {};
  return TrimControlRight(line.substr(start, stop - start));
}

}  // namespace

void ClearRecord(WpRecord& record) { record = WpRecord{}; }

// For "AB1CD" the deciding character is 'C', which gives 2. Case matters: every lower-case letter
// falls in the 'X' to 'z' range and gives 9.
std::optional<int> GroupDigit(std::string_view callsign) {
  if (callsign.empty()) return std::nullopt;
  const auto c = static_cast<unsigned char>(callsign.size() == 1 ? callsign[0] : callsign[callsign.size() - 2]);
  if (c >= '0' && c <= '9') return 0;
  if (c >= 'A' && c <= 'B') return 1;
  if (c >= 'C' && c <= 'W') return 2 + (c - 'C') / 3;  // C-E 2, F-H 3, ... U-W 8
  if (c >= 'X' && c <= 'z') return 9;
  return std::nullopt;
}

// "AB1CD" gives "2D.WP" behind the directory, or "0D.WP" in the small format, where a callsign
// without a group digit is still refused.
std::optional<std::string> WpFileName(std::string_view callsign, const Settings& settings) {
  const std::string trimmed = TrimRight(callsign);
  const auto digit = GroupDigit(trimmed);
  if (!digit || trimmed.empty()) return std::nullopt;
  char last = trimmed.back();
  if (last >= 'a' && last <= 'z') last = static_cast<char>(last - 'a' + 'A');
  if (!((last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9'))) return std::nullopt;
  const int group = settings.Small() ? 0 : *digit;
  return settings.databaseDir + std::to_string(group) + last + ".WP";
}

// The location goes last because it may hold blanks; ExtractFields ends the other values at the
// first blank.
std::string BuildRecordLine(const WpRecord& r) {
  std::string line = "C~" + r.callsign + " ";
  const std::pair<const char*, const std::string*> fields[] = {
      {"Q~", &r.homeBbs}, {"O~", &r.lastOn}, {"E~", &r.expiresOn},
      {"N~", &r.name},    {"Z~", &r.zipCode}, {"L~", &r.location},
  };
  for (const auto& [tag, value] : fields)
    if (!value->empty()) line += tag + *value + " ";
  return line + "\r\n";
}

WpRecord ExtractFields(std::string_view line) {
  WpRecord r;
  if (const auto c = line.find("C~"); c != std::string_view::npos) {
    const auto blank = line.find(' ', c + 2);
    r.callsign = std::string(line.substr(c + 2, (blank == std::string_view::npos ? line.size() : blank) - c - 2));
  }
  r.homeBbs = TaggedField(line, "Q~");
  r.lastOn = TaggedField(line, "O~");
  r.expiresOn = TaggedField(line, "E~");
  r.name = TaggedField(line, "N~");
  r.zipCode = TaggedField(line, "Z~");
  // Unlike the other fields, the location runs to the end of the line, blanks inside it included;
  // only the trailing CR and blanks go.
  if (const auto l = line.find("L~"); l != std::string_view::npos) r.location = TrimControlRight(line.substr(l + 2));
  return r;
}

FoundRecord FindRecord(std::string_view callsign, std::string_view fileName) {
  const std::string text = platform::files::ReadOrCreate(fileName);
  // The closing blank makes the callsign match as a whole: "C~AB1C " does not find the record of
  // AB1CD.
  const std::string key = "C~" + std::string(callsign) + " ";
  FoundRecord result;
  const auto at = text.find(key);
  if (at == std::string::npos) return result;
  const LineEnds ends = DetectLineEnds(text);
  const auto stop = text.find(Terminator(ends), at);
  std::string line;
  // Here the CR is itself the terminator, so the copy runs one character past the usual stop; a
  // last line without one gets a CR added.
  if (ends == LineEnds::Cr) {
    line = stop == std::string::npos ? text.substr(at) + "\r" : text.substr(at, stop - at + 1);
  } else if (stop == std::string::npos) {
    line = text.substr(at) + (ends == LineEnds::CrLf ? "\r" : "");
  } else {
    line = text.substr(at, stop - at);
  }
  result.found = true;
  result.lineText = line + " ";
  result.record = ExtractFields(result.lineText);
  return result;
}

// Makes "a\nb" into "a\r\nb". A text holding both CR and LF comes back unchanged, even where
// single lines end differently.
std::string WithCrLfLineEnds(std::string_view text) {
  const LineEnds ends = DetectLineEnds(text);
  if (ends == LineEnds::CrLf) return std::string(text);
  const char end = Terminator(ends);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == end) out += "\r\n";
    else out += c;
  }
  return out;
}

void WriteRecord(WriteMode mode, std::string_view line, std::string_view fileName) {
  // Converting first lets the search for a line's end below rely on LF alone, whatever line ends
  // the file had.
  const std::string text = WithCrLfLineEnds(platform::files::ReadOrCreate(fileName));
  if (text.empty()) {
    if (mode == WriteMode::Save) platform::files::ReplaceAll(fileName, line);
    return;
  }
  const auto blank = line.find(' ');
  // The key is the first word with its blank, such as "C~AB1CD ", so a longer callsign is not
  // taken for this one.
  const std::string key(line.substr(0, blank == std::string_view::npos ? line.size() : blank + 1));
  const auto at = text.find(key);
  if (at == std::string::npos) {
    if (mode == WriteMode::Delete) return;  // not in the file: nothing to remove
    // An unterminated last line is closed first, or the new record would run on from it.
    const char lastByte = text.back();
    const std::string separator = (lastByte == '\n' || lastByte == '\r') ? "" : "\r\n";
    platform::files::ReplaceAll(fileName, text + separator + std::string(line));
    return;
  }
  // Only the first match is touched. Its line end is dropped with it, so a saved line must bring
  // its own CR LF, as BuildRecordLine's does. Without a further LF the record is the last line and
  // the tail is empty.
  const auto stop = text.find('\n', at);
  const std::string head = text.substr(0, at);
  const std::string tail = stop == std::string::npos ? std::string() : text.substr(stop + 1);
  platform::files::ReplaceAll(fileName, mode == WriteMode::Save ? head + std::string(line) + tail : head + tail);
}

}  // namespace common
