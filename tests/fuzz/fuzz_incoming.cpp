// Fuzz target: the merge's checks of incoming lines and their filing into a
// scratch database. Parts: the stored WP file, the incoming text, the lookup
// file. Filing never loses a stored line of another callsign, never adds an
// empty line, never deletes a file, and a record that was filed can be found
// under its callsign.
#include "fallowby/fallowby.h"
#include "fuzz_support.h"
#include "platform/run_error.h"
#include "support/random_wp.h"
#include "support/scripted_console.h"
#include "wp/hier_lookup.h"
#include "wp/lines.h"
#include "wp/wp_record.h"

namespace {

using fuzzsupport::Shown;

// How many lines of a text, by the reading rule, are empty.
size_t EmptyLines(const std::string& text) {
  size_t count = 0;
  for (const auto& l : testsupport::ReadLines(text)) count += l.empty();
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzzsupport::Parts(data, size, 3);
  fuzzsupport::Scratch::Get().Reset();
  platform::ScriptedConsole con;
  merge::Fallowby f(con);
  f.settings.databaseDir = "WP/";
  f.settings.fileType = "S";
  f.settings.fileSizeLimit = 32000;
  if (!parts[2].empty()) {
    fuzzsupport::Write("HIER.TXT", parts[2]);
    common::SetLookupFile(f.hier, "HIER.TXT");
  }
  // The stored text goes to the file of the first incoming callsign.
  std::string stored;
  bool storedPlaced = false;
  for (const std::string& line : testsupport::ReadLines(parts[1], true)) {
    const auto fields = merge::CheckIncomingLine(f, line);
    if (!fields) continue;
    const std::string& call = fields->callsign;
    const auto target = call.size() >= 2 ? common::WpFileName(call, f.settings) : std::nullopt;
    if (!target) continue;
    if (!storedPlaced) {
      fuzzsupport::Write(*target, parts[0]);
      storedPlaced = true;
    }
    const bool existed = fuzzsupport::Has(*target);
    const std::string before = existed ? fuzzsupport::Read(*target) : "";
    common::WpRecord in = *fields;
    const std::string key = "C~" + in.callsign + " ";
    try {
      merge::FileIncomingLine(f, in, merge::FilingModeOf(line));
      merge::Checkpoint(f);  // the run files in memory: the filed text reaches the file here
    } catch (const platform::RunError& e) {
      FUZZ_CHECK(e.number() == platform::kCapacityExceeded && before.size() > 32000,
                 "filing failed with error " + std::to_string(e.number()));
      FUZZ_CHECK(fuzzsupport::Read(*target) == before, "a file over the capacity changed");
      continue;
    }
    FUZZ_CHECK(!existed || fuzzsupport::Has(*target), "filing deleted " + *target);
    if (!fuzzsupport::Has(*target)) continue;
    const std::string after = fuzzsupport::Read(*target);
    if (after == before) continue;
    // A file of fewer than 5 bytes of blanks and line ends only is written anew.
    if (before.size() >= 5 || before.find_first_not_of(" \r\n") != std::string::npos) {
      FUZZ_CHECK(fuzzsupport::InOrder(fuzzsupport::OtherLines(common::WithCrLfLineEnds(before), key), testsupport::ReadLines(after)),
                 "filing " + Shown(line) + " lost a stored line: " + Shown(before) + " -> " + Shown(after));
    }
    FUZZ_CHECK(after.find(key) != std::string::npos, "a filed record is not in its file: " + Shown(after));
    FUZZ_CHECK(EmptyLines(after) <= EmptyLines(before),
               "filing " + Shown(line) + " added an empty line: " + Shown(before) + " -> " + Shown(after));
  }
  return 0;
}
