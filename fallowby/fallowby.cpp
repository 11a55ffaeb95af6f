// Fallowby's start-up, its loop over states with the general error trap, the
// start screen, the path question and the two pause dialogs.
#include "fallowby/fallowby.h"

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "ui/error_report.h"
#include "ui/prompt_line.h"
#include "wp/hier_lookup.h"
#include "wp/kept_files.h"
#include "wp/numbers.h"
#include "wp/text.h"

namespace merge {
namespace {

constexpr const char* kBanner = "Fallowby V2.13A   Vexor utility   White Pages merge";
constexpr const char* kTitle = "Merivan database merge program";
constexpr const char* kIntroduction[] = {
    "The files to be added must be in the Merivan format and in one directory or disk",
    "They will be compared by date and the newest  will  be used others will be added",
    "     They may be in any order,incomplete or a compilation of various files ",
    "   or Merivan update messages, produced by Tolsend & Tolpost when run by ORBIS",
    "",
    "",
    "Read Files should be named #?.wp ( Like 0A.wp or 3Z.wp ). Records need not be in",
    "the proper Filename.ext as Fallowby will look at each one and merge them in",
    "",
};
constexpr const char* kBackslashNote = " Don't forget the final  \\  backslash in the path below !";
constexpr const char* kCleanUpQuestion =
    "Do you wish to clean up the existing database  first  <Y>es <N>o <Q>uit ?";
constexpr const char* kPathQuestion = "What is the full input path, as in C:\\VEXOR\\ or Disk as in B:\\ <Q>uit ?";
constexpr const char* kReturnToMenu = "Hit any key to return to menu";
constexpr const char* kContinueOrQuit = "Hit any key to continue or <Q>uit";
constexpr const char* kGoingOn = "Hit any key stop";
constexpr const char* kLineContinueOrQuit = "                         Hit any key to continue or <Q>uit ";
constexpr const char* kLineGoingOn = "                             Hit any key to stop  ";

const std::string kPromptBlanks(78, ' ');

// The first `width` characters of a text padded with 50 blanks.
std::string StatusText(std::string_view text, size_t width) {
  return (std::string(text) + std::string(50, ' ')).substr(0, width);
}

// Before a dialog waits for a key: what was filed goes to disk, and the lock
// goes, so that others may work meanwhile; the files are read afresh after.
// True when the run held the lock, to be taken again after the key.
bool LetGoForADialog(Fallowby& f) {
  Checkpoint(f);
  f.store.Forget();
  const bool held = f.lockHold.has_value();
  f.lockHold.reset();
  return held;
}

State RunState(Fallowby& f, State state) {
  switch (state) {
    case State::StartScreen: return StartScreen(f);
    case State::PathQuestion: return PathQuestion(f);
    case State::RunMerge: return RunMerge(f);
    case State::CleanDatabase: return CleanDatabase(f);
    case State::End: break;
  }
  return State::End;
}

// The answer to a pause of the run. A stop signal while the pause waits stops
// the run, which logs its end; what it filed is written already.
int ReadPauseAnswer(Fallowby& f) {
  const auto key = f.console.ReadKeyUpperUnlessStopped();
  if (!key) throw platform::StopRequested{platform::StopSignal()};
  return *key;
}

}  // namespace

bool ScreenFilingSink::Wanted() const { return !f_.screen.muted(); }

void ScreenFilingSink::Row(std::string_view text) { PrintRow(f_.screen, text); }

void ScreenFilingSink::EndRow() { f_.screen.NewLine(); }

void ScreenFilingSink::Status(int col, std::string_view text) { f_.messages.ShowStatus(col, text); }

// On the screen each reason stands as a row above the rejected line; in a log
// each follows it, on a line of its own. The rejected line has no line end on
// the screen: the next message goes on there.
void ScreenFilingSink::Rejected(const std::vector<std::string>& reasons, std::string_view line) {
  platform::Screen& s = f_.screen;
  if (!s.logging()) {
    for (const std::string& reason : reasons) PrintRow(s, reason);
    s.Print(line);
    return;
  }
  s.Print(line);
  s.NewLine();
  for (const std::string& reason : reasons) PrintRow(s, reason);
}

bool ScreenFilingSink::LookupPresent() const { return common::HierLookupAvailable(f_.hier); }

void ScreenFilingSink::LookUp(std::string& fieldText) {
  common::LookupHierAddress(
      f_.hier, [this](std::string_view line) { f_.screen.PrintLine(line); }, common::LookupForm::Fallowby, fieldText);
}

void PrintRow(platform::Screen& screen, std::string_view text) {
  screen.Print(text);
  const bool wrapped = !screen.logging() && !text.empty() && text.back() != '\r' && text.back() != '\n' && screen.col() == 1;
  if (!wrapped) screen.NewLine();
}

void StartUp(Fallowby& f) {
  f.settings.fileType = "S";
  f.lastFileName = common::kConfigFileName;
  // Until the configuration is read, the error report knows the files of a database here.
  f.keptFiles = common::KeptFilesOf(f.settings);
  common::ReadConfiguration(f.settings, f.lastFileName);
  f.keptFiles = common::KeptFilesOf(f.settings);
  // The limit is a whole number; values far outside the 16-bit range are held to it first.
  double limit = f.settings.fileSizeLimit;
  if (limit > 32000) limit = 32000;
  if (limit < -32768) limit = -32768;
  f.settings.fileSizeLimit = common::FileSizeLimitDefault(static_cast<double>(common::RoundHalfEven(limit)));
  f.lastFileName = f.settings.lookupFile;
  common::SetLookupFile(f.hier, f.settings.lookupFile);
  f.lock = std::make_unique<platform::DatabaseLock>(f.settings.databaseDir, "fallowby");
}

platform::LockTake ConsoleLockTake(Fallowby& f) {
  return [&f](platform::DatabaseLock& lock) {
    // Without its directory there is nothing to lock and nowhere to write: the
    // interactive merge then drops each line as its target cannot be opened.
    const std::string& dir = f.settings.databaseDir;
    if (!dir.empty() && !platform::files::DirectoryExists(dir)) return false;
    auto& s = f.screen;
    const auto show = [&](const std::string& message) {
      if (s.col() != 1) s.NewLine();
      PrintRow(s, message);
    };
    try {
      if (!platform::TakeLockAtConsole(lock, f.console, show)) throw ReturnToStart{};
    } catch (const platform::LockError& e) {
      f.lastFileName = e.file();
      throw;
    }
    return true;
  };
}

void HoldDatabaseLock(Fallowby& f) {
  if (f.lockHold) return;
  f.lockHold.emplace(*f.lock, ConsoleLockTake(f));
  // No database directory: nothing is held, and the lines are dropped as their targets cannot be opened.
  if (!f.lockHold->held()) f.lockHold.reset();
}

void Checkpoint(Fallowby& f) {
  try {
    f.pacing.Checkpoint(f.store);
  } catch (const platform::RunError&) {
    f.lastFileName = f.store.failedName;
    throw;
  }
}

Outcome RunFallowby(platform::Console& console) {
  Fallowby f(console);
  try {
    StartUp(f);
    State state = State::StartScreen;
    while (state != State::End) {
      try {
        state = RunState(f, state);
      } catch (const ReturnToStart&) {
        state = State::StartScreen;
      }
      // A merge or clean-up holds the lock no longer than its state.
      f.lockHold.reset();
    }
    console.Flush();
    return Outcome::Normal;
  } catch (const platform::StopRequested&) {
    console.Flush();
    return Outcome::Interrupted;
  } catch (const platform::FatalErrorTrap& e) {
    ui::ReportFatalError(console, ui::ProgramName::Fallowby, e, f.lastFileName, f.keptFiles, f.capacityFile);
    return Outcome::Reported;
  }
}

State StartScreen(Fallowby& f) {
  auto& s = f.screen;
  f.capacityFile.clear();
  s.SetColor(7, 0);
  s.Clear();
  f.doneCount = f.fixedCount = f.removedCount = 0;
  s.PrintAt(2, 5, kBanner);
  s.NewLine();
  s.PrintAt(4, 24, kTitle);
  s.NewLine();
  const std::string format = common::CapacityFormatText(f.settings);
  s.PrintAt(9, common::CentreColumn(format.size()), format);
  s.NewLine();
  s.Locate(12, 1);
  for (const char* line : kIntroduction) PrintRow(s, line);
  s.PrintAt(s.row(), 12, kBackslashNote);
  s.NewLine();
  s.PrintAt(23, 12, " Files will be placed in your " + f.settings.databaseDir + " Directory");
  s.NewLine();
  s.PrintAt(25, 1, kPromptBlanks);
  s.PrintAt(25, 7, kCleanUpQuestion);
  s.NewLine();
  switch (f.console.ReadKeyUpper()) {
    case 'Q': return State::End;
    case 'Y': return State::CleanDatabase;
    case 'N': return State::PathQuestion;
    default: return State::StartScreen;
  }
}

State PathQuestion(Fallowby& f) {
  auto& s = f.screen;
  s.PrintAt(24, 1, kPathQuestion);
  s.PrintAt(25, 1, kPromptBlanks);
  s.PrintAt(25, 1, " ");
  const std::string answer = common::Upper(f.console.ReadLine(false));
  s.PrintAt(25, 1, kPromptBlanks);
  s.Locate(25, 5);
  if (answer.empty()) return State::StartScreen;
  if (common::TrimRight(answer) == "Q") return State::End;
  if (answer.back() != '\\' && answer.back() != '/') {
    f.console.Bell();
    return State::StartScreen;
  }
  f.inputPath = answer;
  return State::RunMerge;
}

void StopCheck(Fallowby& f) {
  // A typed Ctrl-C is the key that brought the dialog: the run stops instead.
  platform::StopOnSignal();
  f.messages.ShowDialogCentred(kContinueOrQuit);
  // Others may work on the database while the dialog waits.
  const bool held = LetGoForADialog(f);
  if (ReadPauseAnswer(f) == 'Q') throw ReturnToStart{};
  ui::ShowPromptLine(f.screen, kGoingOn);
  f.messages.Resume();
  if (held) HoldDatabaseLock(f);
}

void EndOfRunDialog(Fallowby& f) {
  // A stop signal noted at the run's end ends the program instead of the wait.
  platform::StopOnSignal();
  f.messages.ShowDialogCentred(kReturnToMenu);
  LetGoForADialog(f);
  f.console.ReadKeyUpper();
}

void LineStopCheck(Fallowby& f) {
  if (!f.console.TakeWaitingKey()) return;
  platform::StopOnSignal();
  f.messages.ShowDialog(1, StatusText(kLineContinueOrQuit, 79));
  const bool held = LetGoForADialog(f);
  if (ReadPauseAnswer(f) == 'Q') throw ReturnToStart{};
  // A wait for the lock shows its message at the messages' cursor, which then moves on.
  f.messages.Resume();
  if (held) HoldDatabaseLock(f);
  f.messages.ShowDialog(1, StatusText(kLineGoingOn, 79));
  f.messages.Resume(1);
}

}  // namespace merge
