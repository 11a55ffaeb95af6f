// What the entry page shows from the callbook when one is set up: its line for
// the callsign, and the callsign changes it knows in either direction.
#pragma once
#include <string>
#include <string_view>

#include "callbook/callbook.h"

namespace web {

struct CallbookFacts {
  bool listed = false;    // the callbook holds the callsign
  std::string line;       // its entry as one line: name, city, state and zip code
  std::string newerCall;  // the callsign this one was updated to, or empty
  std::string olderCall;  // the callsign this one formerly was, or empty
};

// `book` null: no callbook set up, nothing to show.
CallbookFacts LookUpCallbook(callbook::FileCallbook* book, std::string_view callsign);

}  // namespace web
