// Fuzz target: the record line and its file steps. A record of clean fields
// reads back as it was built, and so does any line whose fields come out
// clean; a save or delete in a scratch WP file finds its record and leaves
// every line of other callsigns in place.
#include "fuzz_support.h"
#include "platform/run_error.h"
#include "support/random_wp.h"
#include "wp/lines.h"
#include "wp/wp_record.h"

namespace {

using fuzzsupport::Shown;

// A value that survives being written and read back: no "~", no line end, no
// blank (but in the location), nothing below code 33 at its end.
std::string Clean(std::string v, bool blanks) {
  std::string out;
  for (char c : v)
    if (c != '~' && c != '\r' && c != '\n' && c != '\0' && (blanks || c != ' ')) out += c;
  while (!out.empty() && static_cast<unsigned char>(out.back()) <= 32) out.pop_back();
  while (blanks && !out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

bool IsClean(const common::WpRecord& r) {
  const std::string* single[] = {&r.callsign, &r.homeBbs, &r.lastOn, &r.expiresOn, &r.name, &r.zipCode};
  for (const std::string* v : single)
    if (Clean(*v, false) != *v) return false;
  return Clean(r.location, true) == r.location;
}

bool Same(const common::WpRecord& a, const common::WpRecord& b) {
  return a.callsign == b.callsign && a.homeBbs == b.homeBbs && a.lastOn == b.lastOn && a.expiresOn == b.expiresOn &&
         a.name == b.name && a.zipCode == b.zipCode && a.location == b.location;
}

void RoundTrip(const common::WpRecord& r, const std::string& why) {
  const std::string line = common::BuildRecordLine(r);
  FUZZ_CHECK(line.ends_with("\r\n") && line.find_first_of("\r\n") == line.size() - 2, "a built line with a line end inside");
  FUZZ_CHECK(Same(common::ExtractFields(line), r), why + ": " + Shown(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzzsupport::Parts(data, size, 9);
  // Any line: extracting never fails; clean fields read back as built.
  const common::WpRecord any = common::ExtractFields(parts[0]);
  if (IsClean(any)) RoundTrip(any, "an extracted record reads back otherwise");
  common::WpRecord r;
  r.callsign = Clean(parts[1], false);
  r.homeBbs = Clean(parts[2], false);
  r.lastOn = Clean(parts[3], false);
  r.expiresOn = Clean(parts[4], false);
  r.name = Clean(parts[5], false);
  r.zipCode = Clean(parts[6], false);
  r.location = Clean(parts[7], true);
  RoundTrip(r, "a built record reads back otherwise");
  if (r.callsign.empty()) return 0;

  // Save and delete in a scratch WP file holding the last part.
  fuzzsupport::Scratch::Get().Reset();
  const std::string file = "0A.WP", key = "C~" + r.callsign + " ";
  fuzzsupport::Write(file, parts[8]);
  const std::string line = common::BuildRecordLine(r);
  const std::string before = common::WithCrLfLineEnds(parts[8]);
  try {
    common::WriteRecord(common::WriteMode::Save, line, file);
    const std::string saved = fuzzsupport::Read(file);
    const auto found = common::FindRecord(r.callsign, file);
    FUZZ_CHECK(found.found && Same(found.record, r), "a saved record is not found as saved: " + Shown(saved));
    FUZZ_CHECK(fuzzsupport::InOrder(fuzzsupport::OtherLines(before, key), testsupport::ReadLines(saved)),
               "a save lost another line: " + Shown(parts[8]) + " -> " + Shown(saved));
    common::WriteRecord(common::WriteMode::Delete, line, file);
    const std::string deleted = fuzzsupport::Read(file);
    FUZZ_CHECK(fuzzsupport::InOrder(fuzzsupport::OtherLines(saved, key), testsupport::ReadLines(deleted)),
               "a delete lost another line: " + Shown(saved) + " -> " + Shown(deleted));
    FUZZ_CHECK(deleted.size() < saved.size() || saved.find(key) == std::string::npos, "a delete removed nothing");
  } catch (const platform::RunError& e) {
    fuzzsupport::Fail("a file step failed with error " + std::to_string(e.number()));
  }
  return 0;
}
