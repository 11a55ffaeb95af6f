// The set of kept files of a database, from its settings.
#include "wp/kept_files.h"

#include <cstdlib>

#include "platform/db_lock.h"
#include "wp/wp_record.h"

namespace common {

// Gathers names from the settings, the environment and the caller into one set, returned by value.
platform::files::KeptFiles KeptFilesOf(const Settings& settings, const std::vector<std::string>& more) {
  platform::files::KeptFiles kept;
  const std::string& dir = settings.databaseDir;
  kept.Add(kConfigFileName);
  for (const WpFileSlot& file : WpFileWalk(dir, false)) kept.Add(file.name);
  // The names are joined on without a separator, so a non-empty databaseDir must end with its own.
  for (const char* name : {kHelpFileName, platform::kLockFileName, kServerBidFileName, kServerSeqFileName,
                           kUpdateDateFileName, kServerQueueFileName, kServerRedoFileName})
    kept.Add(dir + name);
  kept.Add(settings.lookupFile);
  // An unset and an empty variable both add nothing. The ending follows the whole name, so
  // "CALL.DAT" gives "CALL.DAT.idx".
  if (const char* callbook = std::getenv(kCallbookVariable); callbook && *callbook) {
    kept.Add(callbook);
    kept.Add(std::string(callbook) + kCallbookIndexSuffix);
  }
  for (const std::string& name : more) kept.Add(name);
  return kept;
}

}  // namespace common
