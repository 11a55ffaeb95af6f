// The search over a WP database: every entry that meets all the criteria
// given, from every WP file, in callsign order. Korndale's --search and the
// station's web pages both use it.
#pragma once
#include <string>
#include <vector>

#include "wp/settings.h"
#include "wp/wp_record.h"

namespace common {

// Each criterion is case-blind; an empty one is not asked. Designated
// initializers name the ones asked: {.name = "smith", .since = "240101"}.
struct SearchCriteria {
  std::string call{};    // a callsign prefix (a whole callsign is its own prefix)
  std::string name{};    // some word of the name begins with it
  std::string qth{};     // some word of the location begins with it
  std::string zip{};     // a zip prefix
  std::string home{};    // the BBS callsign (the part before ".") equals it, or the whole home BBS field does
  std::string since{};   // YYMMDD: last on that day or later
  std::string before{};  // YYMMDD: last on earlier than that day
};

// True when the entry meets every criterion given. Letter case is that of
// ASCII and of the code page 437 letters that have both forms (ä and Ä). An
// entry without a last-on date (one whose first six characters are digits)
// meets neither `since` nor `before`.
bool Matches(const WpRecord& record, const SearchCriteria& criteria);

// The matching entries of every WP file of the database, in callsign order.
// Each line of a WP file that holds "C~" is an entry, read from its first
// "C~" as FindRecord reads it; a later line of a callsign that the file
// already holds is not the entry a look-up finds, and is left out. A WP file
// that does not exist holds no entries and is not made; nothing is written
// and no lock taken. A missing database directory throws 76, a file that
// cannot be read its RunError.
std::vector<WpRecord> Search(const Settings& settings, const SearchCriteria& criteria);

}  // namespace common
