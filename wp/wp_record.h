// The WpRecord line format, WP file naming, and finding, replacing, deleting and
// appending one record by reading and rewriting its WP file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wp/settings.h"

namespace common {

// One entry, stored or incoming: the values of its fields, without tags.
struct WpRecord {
  std::string callsign;   // C~
  std::string homeBbs;    // Q~ BBS callsign and hierarchical address
  std::string lastOn;     // O~ YYMMDD
  std::string expiresOn;  // E~ YYMMDD
  std::string name;       // N~ one word
  std::string zipCode;    // Z~
  std::string location;   // L~ free text, always last
  // The fields after the callsign (bit 0 the home BBS ... bit 5 the location)
  // that an incoming line gives with nothing after the tag: the record line
  // keeps their tags. None for an entry read from a WP file or typed.
  uint8_t givenEmpty = 0;

  bool operator==(const WpRecord&) const = default;
};

// The fields after the callsign in the order of a record line, with their tags.
struct RecordField {
  const char* tag;
  std::string WpRecord::*value;
};
inline constexpr RecordField kRecordFields[] = {
    {"Q~", &WpRecord::homeBbs}, {"O~", &WpRecord::lastOn},  {"E~", &WpRecord::expiresOn},
    {"N~", &WpRecord::name},    {"Z~", &WpRecord::zipCode}, {"L~", &WpRecord::location},
};

void ClearRecord(WpRecord& record);

// The group digit of a callsign's second-to-last character (the only character
// of a one-character callsign); nullopt when the character is outside the table.
std::optional<int> GroupDigit(std::string_view callsign);

// The WP file name of a callsign: databaseDir + group digit + last character +
// ".WP", the digit 0 in the SMALL format. Only a letter or a digit may name the
// file (a lower-case letter names the file of its upper-case form); any other
// last character, or no group digit, gives nullopt.
std::optional<std::string> WpFileName(std::string_view callsign, const Settings& settings);

// The name of one WP file: `directory` (a DOS prefix), the group digit, the
// last character, ".WP".
std::string WpFileNameOf(std::string_view directory, char digit, char last);

// True when a file's name (no directory) is one of a walk's WP files: a digit,
// a letter and ".WP", letter case aside ("0A.WP", "9z.wp").
bool IsWpFileName(std::string_view name);

// One WP file of a walk over a database or an input directory.
struct WpFileSlot {
  char digit;        // the group digit, '0' to '9'
  char letter;       // the last letter, 'A' to 'Z'
  std::string name;  // the file's name, its directory in front
};

// The WP files of one last letter: 0 only when `small`, else 0 to 9.
std::vector<WpFileSlot> WpFilesOfLetter(std::string_view directory, bool small, char letter);

// The walk over the WP files letter by letter from `first` to Z, each letter's
// files by digit: the 26 files 0A.WP to 0Z.WP when `small`, else the 260 files
// 0A.WP, 1A.WP ... 9Z.WP.
std::vector<WpFileSlot> WpFileWalk(std::string_view directory, bool small, char first = 'A');

// The line of a record, in both programs: "C~" callsign and a blank, then each
// field that is not empty (or is given empty) as tag, value, blank, then CR LF.
std::string BuildRecordLine(const WpRecord& record);

// The seven fields of a stored line (one blank appended by the caller).
WpRecord ExtractFields(std::string_view line);

// The fields of a stored line as ExtractFields reads them, as views into the
// line; the blank appended or not, they are the same.
struct RecordFieldViews {
  std::string_view callsign, homeBbs, lastOn, expiresOn, name, zipCode, location;
};
RecordFieldViews ExtractFieldViews(std::string_view line);

struct FoundRecord {
  bool found = false;
  std::string lineText;  // the stored line as found, its CR kept, one blank appended
  WpRecord record;       // the fields of that line
};

// Looks "C~" + callsign + " " up in its WP file (created empty when missing).
// The line is the record's line by the record rule of wp/lines.h, the CR
// that ends it kept.
FoundRecord FindRecord(std::string_view callsign, std::string_view fileName);
// The record whose "C~" stands at `at` in a file's text; not found for npos.
FoundRecord RecordAt(std::string_view text, size_t at);

// The first word of a record line and the blank after it: what a write looks up.
std::string RecordKey(std::string_view line);

enum class WriteMode { Save, Delete };

// Rewrites a WP file with the stored line whose first word matches `line`'s
// replaced (save) or removed (delete), by the record rule of wp/lines.h; a
// save of a line that is not in the file appends it on a line of its own. A file with LF-only or CR-only line ends is
// rewritten with CR LF line ends. The file is replaced atomically.
void WriteRecord(WriteMode mode, std::string_view line, std::string_view fileName);
// The same write made in a file's text (with CR LF line ends) in memory; `at`
// is where the text first holds RecordKey(line), or npos. False when the text
// stays as it was.
bool WriteRecordIn(WriteMode mode, std::string_view line, std::string& text, size_t at);

}  // namespace common
