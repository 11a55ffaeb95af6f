// Korndale's lookup of the current record: the shared record lookup plus the
// editor's `adding` and `notFound` handling.
#include "common/wp_record.h"
#include "editor/korndale.h"

namespace editor {

bool FindRecord(Korndale& k, const std::string& callsign, const std::string& fileName) {
  const auto found = common::FindRecord(callsign, fileName);
  if (!found.found) {
    if (k.adding) {
      k.adding = false;
      return false;
    }
    k.notFoundMessage = "Callsign - " + callsign + " is not in the current WP database\r\n";
    k.console.Tone(1000, 1);
    k.notFound = true;
    return false;
  }
  k.adding = false;
  common::ClearRecord(k.record);
  k.recordLineText = found.lineText;
  k.record = found.record;
  return true;
}

}  // namespace editor
