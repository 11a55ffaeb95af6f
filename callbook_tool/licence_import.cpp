// The importers of the FCC and ISED licence files, the cleaning of every field
// to the callbook format, the choice between records of one callsign, and the atomic write.
#include "callbook_tool/licence_import.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>

#include "common/error_report.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/sam_layout.h"

namespace callbook_tool {
namespace {

// Field counts of the ULS record types (more are accepted, from newer layouts).
constexpr size_t kEnFields = 30;
constexpr size_t kHdFields = 59;
constexpr size_t kAmFields = 18;
// The fields read from each, numbered from 1 as the ULS layout does.
constexpr size_t kSystemId = 2;
// A reader asks only for the highest of its numbers: an EN record with 19 fields is taken, though
// UlsRecords tries to complete it to 30.
constexpr size_t kEnCallsign = 5, kEnFirstName = 9, kEnCity = 17, kEnState = 18, kEnZip = 19;
constexpr size_t kHdStatus = 6;
constexpr size_t kAmPreviousCall = 16;

// Each text as long as the callbook's lookup answer has room for.
constexpr size_t kNameLength = platform::sam::kNameRoom;
constexpr size_t kCityLength = platform::sam::kCityRoom;
constexpr size_t kStateLength = platform::sam::kStateRoom;
constexpr size_t kZipLength = platform::sam::kZipRoom;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// At most n characters, without a blank left at the end by the cut.
std::string Cut(std::string text, size_t n) {
  // The blanks go after the cut, because a cut between words can leave one at the end: "NEW YORK"
  // cut to 4 gives "NEW".
  if (text.size() > n) text.resize(n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string WithoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The letters of U+00C0 to U+00FF without their accents; empty for the signs.
constexpr const char* kLatin1Letters[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// Windows-1252's characters at 80h to 9Fh, where Latin-1 has control codes; 0 for none.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The ASCII a character stands for; empty when it stands for nothing.
std::string_view AsciiFor(char32_t c) {
  // The table starts at U+00C0, so U+00E9 is entry 41, "e", and the sign U+00D7 is entry 23, which
  // is empty.
  if (c >= 0xC0 && c <= 0xFF) return kLatin1Letters[c - 0xC0];
  switch (c) {
    case 0xA0: return " ";
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x160: return "S";
    case 0x161: return "s";
    case 0x178: return "Y";
    case 0x17D: return "Z";
    case 0x17E: return "z";
    case 0x2018:
    case 0x2019:
    case 0x201A: return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E: return "\"";
    case 0x2013:
    case 0x2014: return "-";
    default: return "";
  }
}

// The next character of UTF-8 text, or nullopt when the bytes at `at` are not UTF-8.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& at) {
  // The caller keeps `at` inside the text. It moves behind the character on success and stays
  // where it was on failure.
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t more = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
    // Leads C0h and C1h are refused, since they could only spell ASCII in two bytes. For C3h A9h,
    // c starts as 3 and the loop makes it 3 * 64 + 29h = E9h.
    more = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
    more = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The last byte needed is at + more, so a sequence cut off by the end of the text is not UTF-8.
  if (at + more >= text.size()) return std::nullopt;
  for (size_t i = 1; i <= more; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  at += more + 1;
  return c;
}

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (!NextUtf8(text, at)) return false;
  return true;
}

// The whole trimmed text must be one number: a sign, a letter behind the digits, a value beyond 64
// bits or an empty text gives nullopt.
std::optional<uint64_t> SystemId(std::string_view text) {
  text = TrimBlanks(text);
  uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// Splits at `separator`; a field's surrounding double quotes are taken off.
void SplitFields(std::string_view record, char separator, std::vector<std::string_view>& fields) {
  // The fields are views into the record, which must stay unchanged while they are used. An empty
  // record still gives one empty field, and a separator between quotes splits like any other.
  fields.clear();
  for (size_t from = 0;;) {
    const size_t at = record.find(separator, from);
    std::string_view field = record.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
    fields.push_back(field);
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
}

// The records of one ULS file, fields numbered from 1 (fields[0] is the record
// type). A line with fewer fields than its record type has is joined with the
// lines after it (a newline inside a field) until it has them, unless the next
// line begins a record of its own.
class UlsRecords {
 public:
  UlsRecords(LineReader& lines, std::string_view type, size_t fieldCount)
      : lines_(lines), start_(std::string(type) + "|"), fieldCount_(fieldCount) {}

  // False at the end. Blank lines are passed over.
  bool Next(std::vector<std::string_view>& fields) {
    for (;;) {
      if (hasPending_) {
        record_.swap(pending_);
        hasPending_ = false;
      } else {
        const auto line = lines_.Next();
        if (!line) return false;
        record_.assign(*line);
      }
      if (TrimBlanks(record_).empty()) continue;
      // Bars plus one is the number of fields, so an EN record is whole at 29 bars. At the end of
      // the input a short record is handed out as it is, for the reader to judge.
      while (static_cast<size_t>(std::count(record_.begin(), record_.end(), '|')) + 1 < fieldCount_) {
        const auto line = lines_.Next();
        if (!line) break;
        // The bar in start_ keeps a continuation such as "ENTRANCE B" from passing for a new EN
        // record.
        if (line->starts_with(start_)) {
          pending_.assign(*line);
          hasPending_ = true;
          break;
        }
        record_ += ' ';
        record_ += *line;
      }
      // The fields point into record_, so they hold only until the next call.
      SplitFields(record_, '|', fields);
      return true;
    }
  }

 private:
  LineReader& lines_;
  std::string start_;  // the record type and its bar: "EN|"
  size_t fieldCount_;
  std::string record_;
  std::string pending_;  // a line read ahead that begins the next record
  bool hasPending_ = false;
};

// A field by its number from 1; empty when the record is shorter.
std::string_view Field(const std::vector<std::string_view>& fields, size_t number) {
  return number <= fields.size() ? fields[number - 1] : std::string_view();
}

}  // namespace

std::string FoldText(std::string_view raw) {
  // The encoding is settled once for the whole text: "José" in Latin-1 ends in a lone E9h, which
  // is not UTF-8, so every byte is then read as one character.
  const bool utf8 = IsUtf8(raw);
  std::string out;
  out.reserve(raw.size());
  auto put = [&out](std::string_view text) {
    for (const char c : text) {
      // A blank is dropped at the start and after another blank, so at most one is left at the end
      // for the last loop to remove.
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
  };
  for (size_t at = 0; at < raw.size();) {
    char32_t c = 0;
    if (utf8) {
      // IsUtf8 has walked the same positions, so there is a value at each step.
      c = *NextUtf8(raw, at);
    } else {
      c = static_cast<unsigned char>(raw[at++]);  // Latin-1, or Windows-1252 at 80h to 9Fh
      // Byte 92h is entry 18, U+2019, which becomes an apostrophe. A byte without a character,
      // such as 81h, becomes 0 and so a blank, like the control codes below.
      if (c >= 0x80 && c < 0xA0) c = kWindows1252[c - 0x80];
    }
    // Bars separate the callbook's fields and line ends its stations, so neither may survive
    // inside a field.
    if (c < 0x20 || c == 0x7F || c == '|' || c == '~') {
      put(" ");
    } else if (c < 0x80) {
      const char ascii = static_cast<char>(c);
      put(std::string_view(&ascii, 1));
    } else {
      // A character without an ASCII form adds nothing, not even a blank; others add two letters,
      // so the reserved size is only an estimate.
      put(AsciiFor(c));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> CleanCallsign(std::string_view raw) {
  std::string call(TrimBlanks(raw));
  // A longer text is refused rather than cut, since its first six characters could be another
  // station's callsign.
  if (call.empty() || call.size() > 6) return std::nullopt;
  for (auto& c : call) {
    c = platform::UpperAscii(c);
    if (!platform::IsLetterOrDigit(c)) return std::nullopt;
  }
  return call;
}

std::string CleanName(std::string_view raw) {
  std::string name = FoldText(raw);
  // FoldText leaves no blank in front, so the first blank ends the first word: "Mary Ann" gives
  // "Mary". Without a blank, find returns npos and the whole name stays.
  return Cut(name.substr(0, name.find(' ')), kNameLength);
}

std::string CleanUsZip(std::string_view raw) {
  const std::string zip = WithoutBlanks(FoldText(raw));
  // "12345-6789" gives "12345". A text that does not begin with five digits is only cut to the
  // room there is.
  if (zip.size() > 5 && std::all_of(zip.begin(), zip.begin() + 5, platform::IsDigit))
    return zip.substr(0, 5);
  return Cut(zip, kZipLength);
}

std::string CleanPostalCode(std::string_view raw) {
  // The blank inside goes before the cut, so that it takes no room: "k1a 0b1" gives "K1A0B1".
  return Cut(platform::UpperAscii(WithoutBlanks(FoldText(raw))), kZipLength);
}

void CallbookBuilder::AddFcc(LicenceInput& input) {
  auto read = [&](const char* member, bool needed, void (CallbookBuilder::*reader)(LineReader&)) {
    const auto stream = input.Open(member);
    if (!stream) {
      if (needed) throw ImportError(input.path() + ": no " + member + " in it");
      return;
    }
    LineReader lines(*stream, [&](double share) {
      if (progress_) progress_(member, share);
    });
    (this->*reader)(lines);
  };
  // The entities come first because they create the stations that the other two files look up by
  // system identifier. The headers are needed because only they make an FCC station active, and
  // Finish drops the inactive ones.
  read("EN.dat", true, &CallbookBuilder::ReadFccEntities);
  read("HD.dat", true, &CallbookBuilder::ReadFccHeaders);
  read("AM.dat", false, &CallbookBuilder::ReadFccAmateurs);
}

void CallbookBuilder::AddIsed(LicenceInput& input) {
  const char* member = "amateur_delim.txt";
  // A plain file is opened by the last part of its path. Without a slash, npos + 1 wraps to 0 and
  // the whole path is taken.
  auto stream = input.plainFile() ? input.Open(input.plainFile()->substr(input.plainFile()->find_last_of('/') + 1))
                                  : input.Open(member);
  if (!stream) throw ImportError(input.path() + ": no " + member + " in it");
  LineReader lines(*stream, [&](double share) {
    if (progress_) progress_(member, share);
  });
  ReadIsed(lines, input.path());
}

void CallbookBuilder::ReadFccEntities(LineReader& lines) {
  UlsRecords records(lines, "EN", kEnFields);
  std::vector<std::string_view> f;
  while (records.Next(f)) {
    const auto id = SystemId(Field(f, kSystemId));
    const auto call = CleanCallsign(Field(f, kEnCallsign));
    if (f.size() < kEnZip || Field(f, 1) != "EN" || !id || !call) {
      ++skipped_;
      continue;
    }
    Station s;
    s.callsign = *call;
    s.name = CleanName(Field(f, kEnFirstName));
    s.city = Cut(FoldText(Field(f, kEnCity)), kCityLength);
    s.state = Cut(FoldText(Field(f, kEnState)), kStateLength);
    s.zipCode = CleanUsZip(Field(f, kEnZip));
    s.active = false;  // until its header says so
    s.country = Country::US;
    // The place is kept instead of a pointer, since stations_ moves its elements as it grows. An
    // identifier that comes twice leads to two stations.
    systemIds_.emplace_back(*id, static_cast<uint32_t>(stations_.size()));
    stations_.push_back(s);
  }
}

// Sorts the identifiers for the binary search in StationsOf. Entities are only appended, so an
// unchanged size means the order still holds, and the amateur records reuse the sort made for the
// headers.
void CallbookBuilder::IndexSystemIds() {
  if (indexed_ == systemIds_.size()) return;
  std::stable_sort(systemIds_.begin(), systemIds_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  indexed_ = systemIds_.size();
}

std::pair<const std::pair<uint64_t, uint32_t>*, const std::pair<uint64_t, uint32_t>*> CallbookBuilder::StationsOf(
    uint64_t id) {
  // Only the identifiers are compared, so the 0 beside the one sought has no effect. An unknown
  // identifier gives two equal pointers, and the loops of the callers then do nothing. The
  // pointers hold until systemIds_ changes.
  const auto range = std::equal_range(systemIds_.begin(), systemIds_.end(), std::pair<uint64_t, uint32_t>{id, 0},
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  return {std::to_address(range.first), std::to_address(range.second)};
}

void CallbookBuilder::ReadFccHeaders(LineReader& lines) {
  IndexSystemIds();
  UlsRecords records(lines, "HD", kHdFields);
  std::vector<std::string_view> f;
  while (records.Next(f)) {
    const auto id = SystemId(Field(f, kSystemId));
    if (f.size() < kHdStatus || Field(f, 1) != "HD" || !id) {
      ++skipped_;
      continue;
    }
    // Any other status, an empty one included, means inactive. Of several headers for one
    // identifier the last one read decides.
    const bool active = TrimBlanks(Field(f, kHdStatus)) == "A";
    for (auto [at, end] = StationsOf(*id); at != end; ++at) stations_[at->second].active = active;
  }
}

void CallbookBuilder::ReadFccAmateurs(LineReader& lines) {
  IndexSystemIds();
  UlsRecords records(lines, "AM", kAmFields);
  std::vector<std::string_view> f;
  while (records.Next(f)) {
    const auto id = SystemId(Field(f, kSystemId));
    if (f.size() < kAmPreviousCall || Field(f, 1) != "AM" || !id) {
      ++skipped_;
      continue;
    }
    const auto previous = CleanCallsign(Field(f, kAmPreviousCall));
    if (!previous) continue;  // none, or none that a callbook can hold
    for (auto [at, end] = StationsOf(*id); at != end; ++at) {
      Station& s = stations_[at->second];
      // A previous callsign equal to the present one is not a former one. A later record
      // overwrites an earlier one.
      if (s.callsign.view() != *previous) s.formerCall = *previous;
    }
  }
}

void CallbookBuilder::ReadIsed(LineReader& lines, const std::string& name) {
  std::vector<std::string_view> f;
  auto header = lines.Next();
  std::string_view head = header ? *header : std::string_view();
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);  // a byte order mark
  SplitFields(head, ';', f);
  // Titles match without regard to case or surrounding blanks. The lambda reads f, so every column
  // must be looked up before the first record replaces the titles there.
  auto column = [&f](std::string_view title) {
    for (size_t i = 0; i < f.size(); ++i) {
      std::string t(TrimBlanks(f[i]));
      std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (t == title) return i;
    }
    return std::string_view::npos;
  };
  const size_t call = column("callsign"), first = column("first_name"), city = column("city"),
               province = column("prov_cd"), postal = column("postal_code"), clubCity = column("club_city"),
               clubProvince = column("club_prov_cd"), clubPostal = column("club_postal_code");
  if (call == std::string_view::npos)
    throw ImportError(name + ": its first line names no callsign column (ISED's amateur_delim.txt has one)");
  // A column missing from the header has the index npos, which lies beyond any record, so its
  // field reads as empty, like one missing from a short record.
  auto at = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
  while (const auto line = lines.Next()) {
    if (TrimBlanks(*line).empty()) continue;
    SplitFields(*line, ';', f);
    const auto callsign = CleanCallsign(at(call));
    if (!callsign) {
      ++skipped_;
      continue;
    }
    Station s;
    s.callsign = *callsign;
    s.name = CleanName(at(first));
    // One choice covers city, province and postal code, so that the parts of two addresses are
    // never mixed.
    const bool club = FoldText(at(city)).empty() && !FoldText(at(clubCity)).empty();  // a club's own address
    s.city = Cut(FoldText(at(club ? clubCity : city)), kCityLength);
    s.state = Cut(FoldText(at(club ? clubProvince : province)), kStateLength);
    s.zipCode = CleanPostalCode(at(club ? clubPostal : postal));
    s.active = true;
    s.country = Country::CA;
    stations_.push_back(s);
  }
}

std::vector<Station> CallbookBuilder::Finish(ImportCounts& counts) {
  std::vector<uint32_t> order(stations_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [this](uint32_t a, uint32_t b) { return stations_[a].callsign.view() < stations_[b].callsign.view(); });
  std::vector<Station> kept;
  std::vector<uint32_t> keptPlace;  // each kept station's place in the input
  for (size_t i = 0; i < order.size();) {
    size_t end = i;
    // The stable sort keeps the records of one callsign in input order, so the last active one
    // wins: of places 2, 5 and 9 with only 2 and 5 active, 5 is kept. A callsign without an active
    // record is left out.
    std::optional<uint32_t> best;
    for (; end < order.size() && stations_[order[end]].callsign.view() == stations_[order[i]].callsign.view(); ++end)
      if (stations_[order[end]].active) best = order[end];  // the later active record
    if (best) {
      kept.push_back(stations_[*best]);
      keptPlace.push_back(*best);
    }
    i = end;
  }
  // The kept stations are copies, so the memory of the whole import can be given back before the
  // former callsigns are settled.
  stations_.clear();
  stations_.shrink_to_fit();
  systemIds_.clear();
  systemIds_.shrink_to_fit();
  indexed_ = 0;

  counts = {};
  std::vector<uint32_t> withFormer;
  for (uint32_t i = 0; i < kept.size(); ++i)
    if (!kept[i].formerCall.empty()) withFormer.push_back(i);
  // Equal former callsigns come to stand together, the latest of the input last. keptPlace is
  // needed for this because kept is in callsign order.
  std::sort(withFormer.begin(), withFormer.end(), [&](uint32_t a, uint32_t b) {
    const auto fa = kept[a].formerCall.view(), fb = kept[b].formerCall.view();
    return fa != fb ? fa < fb : keptPlace[a] < keptPlace[b];
  });
  // Each entry is compared only with the next, so clearing it does not disturb later steps: of
  // places 4, 9 and 12 with one former callsign, 4 and 9 lose it, which counts 2, and 12 keeps it.
  for (size_t i = 0; i + 1 < withFormer.size(); ++i) {
    if (kept[withFormer[i]].formerCall.view() != kept[withFormer[i + 1]].formerCall.view()) continue;
    kept[withFormer[i]].formerCall.clear();  // a later record gives it too
    ++counts.formersReassigned;
  }
  for (const auto& s : kept) {
    (s.country == Country::US ? counts.us : counts.ca) += 1;
    if (!s.formerCall.empty()) ++counts.formers;
  }
  // These are the records the readers refused; duplicates and inactive licences dropped above are
  // not among them.
  counts.skipped = skipped_;
  return kept;
}

std::string CallbookLine(const Station& s) {
  std::string line;
  line.reserve(64);
  // Five bars are written even when texts are empty, so each field keeps its position. The longest
  // line has 51 bytes of text, five bars and the LF: 57, within the 64 reserved.
  for (const auto text : {s.callsign.view(), s.name.view(), s.city.view(), s.state.view(), s.zipCode.view()}) {
    line += text;
    line += '|';
  }
  line += s.formerCall.view();
  line += '\n';
  return line;
}

void WriteCallbook(const std::string& path, const std::vector<Station>& stations) {
  // The lines go to the file a megabyte at a time.
  constexpr size_t kFlushSize = size_t{1} << 20;
  try {
    platform::files::Replacement out(path, path);
    std::string buffer;
    // Each line is added to a buffer still below the flush size, so the spare 1024 bytes hold it
    // without a new allocation.
    buffer.reserve(kFlushSize + 1024);
    buffer += "# Built by korndale-callbook from the licence files.\n";
    buffer += "# callsign | first name | city | state | zip code | former callsign\n";
    for (const auto& s : stations) {
      buffer += CallbookLine(s);
      if (buffer.size() < kFlushSize) continue;
      out.Write(buffer);
      buffer.clear();
    }
    // The rest after the last full piece, or the whole file when it is small.
    out.Write(buffer);
    out.Commit();
    // This comes after the commit, because the renaming is a change to the directory.
    platform::files::SyncDirectory(path);
  } catch (const platform::RunError& e) {
    throw ImportError(path + ": " + std::string(common::ErrorMessage(e.number())));
  }
}

}  // namespace callbook_tool
