// The home BBS change: its dialog and its change of each entry in the bulk
// scan, which moves every user of one BBS to a new home BBS.
#include <string>

#include "korndale/bulk_scan.h"
#include "ui/prompt_line.h"
#include "wp/text.h"

namespace editor {
namespace {

// The home BBS up to and including its first "." names the old BBS exactly.
bool IsOldHome(const std::string& homeBbs, const std::string& oldHome) {
  const size_t dot = homeBbs.find('.');
  return dot != std::string::npos && homeBbs.compare(0, dot + 1, oldHome + ".") == 0;
}

}  // namespace

Step HomeChangeDialog(Korndale& k) {
  for (;;) {
    ShowBoxMessage(k.screen, "Change HOME BBS address for all users of a BBS");
    ui::ShowPromptLine(k.screen, "What HOME BBS do you wish to change ? <Q>uit");
    k.scan.oldHome = ReadDialogLine(k, true);
    if (k.scan.oldHome == "Q") return {State::ServiceMenu};
    ui::ShowPromptLine(k.screen, "Enter the Call & address of the new HOME BBS or <Q>uit");
    k.scan.newHome = common::Trim(ReadDialogLine(k, true));
    if (k.scan.newHome == "Q") return {State::ServiceMenu};
    k.screen.PrintAt(24, 1, std::string(75, ' '));
    ShowBoxMessage(k.screen, "All @ " + k.scan.oldHome + " to " + k.scan.newHome + " ");
    if (ConfirmBulkRun(k, ScanMode::HomeChange,
                       "Are you sure this is what you want ! <A>sk before changing <Y>es <N>o "))
      return {State::BulkScan};
  }
}

LineOutcome HomeStep(Korndale& k, ScanRun& run) {
  auto& s = k.screen;
  s.PrintLine(k.record.callsign);
  if (!IsOldHome(k.record.homeBbs, k.scan.oldHome)) return LineOutcome::NextLine;
  if (k.scan.askEach) {
    ui::ShowPromptLine(s, " ");
    s.Locate(25, 1);
    s.Print(run.line.currentLine);
    s.PrintAt(24, 1, "Change Home to " + k.scan.newHome + " <Y>es <N>o <D>ont ask anymore ?");
    k.console.Tone(2000, 3);
    const auto answer = ReadScanAnswer(k, run);
    if (!answer) return LineOutcome::Quit;
    const int key = *answer;
    ui::ShowPromptLine(s, "");
    s.PrintAt(25, 10, kHitAnyKeyAndWait);
    // The question is blanked, so that no part of it stays behind the next message.
    s.PrintAt(24, 1, std::string(79, ' '));
    s.Locate(24, 1);
    if (key == 'D') k.scan.askEach = false;
    if (key != 'Y' && key != 'D') {
      // The line goes below the message, where the scroll leaves both in view.
      s.PrintLine("Left this file unchanged");
      s.PrintLine(run.line.currentLine);
      k.console.PauseOneSecond();
      return LineOutcome::NextLine;
    }
  }
  s.PrintAt(24, 1, "Changed this hierarchical address ");
  s.NewLine();
  s.PrintLine(run.line.currentLine);
  s.Locate(23, 1);
  s.PrintLine("To " + k.scan.newHome);
  k.record.homeBbs = k.scan.newHome;
  return WriteForScan(k, run, false);
}

}  // namespace editor
