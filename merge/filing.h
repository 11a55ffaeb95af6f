// The filing engine: an incoming line checked and filed into the run's store,
// returning what happened. It never paces, stops or opens a dialog; what it
// has to say goes to the caller's FilingSink.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "merge/wp_store.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace merge {

// How an incoming entry is filed over a stored entry of its callsign. A
// callsign not yet stored is added alike in every mode.
enum class FilingMode {
  Whole,       // a tagged line: when it is newer, it replaces the stored entry whole
  Update,      // a first-hand update line: when it is newer, it replaces the stored entry, but a
               // field it leaves out (given as "?") keeps the stored value, the expiry date too
  SecondHand,  // second-hand information (an update line of type G, I, Q ..., a message header):
               // fills the stored entry's empty fields, never replaces a stored value, whatever its date
};

// The filing mode of an incoming line as read from its input file.
FilingMode FilingModeOf(std::string_view line);

// What one merge run did with its incoming lines.
struct MergeCounts {
  int64_t read = 0;      // lines that began with "C~"
  int64_t added = 0;     // filed as new entries
  int64_t replaced = 0;  // filed over an older stored entry
  int64_t kept = 0;      // found, and not newer than the stored entry
  int64_t rejected = 0;  // refused by the checks
  int64_t notFiled = 0;  // passed the checks but could not be filed
};

// What the filing of one entry did; each but OverCapacity is counted in MergeCounts
// (both kinds of kept as kept).
enum class Filed {
  Added,         // a new entry
  Replaced,      // over an older stored entry
  Kept,          // the stored entry is newer (or a second-hand entry had nothing to add)
  KeptSameDate,  // the stored entry has the same date
  NotFiled,      // no target file, no home BBS, or its target or lookup failed
  OverCapacity,  // the target WP file is over the capacity and took nothing
};

// Where the filing's messages go, and the lookup of a home BBS's
// hierarchical address that may speak to the operator. The caller decides
// whether and how they are shown.
class FilingSink {
 public:
  virtual ~FilingSink() = default;
  // False when nobody reads the messages: they are not even made then.
  virtual bool Wanted() const = 0;
  // A finished message row.
  virtual void Row(std::string_view text) = 0;
  // The end of the row in hand, before a line that passed the checks.
  virtual void EndRow() = 0;
  // The target WP file of the entry in hand, a status text from `col`.
  virtual void Status(int col, std::string_view text) = 0;
  // A rejected line's reasons and the start of the line itself, which leaves
  // its row open for the next message.
  virtual void Rejected(const std::vector<std::string>& reasons, std::string_view line) = 0;
  // True when a lookup file is there to ask.
  virtual bool LookupPresent() const = 0;
  // The lookup of a home BBS field's text ("Q~BBS "), which it rewrites; a
  // failure is thrown as the file layer throws it.
  virtual void LookUp(std::string& fieldText) = 0;
};

// The filing of one run: the store it files into, the settings that name its
// WP files, its counts, the lines checked since the program started, and the
// caller's sink.
struct Filer {
  WpStore& store;
  const common::Settings& settings;
  MergeCounts& counts;
  int64_t& runCount;
  FilingSink& sink;
};

// Checks one incoming line (without its line end). The fields of a line that
// passes; nullopt for a line passed over or rejected (an entry longer than
// 250 characters is rejected whole).
std::optional<common::WpRecord> CheckIncomingLine(Filer& filer, std::string_view line);
// Files a line that passed: first entry, append, replace when newer, or
// nothing, over a stored entry as `mode` says. `target` is set to the WP file
// filed into (or over its capacity) when there is one.
Filed FileIncomingEntry(Filer& filer, common::WpRecord& fields, FilingMode mode, std::string* target = nullptr);
// The record that replaces the stored line `stored` (without its line end) of
// the incoming entry's callsign, filed in `mode`; equal to the stored record
// when a second-hand entry has nothing to add.
std::string MergedRecord(const common::WpRecord& fields, std::string_view stored, FilingMode mode);

}  // namespace merge
