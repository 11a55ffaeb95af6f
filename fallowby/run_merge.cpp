// The merge run: the walk over the input names, each line handed to the
// filing engine, and the run's pacing, stops and ending.
#include "fallowby/fallowby.h"
#include "merge/update_line.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "ui/error_report.h"
#include "ui/prompt_line.h"
#include "wp/lines.h"
#include "wp/numbers.h"
#include "wp/wp_record.h"

namespace merge {
namespace {

void MergeLine(Fallowby& f, std::string_view line) {
  auto fields = CheckIncomingLine(f, line);
  if (fields) FileIncomingLine(f, *fields, FilingModeOf(line));
}

}  // namespace

std::optional<common::WpRecord> CheckIncomingLine(Fallowby& f, std::string_view line) {
  return CheckIncomingLine(f.filer, line);
}

void FileIncomingLine(Fallowby& f, common::WpRecord& in, FilingMode mode) {
  std::string target;
  const Filed filed = FileIncomingEntry(f.filer, in, mode, &target);
  if (filed == Filed::OverCapacity) {
    f.capacityFile = target;
    throw platform::RunError(platform::kCapacityExceeded, target);
  }
  // The unattended run's --verbose lines say why a line was kept; the merge screen shows nothing for it.
  if ((filed == Filed::Kept || filed == Filed::KeptSameDate) && f.screen.logging())
    PrintRow(f.screen, filed == Filed::KeptSameDate ? "Kept  same date" : "Kept  not newer");
  in = common::WpRecord{};
  AfterFiledLine(f);
}

void AfterFiledLine(Fallowby& f) {
  if (f.pacing.DueAfterLine(f.store)) Checkpoint(f);
  platform::StopOnSignal();
  LineStopCheck(f);
}

bool MergeInputFile(Fallowby& f, const std::string& name) {
  // Only a plain file is read: a pipe or a device of that name would never end.
  if (!platform::files::Exists(name)) return false;
  bool entrySeen = false;  // a "C~" or "On " line of the file was merged
  try {
    // Only the opening and the reads of the input file belong to its trap.
    platform::files::ByteReader reader =
        platform::FailuresAs<platform::InputFileError>([&] { return platform::files::ByteReader(name); });
    const auto readPiece = [&](uint64_t at, size_t count) {
      return platform::FailuresAs<platform::InputFileError>([&] { return reader.Read(at, count); });
    };
    common::ForEachLineInPieces(readPiece, common::LineRule::MergeInput, [&](std::string_view line) {
      entrySeen |= line.starts_with("C~") || IsUpdateLine(line);
      MergeLine(f, line);
      return true;
    });
  } catch (const platform::NextFileTrap&) {
    // Before its first entry a file that cannot be read is passed over; later the general trap takes it.
    if (entrySeen) throw;
    return false;
  }
  return true;
}

void MergeDirectory(Fallowby& f, const std::string& path) {
  // The input walk always tries all 260 names, whatever the database's format.
  for (const auto& file : common::WpFileWalk(path, false)) {
    f.lastFileName = file.name;
    f.messages.ShowStatus(1, ("Fm > " + file.name + std::string(20, ' ')).substr(0, 27));
    platform::StopOnSignal();
    if (f.console.TakeWaitingKey()) StopCheck(f);
    MergeInputFile(f, file.name);
  }
}

void BeginMergeRun(Fallowby& f) {
  CheckRunSideFiles(f);
  f.store = WpStore();
  f.pacing.Restart();
  f.counts = MergeCounts{};
}

void EndMergeRunByError(Fallowby& f, const std::string& input, const platform::RunError& error) {
  platform::RunError reported = error;
  // A checkpoint that failed is not tried again; any other error lets one run.
  if (f.store.failedName.empty()) {
    try {
      Checkpoint(f);
    } catch (const platform::RunError& failed) {
      reported = failed;
    }
  }
  AppendMergeLog(f, input, f.counts, EndedByError(reported.number()));
  throw reported;
}

void EndMergeRunBySignal(Fallowby& f, const std::string& input, const platform::StopRequested& stop) {
  try {
    Checkpoint(f);
  } catch (const platform::RunError& e) {
    EndMergeRunByError(f, input, e);
  }
  AppendMergeLog(f, input, f.counts, "interrupted by signal " + std::to_string(stop.signal));
  throw stop;
}

State RunMerge(Fallowby& f) {
  auto& s = f.screen;
  s.Clear();
  ui::ShowPromptLine(s, kStopPrompt);
  s.Locate(1, 1);
  BeginMergeRun(f);
  try {
    // Held to the run's end, so that an error's or a signal's checkpoint writes under it too.
    HoldDatabaseLock(f);
    MergeDirectory(f, f.inputPath);
    Checkpoint(f);
  } catch (const ReturnToStart&) {
    AppendMergeLog(f, f.inputPath, f.counts, "abandoned");
    throw;
  } catch (const platform::StopRequested& stop) {
    EndMergeRunBySignal(f, f.inputPath, stop);
  } catch (const platform::RunError& e) {
    EndMergeRunByError(f, f.inputPath, e);
  }
  if (const int failed = AppendMergeLog(f, f.inputPath, f.counts, "completed"))
    PrintRow(s, "MERGE.LOG could not be written:" + common::NumberForm(failed) + " " +
                    std::string(ui::ErrorMessage(failed)));
  f.console.Tone(1000, 2);
  EndOfRunDialog(f);
  return State::StartScreen;
}

}  // namespace merge
