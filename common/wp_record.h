// The WpRecord line format, WP file naming, and finding, replacing, deleting and
// appending one record by reading and rewriting its WP file.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace common {

struct WpRecord {
  std::string callsign;   // C~
  std::string homeBbs;    // Q~ BBS callsign and hierarchical address
  std::string lastOn;     // O~ YYMMDD
  std::string expiresOn;  // E~ YYMMDD
  std::string name;       // N~ one word
  std::string zipCode;    // Z~
  std::string location;   // L~ free text, always last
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

// The tags of a record line's fields, in the order a line holds them.
inline constexpr const char* kRecordTags[] = {"C~", "Q~", "O~", "E~", "N~", "Z~", "L~"};

// The texts of a record line's seven fields in that order, each its tag, its
// value and a blank, or empty for a field the line does not give.
using RecordFieldTexts = std::array<std::string_view, 7>;

// The one builder of a record line: the field texts in their order, then CR LF.
std::string RecordLineOf(const RecordFieldTexts& texts);

// The line of a stored record: "C~" callsign and a blank, then each non-empty
// field as tag, value, blank, then CR LF.
std::string BuildRecordLine(const WpRecord& record);

// The seven fields of a stored line (one blank appended by the caller).
WpRecord ExtractFields(std::string_view line);

struct FoundRecord {
  bool found = false;
  std::string lineText;  // the stored line as found, its CR kept, one blank appended
  WpRecord record;       // the fields of that line
};

// Looks "C~" + callsign + " " up in its WP file (created empty when missing).
// The line is the record's line by the record rule of common/lines.h, the CR
// that ends it kept.
FoundRecord FindRecord(std::string_view callsign, std::string_view fileName);

enum class WriteMode { Save, Delete };

// Rewrites a WP file with the stored line whose first word matches `line`'s
// replaced (save) or removed (delete), by the record rule of common/lines.h; a
// save of a line that is not in the file appends it on a line of its own. A file with LF-only or CR-only line ends is
// rewritten with CR LF line ends. The file is replaced atomically.
void WriteRecord(WriteMode mode, std::string_view line, std::string_view fileName);

}  // namespace common
