// Fuzz target: the bulk scan in its bad-line mode, with a lookup file that
// knows some BBS, over one or two WP files of any content. Every line that was
// there is afterwards in its file or in KORNDALE.REJ exactly once: as it was,
// rejected (text in front of its C~ staying a line of its own), or repaired.
#include "fuzz_support.h"
#include "korndale/korndale.h"
#include "platform/run_error.h"
#include "support/random_wp.h"
#include "support/scan_account.h"
#include "support/scripted_console.h"
#include "wp/hier_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzzsupport::Parts(data, size, 2);
  fuzzsupport::Scratch::Get().Reset();
  const char* names[] = {"0A.WP", "0M.WP"};
  for (int i = 0; i < 2; ++i)
    if (i == 0 || !parts[i].empty()) fuzzsupport::Write(names[i], parts[i]);
  fuzzsupport::Write("HIER.TXT", testsupport::LookupFileText());
  platform::ScriptedConsole con;
  editor::Korndale k(con);
  k.settings.databaseDir = "";
  k.settings.fileType = "S";
  k.settings.lookupFile = "HIER.TXT";
  common::SetLookupFile(k.hier, "HIER.TXT");
  k.scan.scanMode = editor::ScanMode::BadLines;
  try {
    editor::BulkScan(k);
  } catch (const platform::RunError& e) {
    fuzzsupport::Fail("the scan failed with error " + std::to_string(e.number()));
  } catch (const platform::ScriptExhausted&) {
    fuzzsupport::Fail("the scan asked for a key");
  }
  const std::string rejects = fuzzsupport::Has("KORNDALE.REJ") ? fuzzsupport::Read("KORNDALE.REJ") : "";
  const auto entries = testsupport::RejectEntries(rejects);
  FUZZ_CHECK(entries, "a reject entry without its line end: " + fuzzsupport::Shown(rejects));
  // 0A.WP's entries come first; every split between the two files is tried.
  for (size_t split = 0; split <= entries->size(); ++split) {
    bool all = true;
    for (int i = 0; i < 2 && all; ++i) {
      const bool was = i == 0 || !parts[i].empty();
      const bool is = fuzzsupport::Has(names[i]);
      const std::vector<std::string> part(entries->begin() + (i == 0 ? 0 : static_cast<long>(split)),
                                          i == 0 ? entries->begin() + static_cast<long>(split) : entries->end());
      if (!was) {
        all = !is && part.empty();
        continue;
      }
      testsupport::Fates fates;
      all = testsupport::LineAccount(parts[i], is ? testsupport::ReadLines(fuzzsupport::Read(names[i])) : std::vector<std::string>{},
                                     part, !is)
                .Solve(fates);
    }
    if (all) return 0;
  }
  fuzzsupport::Fail("a line was lost, joined or repeated: " + fuzzsupport::Shown(parts[0]) + " | " +
                    fuzzsupport::Shown(parts[1]) + " -> " +
                    fuzzsupport::Shown(fuzzsupport::Has(names[0]) ? fuzzsupport::Read(names[0]) : "(deleted)") + " | " +
                    fuzzsupport::Shown(fuzzsupport::Has(names[1]) ? fuzzsupport::Read(names[1]) : "(none)") +
                    " rejects " + fuzzsupport::Shown(rejects));
}
