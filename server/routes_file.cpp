// The routes file: its lines read by their first two words, as the lookup
// reads them, and new BBSs appended with an atomic replace.
#include "server/routes_file.h"

#include "platform/files.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace merge {

// Holds the BBS routes in memory beside the exact text of their file. Load fills known_, and Learn
// puts an unknown BBS in fresh_ or notes a conflict with known_. TextToSave builds the next
// content without changing any state; Saved then moves fresh_ into known_. Load has to come first,
// or BBSs already in the file would count as new.
void RoutesKeeper::Load() {
  if (fileName_.empty()) return;
  text_ = platform::files::Exists(fileName_) ? platform::files::ReadAll(fileName_) : std::string();
  for (const std::string& raw : common::SplitLines(text_)) {
    const std::string line = common::Upper(common::TrimLeft(common::TrimControlRight(raw)));
    const size_t blank = line.find(' ');
    const std::string bbs = line.substr(0, blank);
    if (bbs.empty()) continue;
    std::string routing;
    if (blank != std::string::npos) {
      const std::string rest = common::TrimLeft(line.substr(blank));
      routing = rest.substr(0, rest.find(' '));
    }
    // A callsign without a routing is kept with an empty one, so Learn notes a change instead of
    // appending a second line for it.
    known_.emplace(bbs, routing);
  }
}

std::optional<std::string> RoutesKeeper::RoutingOf(const std::string& bbs) const {
  const auto usable = [](const std::string& routing) { return !routing.empty() && routing[0] == '.'; };
  if (const auto it = fresh_.find(bbs); it != fresh_.end() && usable(it->second.routing)) return it->second.routing;
  if (const auto it = known_.find(bbs); it != known_.end() && usable(it->second)) return it->second;
  return std::nullopt;
}

void RoutesKeeper::Learn(const RouteMark& mark) {
  if (const auto it = known_.find(mark.bbs); it != known_.end()) {
    if (it->second == mark.routing || !noted_.emplace(mark.bbs, mark.routing).second) return;
    changes_.push_back({mark.bbs, it->second, mark.routing, mark.date});
    return;
  }
  const auto [it, fresh] = fresh_.try_emplace(mark.bbs, Learned{mark.routing, mark.date});
  if (fresh) {
    freshOrder_.push_back(mark.bbs);
    ++learned_;
  } else if (common::DateValue(mark.date) > common::DateValue(it->second.date)) {
    // On equal dates the route learned first stays.
    it->second = Learned{mark.routing, mark.date};
  }
}

std::string RoutesKeeper::TextToSave() const {
  if (fileName_.empty() || freshOrder_.empty()) return {};
  std::string text = text_;
  for (const std::string& bbs : freshOrder_)
    common::AppendLineTo(text, bbs + " " + fresh_.at(bbs).routing + "\r\n");
  return text;
}

void RoutesKeeper::Saved() {
  // Without a file name fresh_ is never cleared, so a BBS seen again is still counted once.
  if (fileName_.empty() || freshOrder_.empty()) return;
  // Has to run before fresh_ is cleared, as it reads the new lines from there.
  text_ = TextToSave();
  for (const std::string& bbs : freshOrder_) known_.emplace(bbs, fresh_[bbs].routing);
  fresh_.clear();
  freshOrder_.clear();
}

std::vector<RoutesKeeper::Change> RoutesKeeper::TakeNewChanges() {
  // With 5 changes noted and 3 taken, this copies the last 2; changes_ itself stays whole.
  std::vector<Change> taken(changes_.begin() + static_cast<std::ptrdiff_t>(changesTaken_), changes_.end());
  changesTaken_ = changes_.size();
  return taken;
}

}  // namespace merge
