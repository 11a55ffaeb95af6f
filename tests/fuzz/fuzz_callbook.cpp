// Fuzz target: the callbook file check and its lookups. A file the check
// accepts answers every entry it holds by its callsign, with the entry's own
// fields, and every former callsign with the last entry in the file that gives
// it, when opened afresh and again from its index; the callsigns of the second
// part are answered only with their own entry.
#include <unistd.h>

#include <map>

#include "callbook/callbook.h"
#include "fuzz_support.h"

namespace {

bool Same(const callbook::Entry& a, const callbook::Entry& b) {
  return a.callsign == b.callsign && a.name == b.name && a.city == b.city && a.state == b.state &&
         a.zipCode == b.zipCode && a.formerCall == b.formerCall;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void CheckOpened(callbook::FileCallbook& book, const std::vector<callbook::Entry>& entries,
                 const std::vector<std::string>& asked, const char* how) {
  // A former callsign that several entries give belongs to the last of them.
  std::map<std::string, const callbook::Entry*> holder;
  for (const auto& e : entries) {
    const auto found = book.Find(e.callsign);
    FUZZ_CHECK(found && Same(*found, e), std::string(how) + ": entry " + e.callsign + " not found as it stands");
    if (!e.formerCall.empty()) holder[Upper(e.formerCall)] = &e;
  }
  for (const auto& [former, e] : holder) {
    const auto by = book.FindByFormer(former);
    FUZZ_CHECK(by && Same(*by, *e), std::string(how) + ": former callsign " + former + " not found with " + e->callsign);
  }
  for (const auto& call : asked) {
    if (const auto found = book.Find(call))
      FUZZ_CHECK(found->callsign == Upper(call), std::string(how) + ": " + call + " answered with " + found->callsign);
    if (const auto by = book.FindByFormer(call))
      FUZZ_CHECK(by->formerCall == Upper(call), std::string(how) + ": former " + call + " answered with " + by->callsign);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzzsupport::Parts(data, size, 2);
  fuzzsupport::Scratch::Get().Reset();
  fuzzsupport::Write("CALLBOOK.TXT", parts[0]);
  // The entries as the line parser reads them, lines ending with LF or CR LF.
  std::vector<callbook::Entry> entries;
  for (size_t at = 0; at <= parts[0].size();) {
    size_t end = parts[0].find('\n', at);
    if (end == std::string::npos) end = parts[0].size();
    const auto parsed = callbook::ParseLine(std::string_view(parts[0]).substr(at, end - at));
    if (parsed.kind == callbook::ParsedLine::Kind::Entry) entries.push_back(parsed.entry);
    at = end + 1;
  }
  std::vector<std::string> asked;
  for (size_t at = 0; at < parts[1].size() && asked.size() < 8;) {
    size_t end = parts[1].find('\n', at);
    if (end == std::string::npos) end = parts[1].size();
    asked.push_back(parts[1].substr(at, end - at));
    at = end + 1;
  }
  for (const char* how : {"checked afresh", "opened by its index"}) {
    std::string problem;
    auto book = callbook::FileCallbook::Open("CALLBOOK.TXT", 0x99, problem);
    if (!book) {
      FUZZ_CHECK(!problem.empty(), "a readable callbook refused without a reason");
      return 0;
    }
    CheckOpened(*book, entries, asked, how);
  }
  return 0;
}
