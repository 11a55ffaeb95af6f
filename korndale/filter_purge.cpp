// The date purge and the filter: their dialogs, their tests of each entry in
// the bulk scan and the question asked before each removal.
#include <optional>
#include <string>

#include "korndale/bulk_scan.h"
#include "platform/ascii.h"
#include "ui/prompt_line.h"
#include "wp/numbers.h"
#include "wp/text.h"

namespace editor {

using platform::IsDigit;

// Two dialogs gather the settings of a bulk run in k.scan, and the steps further down read them
// while the scan examines line after line. DatePurgeDialog and FilterDialog repeat until the user
// quits or ConfirmBulkRun accepts, and then lead to State::BulkScan. DateStep and FilterStep judge
// the line in hand and change no file; they merely return whether it is to be removed.
// RemovalQuestion puts that decision to the user and hands a confirmed removal to RejectLine.
std::optional<std::string> AcceptedPurgeDate(std::string_view text) {
  // The length is taken before trailing blanks go: "91" followed by four blanks passes and gives
  // "91", while "9109" is refused.
  if (text.size() < 6) return std::nullopt;
  std::string date = common::TrimRight(text);
  // Just the first two characters are checked to be digits; the rest of the text is taken as
  // typed.
  if (date.size() < 2 || !IsDigit(date[0]) || !IsDigit(date[1])) return std::nullopt;
  return date;
}

std::string ReadDialogLine(Korndale& k, bool questionMark) {
  k.screen.PrintAt(24, 1, std::string(75, ' '));
  k.screen.Locate(24, 20);
  return common::Upper(k.console.ReadLine(questionMark));
}

bool ConfirmBulkRun(Korndale& k, ScanMode mode, std::string_view question) {
  ui::ShowPromptLine(k.screen, question);
  const int key = k.console.ReadKeyUpper();
  // Any other key returns before the scan mode is touched, and both dialogs then start again from
  // their first question.
  if (key != 'A' && key != 'Y') return false;
  k.scan.scanMode = mode;
  if (key == 'A') k.scan.askEach = true;
  return true;
}

Step DatePurgeDialog(Korndale& k) {
  for (;;) {
    ShowBoxMessage(k.screen, "All files prior to the date selected will be deleted");
    ui::ShowPromptLine(k.screen, "Enter new date CAREFULY ! YrMoDa  as in 910906 etc. or <Q>uit");
    const std::string answer = ReadDialogLine(k, true);
    // The text stays the purge date of the program run, even when refused.
    k.scan.purgeDate = answer.size() < 6 ? answer : common::TrimRight(answer);
    // Tested ahead of the date check, which would refuse the single letter as too short and sound
    // the tone.
    if (answer == "Q") return {State::MainMenu};
    if (!AcceptedPurgeDate(answer)) {
      k.console.Tone(2000, 3);
      continue;
    }
    // The answer has passed, so it had at least six characters and this is the same trimmed text
    // that was checked.
    const std::string& date = k.scan.purgeDate;
    k.screen.PrintAt(24, 1, std::string(75, ' '));
    ShowBoxMessage(k.screen, " All files before    " + date + "  will be removed");
    if (ConfirmBulkRun(k, ScanMode::DatePurge,
                       "Are you sure this date is what you want ! <A>sk before delete <Y>es <N>o "))
      return {State::BulkScan};
  }
}

Step FilterDialog(Korndale& k) {
  for (;;) {
    // Selections from an earlier round or run must go, since the summary and FilterStep both read
    // all five places.
    for (auto& selection : k.scan.selections) selection.clear();
    ShowBoxMessage(k.screen, "Filter parameters may either keep or delete files may be selected");
    ui::ShowPromptLine(k.screen, " Do you want the filter to <K>eep or <D>elete files or <Q>uit");
    const int kind = k.console.ReadKeyUpper();
    if (kind == 'Q') return {State::MainMenu};
    // Any key other than Q and K leads to delete mode.
    k.scan.keepMode = kind == 'K';
    const std::string word = k.scan.keepMode ? "keep" : "delete";
    ShowBoxMessage(k.screen, "You may have up to 5 selections that will " + word + " files , enter them now ");
    k.screen.PrintAt(19, 15, "Based on the content of the actual listing's text");
    k.screen.NewLine();
    k.screen.PrintAt(20, 15, "For best results format properly like  .NA or .USA. ");
    k.screen.NewLine();
    for (int number = 1; number <= 5; ++number) {
      ui::ShowPromptLine(k.screen, "Enter selection #" + common::NumberForm(number) + " now or <D>one <Q>uit");
      std::string& selection = k.scan.selections[number - 1];
      // The answer goes straight into its place, so "D" has to be cleared again below or it would
      // match lines that hold that letter. Enter alone uses up a number and leaves an empty
      // selection.
      selection = ReadDialogLine(k, false);
      if (selection == "Q") return {State::MainMenu};
      if (selection == "D") {
        selection.clear();
        break;
      }
      std::string summary = k.scan.keepMode ? "Keep" : "Delete";
      for (const auto& s : k.scan.selections) summary += " " + s;
      // The front is cut so that the latest selections stay in view: of 75 characters the first
      // five go, and the leading word with them.
      if (summary.size() > 70) summary.erase(0, summary.size() - 70);
      ShowBoxMessage(k.screen, summary);
      k.screen.PrintAt(24, 1, std::string(75, ' '));
    }
    if (ConfirmBulkRun(k, ScanMode::Filter, "Are you sure this is what you want ! <N>o <A>sk before delete <Y>es"))
      return {State::BulkScan};
  }
}

LineOutcome DateStep(Korndale& k, ScanRun&) {
  return OlderThanPurgeDate(k, k.record.lastOn) ? LineOutcome::Remove : LineOutcome::Continue;
}

LineOutcome FilterStep(Korndale& k, ScanRun& run) {
  for (const auto& selection : k.scan.selections) {
    // An empty selection must be passed over, because searching for an empty text succeeds in
    // every line.
    if (selection.empty() || run.line.currentLine.find(selection) == std::string::npos) continue;
    // The first match decides. With ".USA" selected, a line holding it stays in keep mode and is
    // removed in delete mode.
    if (k.scan.keepMode) return LineOutcome::Continue;
    run.line.decidingSelection = selection;
    return LineOutcome::Remove;
  }
  // No selection matched, so a removal in keep mode has none to name, and one left from an earlier
  // line must not remain.
  run.line.decidingSelection.clear();
  return k.scan.keepMode ? LineOutcome::Remove : LineOutcome::Continue;
}

LineOutcome RemovalQuestion(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  const bool datePurge = k.scan.scanMode == ScanMode::DatePurge;
  ui::ShowPromptLine(s, " ");
  s.Locate(25, 1);
  s.Print(run.line.currentLine);
  s.PrintAt(23, 1, "<D>elete <S>ave <Q>uit");
  if (datePurge) s.Locate(23, 1);
  k.console.Tone(2000, 3);
  const auto answer = ReadScanAnswer(k, run);
  // No answer means the wait for the lock was given up; the run then ends just as with Q, and the
  // answer's value is not read.
  if (!answer || *answer == 'Q') return LineOutcome::Quit;
  const int key = *answer;
  if (datePurge) s.PrintAt(23, 1, std::string(40, ' '));
  ui::ShowPromptLine(s, "");
  s.PrintAt(25, 10, kHitAnyKeyAndWait);
  s.Locate(24, 1);
  if (!datePurge) {
    s.Print(std::string(80, ' '));
    s.Locate(24, 1);
  }
  // Only D removes the line. Any other key, listed in the prompt or not, keeps it and moves on.
  if (key == 'D') return RejectLine(k, run);
  s.PrintLine("Saved              ");
  s.PrintLine(run.line.currentLine);
  k.console.PauseOneSecond();
  return LineOutcome::NextLine;
}

}  // namespace editor
