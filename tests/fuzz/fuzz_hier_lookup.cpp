// Fuzz target: the hierarchical-address lookup over any lookup file and key,
// in both forms. It always ends; the merge's answer is empty or holds an
// address; a second lookup of the same key, answered from memory or the file,
// gives the same answer.
#include "fuzz_support.h"
#include "platform/run_error.h"
#include "platform/screen.h"
#include "wp/hier_lookup.h"

namespace {

std::optional<std::string> Lookup(common::HierLookup& h, common::LookupForm form, const std::string& start) {
  platform::Screen screen;
  std::string field = start;
  try {
    common::LookupHierAddress(h, [&screen](std::string_view line) { screen.PrintLine(line); }, form, field);
  } catch (const platform::RunError& e) {
    FUZZ_CHECK(e.number() == platform::kIllegalFunctionCall, "lookup failed with error " + std::to_string(e.number()));
    return std::nullopt;
  }
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzzsupport::Parts(data, size, 2);
  fuzzsupport::Scratch::Get().Reset();
  fuzzsupport::Write("HIER.TXT", parts[0]);
  std::string key;
  for (char c : parts[1].substr(0, 20))
    if (c != ' ' && c != '\r' && c != '\n') key += c;
  common::HierLookup h;
  common::SetLookupFile(h, "HIER.TXT");
  FUZZ_CHECK(common::HierLookupAvailable(h), "the lookup file is not found");
  for (const auto form : {common::LookupForm::Korndale, common::LookupForm::Fallowby}) {
    const std::string start = form == common::LookupForm::Fallowby ? "Q~" + key + " " : key;
    const auto first = Lookup(h, form, start);
    const auto second = Lookup(h, form, start);
    FUZZ_CHECK(first == second, "the same key gave two answers: " + fuzzsupport::Shown(first.value_or("(error)")) +
                                    " and " + fuzzsupport::Shown(second.value_or("(error)")));
    if (first && form == common::LookupForm::Fallowby)
      FUZZ_CHECK(first->empty() || (first->starts_with("Q~") && first->find('.') != std::string::npos),
                 "the merge kept a home BBS without an address: " + fuzzsupport::Shown(*first));
  }
  return 0;
}
