// Fallowby, the merge program: its state, its states and the routines of a
// merge. The program is a loop over State; each handler returns the next state.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fallowby/checkpoint_pacing.h"
#include "fallowby/message_area.h"
#include "merge/filing.h"
#include "merge/wp_store.h"
#include "platform/console.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "wp/hier_lookup.h"
#include "wp/run_log.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace merge {

// The prompt of a running merge or clean-up.
inline constexpr const char* kStopPrompt = "Hit any key to stop";

enum class State {
  StartScreen,    // the start screen and its clean-up question
  PathQuestion,   // the input path
  RunMerge,       // the walk over the 260 input names
  CleanDatabase,  // the clean-up of the WP files
  End,
};

// "1234 lines read, 100 added, 200 replaced, 300 kept, 5 rejected, 0 not filed"
std::string CountsText(const MergeCounts& counts);

// MERGE.LOG, a line per run of a merge, server or daily update.
using common::kMergeLogName;

struct Fallowby;

// Appends the line of one merge run to MERGE.LOG in the current directory, a
// side file that may not lead to one of f.keptFiles: local date and time, the
// input, the counts and how the run ended. Returns 0, or the error number when
// the log could not be written.
int AppendMergeLog(const Fallowby& f, const std::string& input, const MergeCounts& counts, const std::string& ending);
// The same for any run of Fallowby: its counts as a text.
int AppendRunLog(const Fallowby& f, const std::string& input, const std::string& countsText,
                 const std::string& ending);
// The check of a run's side files, MERGE.LOG and ERROR.LOG, before it changes
// anything: throws the error of one that is refused (platform/files.h,
// CheckSideFile).
void CheckRunSideFiles(const Fallowby& f);
// How a run that error `number` ended says so in its log line.
std::string EndedByError(int number);

struct Fallowby;

// The filing's messages on Fallowby's screen: rows in the message area (a
// line each when the screen is a log, nothing when it is muted), the target
// file on row 25, the lookup file's questions on the screen.
class ScreenFilingSink : public FilingSink {
 public:
  explicit ScreenFilingSink(Fallowby& f) : f_(f) {}
  bool Wanted() const override;
  void Row(std::string_view text) override;
  void EndRow() override;
  void Status(int col, std::string_view text) override;
  void Rejected(const std::vector<std::string>& reasons, std::string_view line) override;
  bool LookupPresent() const override;
  void LookUp(std::string& fieldText) override;

 private:
  Fallowby& f_;
};

struct Fallowby {
  explicit Fallowby(platform::Console& c) : console(c), screen(c.screen()), messages(c.screen()) {}

  platform::Console& console;
  platform::Screen& screen;
  MessageArea messages;        // the merge's and clean-up's messages and the texts of row 25
  common::Settings settings;   // fileSizeLimit held as a whole number
  common::HierLookup hier;     // the lookup file and the answers remembered for the run
  std::string inputPath;       // upper case, ending with a separator
  int64_t runCount = 0;        // lines that passed the checks since the program started
  std::string lastFileName;    // named by the fatal error report when its error names no file
  platform::files::KeptFiles keptFiles;  // the files a side file may not lead to: the settings' and the server's
  std::string capacityFile;    // set in the capacity-exceeded state: the WP file merged into
  // The database lock of databaseDir, made at start-up.
  std::unique_ptr<platform::DatabaseLock> lock;
  // The run's hold of the lock: from the start of a merge, clean-up or server
  // run to its end (the end of its state, or of the command), empty while a
  // pause dialog waits for a key.
  std::optional<platform::LockHold> lockHold;
  WpStore store;               // the WP files of the current merge run, filed in memory
  CheckpointPacing pacing;     // when the current merge run writes its files
  MergeCounts counts;          // what the current merge run did
  ScreenFilingSink filingSink{*this};  // where the filing's messages go
  Filer filer{store, settings, counts, runCount, filingSink};  // the filing of the current run

  // The clean-up's totals, set to 0 by every start screen.
  int64_t doneCount = 0;
  int64_t fixedCount = 0;
  int64_t removedCount = 0;
};

// Thrown where a pause dialog abandons the merge or the clean-up; the state
// loop goes on with the start screen.
struct ReturnToStart {};

enum class Outcome { Normal, Reported, Interrupted };

// Runs Fallowby from start-up to its end. Reported: the fatal error report was
// shown. Interrupted: a stop signal ended it between two lines (its exit status
// is platform::StopExitStatus of platform::StopSignal()).
Outcome RunFallowby(platform::Console& console);

// Reads KORNDALE.CFG and sets up the lookup file, as the program's start does.
void StartUp(Fallowby& f);

State StartScreen(Fallowby& f);
State PathQuestion(Fallowby& f);
State RunMerge(Fallowby& f);
State CleanDatabase(Fallowby& f);

// The take of the database lock for a merge or clean-up, for the run's
// lockHold. While another program holds the lock, the
// wait message stands as a message row; a key gives up and throws
// ReturnToStart. A lock that cannot be had for another reason (no database
// directory, a lock file refused or not a regular file) throws its LockError,
// lastFileName naming the lock file: nothing is ever written without the lock.
// A missing database directory takes nothing (false): there is nothing to write into.
platform::LockTake ConsoleLockTake(Fallowby& f);
// Takes the run's lockHold by ConsoleLockTake when it is not held: at the
// start of a merge or clean-up, and after a pause dialog let it go.
void HoldDatabaseLock(Fallowby& f);

// Writes the run's changed WP files to disk. A failure names its file in
// lastFileName and is thrown on to the general error trap.
void Checkpoint(Fallowby& f);

// Merges the lines of one input file; false when it cannot be read (missing,
// not a plain file, or a failure to open or read it before its first entry, a
// "C~" or update line). A failure to read it later, and every failure of the
// filing, is thrown on.
bool MergeInputFile(Fallowby& f, const std::string& name);
// Walks the 260 input names of a directory (ending with a separator) in the
// order 0A, 1A ... 9Z, with the keyboard test before each.
void MergeDirectory(Fallowby& f, const std::string& path);
// Starts a merge run: counts set to 0, no WP file read yet.
void BeginMergeRun(Fallowby& f);
// Ends a merge run that an error stopped: what was filed is written if it can
// be, the run's MERGE.LOG line says so, and the error (or the checkpoint's own
// failure) is thrown on.
[[noreturn]] void EndMergeRunByError(Fallowby& f, const std::string& input, const platform::RunError& error);
// Ends a merge run that a stop signal stopped between two lines: what was filed
// is written, the run's MERGE.LOG line says "interrupted by signal N", and the
// stop is thrown on. A failure of that checkpoint ends the run by error instead.
[[noreturn]] void EndMergeRunBySignal(Fallowby& f, const std::string& input, const platform::StopRequested& stop);

// The pause dialog between input files and in the clean-up. Throws
// ReturnToStart on "Q".
void StopCheck(Fallowby& f);
// The dialog at the end of a merge run: any key returns to the start screen.
void EndOfRunDialog(Fallowby& f);
// The pause dialog after each incoming line, when a key is waiting. Throws
// ReturnToStart on "Q".
void LineStopCheck(Fallowby& f);

// Checks one incoming line (without its line end) on f's filer.
std::optional<common::WpRecord> CheckIncomingLine(Fallowby& f, std::string_view line);
// Files a line that passed, as FileIncomingEntry does, for a merge run: throws
// RunError 88 when the target WP file is over the capacity; then the run's
// pacing after each line (AfterFiledLine).
void FileIncomingLine(Fallowby& f, common::WpRecord& fields, FilingMode mode = FilingMode::Whole);
// The merge's pacing after each filed line: a due checkpoint is written, a
// stop signal noted stops the run (StopRequested), and LineStopCheck runs.
void AfterFiledLine(Fallowby& f);

// Prints a text and ends its row; a text that has just filled its last row
// has ended it already, so no empty row follows it.
void PrintRow(platform::Screen& screen, std::string_view text);

}  // namespace merge
