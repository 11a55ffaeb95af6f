// What the entry page shows from the callbook when one is set up: its line for
// the callsign, and the callsign changes it knows in either direction.
#pragma once
#include <string>
#include <string_view>

#include "callbook/callbook.h"

namespace web {

struct CallbookFacts {
  bool listed = false;    // the callbook holds the callsign
  // Its entry as one line, the fields as Korndale's fill takes them (upper
  // case, each cut to its room): "WALTER, QUINCY FALLS WI 53999".
  std::string line;
  std::string newerCall;  // the callsign this one was updated to, or empty
  std::string olderCall;  // the callsign this one formerly was, or empty
};

// `book` null: no callbook set up, nothing to show.
CallbookFacts LookUpCallbook(callbook::FileCallbook* book, std::string_view callsign);

}  // namespace web
