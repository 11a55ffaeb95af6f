// Korndale's state and its states: the program is a loop over State, each
// handler returning the next step. Handlers of every command are declared here.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "wp/hier_lookup.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace editor {

enum class State {
  MainMenu,
  Dispatch,
  End,
  FindPrompt,          // box, prompt line and callsign input
  FindPromptInput,     // the callsign input at row 25, column 25, without redrawing
  FindPromptAtCursor,  // the callsign input where the cursor stands (from the listing)
  EditScreen,          // look `callsign` up and show its record
  EditScreenShow,      // show the current record again
  AddPrompt,
  Listing,
  Help,
  ServiceMenu,
  RejectViewer,
  BulkScan,
  DatePurgeDialog,
  FilterDialog,
  HomeChangeDialog,
};

struct Step {
  State state;
  std::string callsign = {};  // for EditScreen
  bool adding = false;        // for EditScreen: the entry is a new one, shown as it is when not stored
  std::string notFound = {};  // for EditScreenShow: the not-found message it shows instead of an entry
};

enum class ScanMode { BadLines, DatePurge, Filter, HomeChange };

// The options of a bulk run, set by the service menu and its dialogs.
struct ScanOptions {
  ScanMode scanMode = ScanMode::BadLines;  // which run the scan engine makes
  bool askEach = false;                    // ask before each removal or change
  int startLetter = 65;                    // first last letter of a bad-line scan
  std::string purgeDate;                   // the date purge's date, kept for the whole program run
  bool keepMode = false;                   // the filter keeps matching entries (else deletes them)
  std::array<std::string, 5> selections;   // the filter's texts; empty ones are unused
  std::string oldHome;                     // the home change's BBS to replace
  std::string newHome;                     // and its replacement
  bool fillAll = false;                    // fill empty fields without asking
  bool noFillAsk = false;                  // make no fill attempt
  bool dryRun = false;                     // count what the run would do, write nothing
};

// What the last bulk run did, for the summary of a scheduled purge.
struct ScanTotals {
  int64_t examined = 0;  // stored lines looked at
  int64_t removed = 0;   // lines moved to KORNDALE.REJ (or that would be, in a dry run)
  int64_t removedAsOld = 0;  // of them, by the date purge for their date
};

// Everything Korndale holds while it runs; one object, passed to every state.
struct Korndale {
  explicit Korndale(platform::Console& c) : console(c), screen(c.screen()) {}

  platform::Console& console;  // keys, tones and the screen
  platform::Screen& screen;    // the console's screen model
  common::Settings settings;   // KORNDALE.CFG and the callbook probe; read-only after start-up
  std::string lastFileName;    // named by the fatal error report when its error names no file
  platform::files::KeptFiles keptFiles;  // the files a side file may not lead to, from the settings

  // The shell.
  char commandKey = 'E';       // the command DispatchCommand runs next
  int64_t listingTotal = 0;    // entries shown by the last listing or scan
  int pageLines = 0;           // lines on the page so far: the listing, the help viewer, the reject viewer

  // The current record.
  common::WpRecord record;      // the entry being shown, edited and written
  std::string recordLineText;   // its stored line as last found; empty for a new entry
  std::string recordFileName;   // its WP file: set by the edit screen, or by a scan to the file it scans

  // Sharing the database.
  std::optional<platform::DatabaseLock> databaseLock;  // made on first use; held only around a change
  std::optional<platform::LockError> lockProblem;      // why the last write could not take the lock

  // Maintenance.
  ScanOptions scan;              // the options of the next or running bulk run
  ScanTotals scanTotals;         // what the last bulk run did
  bool noRejectNotice = false;   // the service menu says once that there is no reject file
  common::HierLookup hier;       // the lookup file and the answers remembered for the run
};

// The callsigns the callbook did not know, in the current directory: a side
// file, appended during a run and removed at every start.
inline constexpr const char* kFindNotFile = "FIND.NOT";

// Thrown where the program ends at once, leaving its last words on the screen.
struct EndProgram {};

enum class Outcome { Normal, Reported };

// Runs Korndale from start-up to its end.
Outcome RunKorndale(platform::Console& console);

// The date purge of the service menu run without a terminal: entries last on
// before `purgeDate` go to KORNDALE.REJ and out of their files, with no fill
// questions or pauses, the database lock held for the whole run.
enum class PurgeOutcome { Done, Reported, NoLock, Interrupted };
// The counts of a run that was done or that a stop signal ended between two
// lines (Interrupted): the entries purged for their date, the lines removed by
// the bad-line checks, and the lines kept.
struct PurgeCounts {
  int64_t purgedAsOld = 0;
  int64_t badLines = 0;
  int64_t kept = 0;
};
PurgeOutcome RunScheduledPurge(platform::Console& console, const std::string& purgeDate, bool dryRun,
                               double waitSeconds, PurgeCounts& counts);
// "N purged as old, M removed as bad lines, K kept".
std::string PurgeCountsText(const PurgeCounts& counts);
// A purge date as the purge dialog accepts it: six characters or more, the
// first two digits; trailing blanks removed. Nullopt for a date it refuses.
std::optional<std::string> AcceptedPurgeDate(std::string_view text);

// The callbook's multiplex base from SAMAPI: the number in the high byte, 99h
// when SAMAPI is absent, zero or negative; nullopt for numbers above 255.
std::optional<uint16_t> SamFunctionBase();
void ProbeSamInterface(Korndale& k);

// Screen routines.
void ShowBanner(Korndale& k);
void ShowBoxMessage(platform::Screen& screen, std::string_view text);
void DrawFrame(platform::Screen& screen, int top, int left, int bottom, int right);

// The shell.
Step MainMenu(Korndale& k);
Step DispatchCommand(Korndale& k);

// Looks the callsign up in `fileName` and makes its line the current record
// and `recordLineText`. False when it is not there; the current record then
// stays as it was.
bool FindRecord(Korndale& k, const std::string& callsign, const std::string& fileName);
// The same for a record already looked up (a bulk run looks in its file in memory).
bool TakeFoundRecord(Korndale& k, common::FoundRecord found);

// Find, edit, add.
Step FindPrompt(Korndale& k, State entry);
// Looks the callsign up; one that is not stored, unless `adding`, gets the tone
// and the not-found message for the edit screen.
Step EditScreen(Korndale& k, const std::string& callsign, bool adding);
// The edit screen of the current record, or the not-found message when one is given.
Step EditScreenShow(Korndale& k, const std::string& notFound);
Step AddPrompt(Korndale& k);
// The edit screen's question before a save or delete, and the write.
Step ConfirmWrite(Korndale& k, common::WriteMode mode);

// How a write of the current record ended.
enum class WriteOutcome {
  Written,
  Changed,  // the stored line is no longer the one last found: nothing written
  GaveUp,   // the lock was held elsewhere and a key gave up: nothing written
  NoLock,   // the lock cannot be had (lockProblem says why): nothing written
};

// Shows the text of the lock's wait while another program holds it.
using ShowText = std::function<void(const std::string&)>;

// The take of the database lock for one read-modify-write, for a
// platform::LockHold: it shows who holds the lock while it waits, and gives up
// (false) on a key.
platform::LockTake ConsoleLockTake(Korndale& k, const ShowText& showWait);
platform::DatabaseLock& DatabaseLockOf(Korndale& k);

// Writes the current record to recordFileName with WriteRecord, under the
// database lock, once its stored line is still the one last found
// (recordLineText; none for a new record). The current record is emptied
// when it is written.
WriteOutcome WriteCurrentRecord(Korndale& k, common::WriteMode mode, const ShowText& showWait);

// The callbook.
bool CallbookEligible(std::string_view callsign);
void CallbookFill(Korndale& k);

// Listing and help.
Step ListByLastLetter(Korndale& k);
Step HelpViewer(Korndale& k);

// Maintenance.
Step ServiceMenu(Korndale& k);
Step RejectViewer(Korndale& k);
Step BulkScan(Korndale& k);
Step DatePurgeDialog(Korndale& k);
Step FilterDialog(Korndale& k);
Step HomeChangeDialog(Korndale& k);

}  // namespace editor
