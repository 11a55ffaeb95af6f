// The database written out as WP update lines, for the network's exchange:
// one line per entry last on at a given date or later.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wp/hier_lookup.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace merge {

// The update line of a stored entry, without a line end:
//   On YYMMDD CALL/T @ HOMEBBS zip ZIP NAME QTH
// with "?" for each empty field; CALL and HOMEBBS in upper case, the location's
// leading blanks left out. nullopt when the entry cannot be written so that it
// reads back the same: a callsign that is not 1 to 6 letters and digits, a
// last-on date that is neither empty nor six digits, or a field holding a "~"
// or a control character.
std::optional<std::string> UpdateLineFromRecord(const common::WpRecord& record, char type);

enum class ExportStatus {
  Written,       // the walk ran over the whole database
  BadSince,      // SINCE is not six digits forming a real date: nothing written
  BadType,       // the type is neither G nor U: nothing written
  OutputFailed,  // the output stream failed; the walk stopped there
};

// An entry passed over because it cannot be an update line.
struct SkippedEntry {
  std::string fileName;  // the WP file, as built from the settings (databaseDir + "0C.WP")
  size_t lineNumber;     // counted from 1 by the line model
};

struct ExportResult {
  ExportStatus status = ExportStatus::Written;
  int64_t written = 0;                // update lines written
  std::vector<SkippedEntry> skipped;  // in walk order
};

// Writes to `out` one update line (ended with LF) for each entry of the
// database whose last-on date is `since` (YYMMDD) or later, two-digit years
// read in their four-digit form; an entry without a last-on date is older than
// any. `type` is G (relayed information) or U (either case). The WP files are
// walked letter by letter (0A, 1A ... 9A, 0B ..., the digit 0 only in the SMALL
// format), each read as lines; a line counts when it holds "C~" and its
// callsign is not empty, the record taken from its first "C~" on as the
// programs read one. Of two lines for one callsign in a file only the first
// counts, as it is the one both programs find. Missing WP files are passed
// over; a database directory that does not exist throws RunError 76, an
// unreadable WP file its RunError (70, 57), after what was written so far.
// With `completer`, a home BBS without "." goes out with the full address it
// knows for it.
ExportResult ExportUpdateLines(const common::Settings& settings, std::string_view since, char type,
                               std::ostream& out, common::HomeBbsCompleter* completer = nullptr);

}  // namespace merge
