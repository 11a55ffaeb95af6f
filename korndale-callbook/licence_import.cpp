// The importers of the FCC and ISED licence files, the cleaning of every field
// to the callbook format, the choice between records of one callsign, and the atomic write.
#include "korndale-callbook/licence_import.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/sam_layout.h"
#include "ui/error_report.h"
#include "wp/text.h"

namespace callbook_tool {
namespace {

// Field counts of the ULS record types (more are accepted, from newer layouts).
constexpr size_t kEnFields = 30;
constexpr size_t kHdFields = 59;
constexpr size_t kAmFields = 18;
// The fields read from each, numbered from 1 as the ULS layout does.
constexpr size_t kSystemId = 2;
constexpr size_t kEnCallsign = 5, kEnEntityType = 6, kEnFirstName = 9, kEnCity = 17, kEnState = 18, kEnZip = 19;
constexpr size_t kHdStatus = 6;
constexpr size_t kAmPreviousCall = 16;

// Each text as long as the callbook's lookup answer has room for.
constexpr size_t kNameLength = platform::sam::kNameRoom;
constexpr size_t kCityLength = platform::sam::kCityRoom;
constexpr size_t kStateLength = platform::sam::kStateRoom;
constexpr size_t kZipLength = platform::sam::kZipRoom;

using common::TrimBlanks;

// At most n characters, without a blank left at the end by the cut.
std::string Cut(std::string text, size_t n) {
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
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t more = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
    more = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
    more = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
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

std::optional<uint64_t> SystemId(std::string_view text) {
  text = TrimBlanks(text);
  uint64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (id > (UINT64_MAX >> 1)) return std::nullopt;  // kept shifted by one beside a flag
  return id;
}

// Splits at `separator`; a field's surrounding double quotes are taken off.
void SplitFields(std::string_view record, char separator, std::vector<std::string_view>& fields) {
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

// A field by its number from 1; empty when the record is shorter.
std::string_view Field(const std::vector<std::string_view>& fields, size_t number) {
  return number <= fields.size() ? fields[number - 1] : std::string_view();
}

// The records of one ULS file, fields numbered from 1 (fields[0] is the record
// type). A line with fewer fields than its record type has is joined with the
// lines after it (a newline inside a field) until it has them, unless the next
// line begins a record of its own. A record that would grow longer than any
// record can be ends the join and is unusable, as is an overlong line.
class UlsRecords {
 public:
  UlsRecords(LineReader& lines, std::string_view type, size_t fieldCount)
      : lines_(lines), start_(std::string(type) + "|"), fieldCount_(fieldCount) {}

  enum class Got { End, Record, Unusable };
  // The next record; blank lines are passed over.
  Got Next(std::vector<std::string_view>& fields) {
    for (;;) {
      bool overlong = false;
      if (hasPending_) {
        record_.swap(pending_);
        hasPending_ = false;
        overlong = pendingOverlong_;
        line_ = pendingLine_;
      } else {
        const auto line = lines_.Next();
        if (!line) return Got::End;
        record_.assign(*line);
        overlong = lines_.overlong();
        line_ = lines_.lineNumber();
      }
      if (!overlong && TrimBlanks(record_).empty()) continue;
      size_t bars = static_cast<size_t>(std::count(record_.begin(), record_.end(), '|'));
      while (!overlong && bars + 1 < fieldCount_) {
        const auto line = lines_.Next();
        if (!line) break;
        if (line->starts_with(start_)) {
          pending_.assign(*line);
          pendingOverlong_ = lines_.overlong();
          pendingLine_ = lines_.lineNumber();
          hasPending_ = true;
          break;
        }
        if (lines_.overlong() || record_.size() + 1 + line->size() > LineReader::kMaxRecordLength) {
          overlong = true;
          break;
        }
        record_ += ' ';
        record_ += *line;
        bars += static_cast<size_t>(std::count(line->begin(), line->end(), '|'));
      }
      if (overlong) return Got::Unusable;
      SplitFields(record_, '|', fields);
      return Got::Record;
    }
  }
  // The line where the record last handed over began.
  uint64_t line() const { return line_; }

 private:
  LineReader& lines_;
  std::string start_;  // the record type and its bar: "EN|"
  size_t fieldCount_;
  std::string record_;
  std::string pending_;  // a line read ahead that begins the next record
  bool hasPending_ = false;
  bool pendingOverlong_ = false;  // that line was cut
  uint64_t pendingLine_ = 0;      // and its number
  uint64_t line_ = 0;
};

// The records of one file that do not have its layout: a file most of whose
// records are not of its layout is not the file it should be (another list, an
// older layout, a page of text), and is refused rather than read as if empty.
class LayoutTally {
 public:
  // `type` names the records in messages ("EN"); `fields` is the layout's field count.
  LayoutTally(const LineReader& lines, std::string_view type, size_t fields, std::string_view fallbackName)
      : name_(lines.name().empty() ? std::string(fallbackName) : lines.name()), type_(type), fields_(fields) {}

  // Whether a ULS record is of the layout: its type and at least its field count.
  bool Take(UlsRecords::Got got, const std::vector<std::string_view>& fields, uint64_t line) {
    if (got == UlsRecords::Got::Unusable) return Bad(line, "a line longer than " + std::to_string(LineReader::kMaxRecordLength) + " bytes");
    if (Field(fields, 1) != type_) return Bad(line, "no " + type_ + " record");
    if (fields.size() < fields_)
      return Bad(line, std::to_string(fields.size()) + " fields where an " + type_ + " record has " +
                           std::to_string(fields_));
    ++records_;
    return true;
  }
  // Whether a line of a list whose first line names the columns has them all.
  bool TakeColumns(size_t found, uint64_t line, bool overlong) {
    if (overlong) return Bad(line, "a line longer than " + std::to_string(LineReader::kMaxRecordLength) + " bytes");
    if (found < fields_)
      return Bad(line, std::to_string(found) + " fields where its first line names " + std::to_string(fields_));
    ++records_;
    return true;
  }
  // Throws ImportError when most records are not of the layout, or, when
  // `needed`, when the file holds no record at all.
  void Check(bool needed) const {
    if (bad_ > records_)
      throw ImportError(name_ + ", line " + std::to_string(firstBadLine_) + ": " + firstBad_ +
                        "; most of its records are like this, so the file is not read");
    if (needed && records_ == 0) throw ImportError(name_ + ": it holds no " + type_ + " record");
  }

 private:
  bool Bad(uint64_t line, std::string what) {
    if (bad_++ == 0) {
      firstBadLine_ = line;
      firstBad_ = std::move(what);
    }
    return false;
  }
  std::string name_;
  std::string type_;
  size_t fields_;
  uint64_t records_ = 0;       // records of the layout
  uint64_t bad_ = 0;           // records that are not
  uint64_t firstBadLine_ = 0;  // where the first of them began
  std::string firstBad_;       // and what it is
};

}  // namespace

std::string FoldText(std::string_view raw) {
  const bool utf8 = IsUtf8(raw);
  std::string out;
  out.reserve(raw.size());
  auto put = [&out](std::string_view text) {
    for (const char c : text) {
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
  };
  for (size_t at = 0; at < raw.size();) {
    char32_t c = 0;
    if (utf8) {
      c = *NextUtf8(raw, at);
    } else {
      c = static_cast<unsigned char>(raw[at++]);  // Latin-1, or Windows-1252 at 80h to 9Fh
      if (c >= 0x80 && c < 0xA0) c = kWindows1252[c - 0x80];
    }
    if (c < 0x20 || c == 0x7F || c == '|' || c == '~') {
      put(" ");
    } else if (c < 0x80) {
      const char ascii = static_cast<char>(c);
      put(std::string_view(&ascii, 1));
    } else {
      put(AsciiFor(c));
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<std::string> CleanCallsign(std::string_view raw) {
  std::string call(TrimBlanks(raw));
  if (call.empty() || call.size() > 6) return std::nullopt;
  for (auto& c : call) {
    c = platform::UpperAscii(c);
    if (!platform::IsLetterOrDigit(c)) return std::nullopt;
  }
  return call;
}

std::string CleanName(std::string_view raw) {
  std::string name = FoldText(raw);
  return Cut(name.substr(0, name.find(' ')), kNameLength);
}

std::string CleanUsZip(std::string_view raw) {
  const std::string zip = WithoutBlanks(FoldText(raw));
  if (zip.size() > 5 && std::all_of(zip.begin(), zip.begin() + 5, platform::IsDigit))
    return zip.substr(0, 5);
  return Cut(zip, kZipLength);
}

std::string CleanPostalCode(std::string_view raw) {
  return Cut(platform::UpperAscii(WithoutBlanks(FoldText(raw))), kZipLength);
}

namespace {

// The flags byte of a station's texts.
constexpr uint8_t kCanadian = 1;    // an ISED station
constexpr uint8_t kFormerRoom = 2;  // six bytes after the body hold its former callsign
constexpr unsigned kFormerShift = 4;  // the former callsign's length, in bits 4 to 6

uint64_t KeyOf(std::string_view callsign) {
  uint64_t key = 0;
  for (size_t i = 0; i < callsign.size() && i < 6; ++i)
    key |= uint64_t{static_cast<unsigned char>(callsign[i])} << (56 - 8 * i);
  return key;
}

void AppendCallsign(uint64_t key, std::string& out) {
  for (int shift = 56; shift >= 16; shift -= 8) {
    const char c = static_cast<char>((key >> shift) & 0xFF);
    if (c == 0) break;
    out += c;
  }
}

// Sorts by `id` and keeps of each id the last element given for it.
template <typename T, typename Id>
void KeepLastOfEachId(std::vector<T>& items, Id id) {
  std::stable_sort(items.begin(), items.end(), [&id](const T& a, const T& b) { return id(a) < id(b); });
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (i + 1 == items.size() || id(items[i + 1]) != id(items[i])) items[kept++] = items[i];
  items.resize(kept);
  items.shrink_to_fit();
}

}  // namespace

char* StationList::Reserve(size_t size, uint32_t& at) {
  constexpr size_t kBlock = size_t{1} << kBlockBits;
  if (blocks_.empty() || blockUsed_ + size > kBlock) {
    if (blocks_.size() >= (size_t{1} << (32 - kBlockBits))) throw ImportError("too many stations for one callbook");
    blocks_.emplace_back(new char[kBlock]);
    blockUsed_ = 0;
  }
  at = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | blockUsed_);
  char* place = blocks_.back().get() + blockUsed_;
  blockUsed_ += size;
  return place;
}

void StationList::AppendLine(size_t i, std::string& out) const {
  const Entry& e = entries_[i];
  AppendCallsign(e.key, out);
  out += '|';
  const uint8_t* texts = Texts(e.at);
  const auto* body = reinterpret_cast<const char*>(texts + 2);
  out.append(body, texts[0]);
  if (texts[1] & kFormerRoom) out.append(body + texts[0], texts[1] >> kFormerShift);
  out += '\n';
}

void CallbookBuilder::AddFcc(LicenceInput& input) {
  if (input.plainFile()) {
    const std::string base = input.plainFile()->substr(input.plainFile()->find_last_of('/') + 1);
    bool member = false;
    for (const char* name : {"EN.dat", "HD.dat", "AM.dat"}) member = member || strcasecmp(base.c_str(), name) == 0;
    if (!member) throw ImportError(input.path() + ": neither a zip archive nor one of EN.dat, HD.dat, AM.dat");
  }
  auto open = [&](const char* member, bool needed) {
    auto stream = input.Open(member);
    if (!stream && needed) throw ImportError(input.path() + ": no " + member + " in it");
    return stream;
  };
  const auto entities = open("EN.dat", true);
  const auto headers = open("HD.dat", true);
  const auto amateurs = open("AM.dat", false);
  auto read = [&](ByteStream* stream, const char* member, void (CallbookBuilder::*reader)(LineReader&)) {
    if (!stream) return;
    LineReader lines(*stream, [&](double share) {
      if (progress_) progress_(member, share);
    });
    (this->*reader)(lines);
  };
  read(headers.get(), "HD.dat", &CallbookBuilder::ReadFccHeaders);
  read(amateurs.get(), "AM.dat", &CallbookBuilder::ReadFccAmateurs);
  read(entities.get(), "EN.dat", &CallbookBuilder::ReadFccEntities);
}

void CallbookBuilder::AddIsed(LicenceInput& input) {
  const char* member = "amateur_delim.txt";
  auto stream = input.plainFile() ? input.Open(input.plainFile()->substr(input.plainFile()->find_last_of('/') + 1))
                                  : input.Open(member);
  if (!stream) throw ImportError(input.path() + ": no " + member + " in it");
  LineReader lines(*stream, [&](double share) {
    if (progress_) progress_(member, share);
  });
  ReadIsed(lines, input.path());
}

size_t CallbookBuilder::LicenceOf(uint64_t id) const {
  const auto at = std::lower_bound(licences_.begin(), licences_.end(), id,
                                   [](uint64_t licence, uint64_t wanted) { return (licence >> 1) < wanted; });
  return at != licences_.end() && (*at >> 1) == id ? static_cast<size_t>(at - licences_.begin()) : std::string::npos;
}

void CallbookBuilder::ReadFccHeaders(LineReader& lines) {
  UlsRecords records(lines, "HD", kHdFields);
  LayoutTally tally(lines, "HD", kHdFields, "HD.dat");
  std::vector<std::string_view> f;
  licences_.clear();
  for (UlsRecords::Got got; (got = records.Next(f)) != UlsRecords::Got::End;) {
    const auto id = tally.Take(got, f, records.line()) ? SystemId(Field(f, kSystemId)) : std::nullopt;
    if (!id) {
      ++counts_.skipped;
      continue;
    }
    const bool active = TrimBlanks(Field(f, kHdStatus)) == "A";
    licences_.push_back((*id << 1) | (active ? 1 : 0));
  }
  tally.Check(true);
  KeepLastOfEachId(licences_, [](uint64_t licence) { return licence >> 1; });
  licenceRows_.assign(licences_.size(), 0);
}

void CallbookBuilder::ReadFccAmateurs(LineReader& lines) {
  UlsRecords records(lines, "AM", kAmFields);
  LayoutTally tally(lines, "AM", kAmFields, "AM.dat");
  std::vector<std::string_view> f;
  previous_.clear();
  for (UlsRecords::Got got; (got = records.Next(f)) != UlsRecords::Got::End;) {
    const auto id = tally.Take(got, f, records.line()) ? SystemId(Field(f, kSystemId)) : std::nullopt;
    if (!id) {
      ++counts_.skipped;
      continue;
    }
    const auto previous = CleanCallsign(Field(f, kAmPreviousCall));
    if (!previous) continue;  // none, or none that a callbook can hold
    const size_t licence = LicenceOf(*id);
    if (licence == std::string::npos || !(licences_[licence] & 1)) continue;  // a licence that is not kept
    Previous p{*id, {}};
    p.callsign = *previous;
    previous_.push_back(p);
  }
  tally.Check(false);
  KeepLastOfEachId(previous_, [](const Previous& p) { return p.id; });
}

void CallbookBuilder::AddStation(std::string_view callsign, std::string_view name, std::string_view city,
                                 std::string_view state, std::string_view zipCode, std::string_view formerCall,
                                 Country country) {
  const size_t body = name.size() + city.size() + state.size() + zipCode.size() + 4;
  const bool room = !formerCall.empty();
  uint32_t at = 0;
  auto* texts = reinterpret_cast<uint8_t*>(stations_.Reserve(2 + body + (room ? 6 : 0), at));
  texts[0] = static_cast<uint8_t>(body);
  texts[1] = static_cast<uint8_t>((country == Country::CA ? kCanadian : 0) | (room ? kFormerRoom : 0) |
                                  (formerCall.size() << kFormerShift));
  char* put = reinterpret_cast<char*>(texts + 2);
  for (const auto text : {name, city, state, zipCode}) {
    std::memcpy(put, text.data(), text.size());
    put += text.size();
    *put++ = '|';
  }
  if (room) std::memcpy(put, formerCall.data(), formerCall.size());
  stations_.entries_.push_back({KeyOf(callsign), at});
}

void CallbookBuilder::ReadFccEntities(LineReader& lines) {
  UlsRecords records(lines, "EN", kEnFields);
  LayoutTally tally(lines, "EN", kEnFields, "EN.dat");
  stations_.entries_.reserve(stations_.entries_.size() +
                             static_cast<size_t>(std::count_if(licences_.begin(), licences_.end(),
                                                               [](uint64_t licence) { return licence & 1; })));
  std::vector<std::string_view> f;
  for (UlsRecords::Got got; (got = records.Next(f)) != UlsRecords::Got::End;) {
    const auto id = tally.Take(got, f, records.line()) ? SystemId(Field(f, kSystemId)) : std::nullopt;
    if (!id) {
      ++counts_.skipped;
      continue;
    }
    const size_t licence = LicenceOf(*id);
    const bool licensee = TrimBlanks(Field(f, kEnEntityType)) == "L";
    if (licence != std::string::npos) licenceRows_[licence] |= licensee ? 3 : 1;
    if (!licensee) continue;  // a contact or another party of the licence
    const auto call = CleanCallsign(Field(f, kEnCallsign));
    if (!call) {
      ++counts_.skipped;
      continue;
    }
    if (licence == std::string::npos || !(licences_[licence] & 1)) {
      ++counts_.inactive;
      continue;
    }
    std::string_view former;
    const auto given = std::lower_bound(previous_.begin(), previous_.end(), *id,
                                        [](const Previous& p, uint64_t wanted) { return p.id < wanted; });
    if (given != previous_.end() && given->id == *id && given->callsign.view() != *call) former = given->callsign.view();
    AddStation(*call, CleanName(Field(f, kEnFirstName)), Cut(FoldText(Field(f, kEnCity)), kCityLength),
               Cut(FoldText(Field(f, kEnState)), kStateLength), CleanUsZip(Field(f, kEnZip)), former, Country::US);
  }
  tally.Check(true);
  counts_.withoutLicensee +=
      static_cast<uint64_t>(std::count(licenceRows_.begin(), licenceRows_.end(), uint8_t{1}));
  licences_ = {};
  licenceRows_ = {};
  previous_ = {};
}

void CallbookBuilder::ReadIsed(LineReader& lines, const std::string& name) {
  std::vector<std::string_view> f;
  auto header = lines.Next();
  std::string_view head = header ? *header : std::string_view();
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);  // a byte order mark
  SplitFields(head, ';', f);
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
  LayoutTally tally(lines, "ISED", f.size(), name);
  auto at = [&f](size_t i) { return i < f.size() ? f[i] : std::string_view(); };
  const size_t before = stations_.entries_.size();
  if (lines.length() > 0) stations_.entries_.reserve(before + static_cast<size_t>(lines.length() / 64) + 16);
  while (const auto line = lines.Next()) {
    if (!lines.overlong() && TrimBlanks(*line).empty()) continue;
    SplitFields(*line, ';', f);
    const auto callsign =
        tally.TakeColumns(f.size(), lines.lineNumber(), lines.overlong()) ? CleanCallsign(at(call)) : std::nullopt;
    if (!callsign) {
      ++counts_.skipped;
      continue;
    }
    const bool club = FoldText(at(city)).empty() && !FoldText(at(clubCity)).empty();  // a club's own address
    AddStation(*callsign, CleanName(at(first)), Cut(FoldText(at(club ? clubCity : city)), kCityLength),
               Cut(FoldText(at(club ? clubProvince : province)), kStateLength),
               CleanPostalCode(at(club ? clubPostal : postal)), "", Country::CA);
  }
  tally.Check(true);
}

StationList CallbookBuilder::Finish(ImportCounts& counts) {
  auto& entries = stations_.entries_;
  std::sort(entries.begin(), entries.end(), [](const StationList::Entry& a, const StationList::Entry& b) {
    return a.key != b.key ? a.key < b.key : a.at < b.at;
  });
  // Of a callsign given twice, the later record: every one kept is active.
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (i + 1 == entries.size() || entries[i + 1].key != entries[i].key) entries[kept++] = entries[i];
  entries.resize(kept);

  // Each former callsign as a key, with the place of its entry.
  std::vector<std::pair<uint64_t, uint32_t>> formers;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const uint8_t* texts = stations_.Texts(entries[i].at);
    if (texts[1] >> kFormerShift)
      formers.emplace_back(KeyOf({reinterpret_cast<const char*>(texts + 2 + texts[0]), size_t{texts[1]} >> kFormerShift}), i);
  }
  auto clear = [&](uint32_t i) {
    uint8_t* texts = stations_.Texts(entries[i].at);
    texts[1] &= static_cast<uint8_t>((1u << kFormerShift) - 1);
  };
  // A former callsign that an active licence holds today answers for that station, not as a former one.
  std::erase_if(formers, [&](const std::pair<uint64_t, uint32_t>& former) {
    const auto holder = std::lower_bound(entries.begin(), entries.end(), former.first,
                                         [](const StationList::Entry& e, uint64_t key) { return e.key < key; });
    if (holder == entries.end() || holder->key != former.first) return false;
    clear(former.second);
    ++counts_.formersHeld;
    return true;
  });
  // One given by two stations stays with the later record.
  std::sort(formers.begin(), formers.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : entries[a.second].at < entries[b.second].at;
  });
  for (size_t i = 0; i + 1 < formers.size(); ++i) {
    if (formers[i].first != formers[i + 1].first) continue;
    clear(formers[i].second);
    ++counts_.formersReassigned;
  }
  counts = counts_;
  counts.us = counts.ca = counts.formers = 0;
  for (const auto& e : entries) {
    const uint8_t flags = stations_.Texts(e.at)[1];
    ((flags & kCanadian) ? counts.ca : counts.us) += 1;
    if (flags >> kFormerShift) ++counts.formers;
  }
  counts_ = {};
  return std::exchange(stations_, StationList());
}

uint64_t CountCallbookEntries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t entries = 0;
  for (std::string line; std::getline(in, line);) {
    std::string_view text = line;
    if (text.ends_with('\r')) text.remove_suffix(1);
    text = TrimBlanks(text);
    if (!text.empty() && text.front() != '#') ++entries;
  }
  return entries;
}

void WriteCallbook(const std::string& path, const StationList& stations) {
  // The lines go to the file a megabyte at a time.
  constexpr size_t kFlushSize = size_t{1} << 20;
  try {
    platform::files::Replacement out(path, path);
    std::string buffer;
    buffer.reserve(kFlushSize + 1024);
    buffer += "# Built by korndale-callbook from the licence files.\n";
    buffer += "# callsign | first name | city | state | zip code | former callsign\n";
    for (size_t i = 0; i < stations.size(); ++i) {
      stations.AppendLine(i, buffer);
      if (buffer.size() < kFlushSize) continue;
      out.Write(buffer);
      buffer.clear();
    }
    out.Write(buffer);
    out.Commit();
    platform::files::SyncDirectory(path);
  } catch (const platform::RunError& e) {
    throw ImportError(path + ": " + std::string(ui::ErrorMessage(e.number())));
  }
}

}  // namespace callbook_tool
