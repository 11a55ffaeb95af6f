// The files the programs keep for a database, named in one place: what a side
// file (the reject file, the logs) may never lead to.
#pragma once
#include <string>
#include <vector>

#include "platform/files.h"
#include "wp/settings.h"

namespace common {

// Korndale's help text, in the database directory.
inline constexpr const char* kHelpFileName = "KORNDALE.HLP";
// The WP server's state files, in the database directory: the BIDs handled,
// the last number of the station's own BIDs, the date of the last daily update.
inline constexpr const char* kServerBidFileName = "SERVER.BID";
inline constexpr const char* kServerSeqFileName = "SERVER.SEQ";
inline constexpr const char* kUpdateDateFileName = "UPDATE.DAT";
// The server's queue of messages not yet handed to the BBS, and the redo record
// of a batch of messages that is not yet wholly on disk.
inline constexpr const char* kServerQueueFileName = "SERVER.QUE";
inline constexpr const char* kServerRedoFileName = "SERVER.RDO";
// The environment variable that names the callbook file, and the ending of the
// name of its index of former callsigns, beside it.
inline constexpr const char* kCallbookVariable = "SAMDATA";
inline constexpr const char* kCallbookIndexSuffix = ".idx";

// The kept files of the database that `settings` describe: KORNDALE.CFG, the
// 260 WP file names, the help file, the lock file and the server's state files
// (its queue and redo record among them) in the database directory, the lookup file, and the callbook file that
// SAMDATA names with its index; then `more` (the server's outbox and routes
// file). The set is made once a run: a kept file made later at one of these
// places counts all the same.
platform::files::KeptFiles KeptFilesOf(const Settings& settings, const std::vector<std::string>& more = {});

}  // namespace common
