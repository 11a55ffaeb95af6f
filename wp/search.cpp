// The search over every WP file of a database.
#include "wp/search.h"

#include <algorithm>

#include "platform/files.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace common {
namespace {

bool StartsWithBlind(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool SomeWordBegins(std::string_view text, std::string_view prefix) {
  for (size_t at = 0; at < text.size(); ++at)
    if ((at == 0 || text[at - 1] == ' ') && text[at] != ' ' && StartsWithBlind(text.substr(at), prefix)) return true;
  return false;
}

bool EqualsBlind(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithBlind(a, b); }

}  // namespace

bool Matches(const WpRecord& r, const SearchCriteria& c) {
  if (!c.call.empty() && !StartsWithBlind(r.callsign, c.call)) return false;
  if (!c.name.empty() && !SomeWordBegins(r.name, c.name)) return false;
  if (!c.qth.empty() && !SomeWordBegins(r.location, c.qth)) return false;
  if (!c.zip.empty() && !StartsWithBlind(r.zipCode, c.zip)) return false;
  if (!c.home.empty()) {
    const std::string_view home = r.homeBbs;
    if (!EqualsBlind(home.substr(0, home.find('.')), c.home) && !EqualsBlind(home, c.home)) return false;
  }
  if (!c.since.empty() && (r.lastOn.empty() || DateValue(r.lastOn) < DateValue(c.since))) return false;
  if (!c.before.empty() && (r.lastOn.empty() || DateValue(r.lastOn) >= DateValue(c.before))) return false;
  return true;
}

std::vector<WpRecord> Search(const Settings& settings, const SearchCriteria& criteria) {
  std::vector<WpRecord> found;
  for (const auto& slot : WpFileWalk(settings.databaseDir, settings.Small())) {
    if (!platform::files::Exists(slot.name)) continue;
    const std::string text = platform::files::ReadAll(slot.name);
    for (const auto& line : SplitLines(text)) {
      const size_t at = line.find("C~");
      if (at == std::string::npos) continue;
      WpRecord record = ExtractFields(line.substr(at) + " ");
      if (Matches(record, criteria)) found.push_back(std::move(record));
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const WpRecord& a, const WpRecord& b) { return a.callsign < b.callsign; });
  return found;
}

}  // namespace common
