// The hierarchical-address lookup.
#include "common/hier_lookup.h"

#include "platform/files.h"

namespace common {

void SetLookupFile(HierLookup& lookup, const std::string& lookupFile) {
  lookup.lookupFile = lookupFile;
  // Either separator counts, whichever comes last; a path without one is itself the name.
  const auto sep = lookupFile.find_last_of("\\/");
  lookup.lookupFileName = sep == std::string::npos ? lookupFile : lookupFile.substr(sep + 1);
}

bool HierLookupAvailable(const HierLookup& lookup) {
  if (lookup.lookupFile.empty()) return false;
  const std::string found = platform::files::FindName(lookup.lookupFile);
  // The name found must equal the configured one exactly, case included.
  return !found.empty() && found == lookup.lookupFileName;
}

}  // namespace common
