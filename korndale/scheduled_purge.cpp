// The date purge from a schedule: the bulk scan in its date-purge mode on a
// console without a terminal, the database lock held for the whole run.

#include <optional>

#include "korndale/korndale.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "ui/error_report.h"
#include "wp/kept_files.h"
#include "wp/settings.h"

namespace editor {

PurgeOutcome RunScheduledPurge(platform::Console& console, const std::string& purgeDate, bool dryRun,
                               double waitSeconds, PurgeCounts& counts) {
  Korndale k(console);
  try {
    k.keptFiles = common::KeptFilesOf(k.settings);
    common::ReadConfiguration(k.settings, k.lastFileName);
    k.keptFiles = common::KeptFilesOf(k.settings);
    k.settings.fileSizeLimit = common::FileSizeLimitDefault(k.settings.fileSizeLimit);
    common::SetLookupFile(k.hier, k.settings.lookupFile);
    k.scan.scanMode = ScanMode::DatePurge;
    k.scan.purgeDate = purgeDate;
    k.scan.dryRun = dryRun;
    k.scan.noFillAsk = true;
    auto& lock = DatabaseLockOf(k);
    // A dry run takes no lock, but a database directory that is not there is
    // the same error for it as for the run it stands for.
    const std::string& dir = k.settings.databaseDir;
    if (dryRun && !dir.empty() && !platform::files::DirectoryExists(dir))
      throw platform::RunError(platform::kPathNotFound, dir);
    // The lock is held for the whole run; a dry run takes none.
    std::optional<platform::LockHold> hold;
    if (!dryRun) {
      hold.emplace(lock, [&](platform::DatabaseLock& l) { return platform::TakeLockWithin(l, waitSeconds); });
      if (!hold->held()) return platform::StopSignal() ? PurgeOutcome::Interrupted : PurgeOutcome::NoLock;
    }
    // Nobody sees the run's screen: only an error report is drawn.
    console.screen().SetMuted(true);
    BulkScan(k);
    console.screen().SetMuted(false);
    hold.reset();
    counts.purgedAsOld = k.scanTotals.removedAsOld;
    counts.badLines = k.scanTotals.removed - k.scanTotals.removedAsOld;
    counts.kept = k.scanTotals.examined - k.scanTotals.removed;
    return platform::StopSignal() ? PurgeOutcome::Interrupted : PurgeOutcome::Done;
  } catch (const platform::FatalErrorTrap& e) {
    console.screen().SetMuted(false);
    ui::ReportFatalError(console, ui::ProgramName::Korndale, e, k.lastFileName, k.keptFiles);
    return PurgeOutcome::Reported;
  }
}

std::string PurgeCountsText(const PurgeCounts& counts) {
  return std::to_string(counts.purgedAsOld) + " purged as old, " + std::to_string(counts.badLines) +
         " removed as bad lines, " + std::to_string(counts.kept) + " kept";
}

}  // namespace editor
