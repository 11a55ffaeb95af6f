// `korndale --search`: the database's search from the command line, each
// match printed as its record line in UTF-8. It reads KORNDALE.CFG in the
// current directory and the WP files, takes no lock and writes nothing.
#pragma once
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "wp/search.h"

namespace editor {

enum class SearchOutcome {
  Found,         // one entry or more printed
  NoneFound,     // nothing matched
  Reported,      // a file error: its report is on the console's screen, its entry in ERROR.LOG
  OutputFailed,  // the lines could not all be written
};

// Searches the database of KORNDALE.CFG and prints the matches on `out`, one
// line each, in callsign order.
SearchOutcome RunSearchCommand(platform::Console& console, const common::SearchCriteria& criteria, std::FILE* out);

// The line of one match: its record line without the line end, each byte as
// its code page 437 glyph in UTF-8, so that no byte of a file reaches a
// terminal as a control byte.
std::string SearchResultLine(const common::WpRecord& record);

}  // namespace editor
