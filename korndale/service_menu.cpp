// The service menu, the door to the maintenance runs, and the reader of the
// reject file KORNDALE.REJ.
#include <string>
#include <vector>

#include "korndale/bulk_scan.h"
#include "platform/files.h"
#include "ui/prompt_line.h"
#include "wp/lines.h"
#include "wp/numbers.h"

namespace editor {
namespace {

constexpr size_t kLeastRejectLength = 20;
constexpr int kFullPage = 22;  // a page ends when the counter passes this

enum class Pager { Continue, Restart, Leave };

// Asks at the bottom line whether to go on; M at the end of the file starts
// over from the first line.
Pager PagerPrompt(Korndale& k, bool atEnd) {
  auto& s = k.screen;
  const int row = s.row();
  const int col = s.col();
  ui::ShowPromptLine(s, "<M>ore <S>tart over <Q>uit");
  switch (k.console.ReadKeyUpper()) {
    case 'S': return Pager::Restart;
    case 'M':
      if (atEnd) {
        k.pageLines = 0;
        k.console.Tone(2000, 3);
        return Pager::Restart;
      }
      s.Locate(row, col);
      return Pager::Continue;
    default: return Pager::Leave;  // Q and every other key
  }
}

// One pass over the reject file; Restart when the user asked to start over.
Pager ShowRejects(Korndale& k, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    k.screen.PrintLine(lines[i]);
    ++k.pageLines;
    const bool atEnd = i + 1 == lines.size();
    if (k.console.TakeWaitingKey()) {
      const Pager answer = PagerPrompt(k, atEnd);
      if (answer != Pager::Continue) return answer;
    }
    if (k.pageLines > kFullPage) {
      k.pageLines = 0;
      const Pager answer = PagerPrompt(k, atEnd);
      if (answer != Pager::Continue) return answer;
    }
  }
  return PagerPrompt(k, true);
}

}  // namespace

Step ServiceMenu(Korndale& k) {
  k.scan.scanMode = ScanMode::BadLines;
  k.scan.askEach = false;
  k.scan.fillAll = false;
  k.scan.noFillAsk = false;
  k.screen.Clear();
  ShowBanner(k);
  if (k.noRejectNotice) {
    k.noRejectNotice = false;
    ShowBoxMessage(k.screen, "No Reject file has been produced during this run ");
  } else {
    ShowBoxMessage(k.screen, "The functions available are listed below");
  }
  ui::ShowPromptLine(k.screen, " <F>ilter <D>ate <B>ad\\add\\fix files <H>ome <R>ead rejects <Q>uit ");
  k.screen.Locate(24, 20);
  switch (k.console.ReadKeyUpper()) {
    case 'Q': return {State::MainMenu};
    case 'B':
      ui::ShowPromptLine(k.screen, " Start with what last letter ? ( <Enter> for A )");
      k.scan.startLetter = k.console.ReadKeyUpper();
      return {State::BulkScan};
    case 'R': return {State::RejectViewer};
    case 'D': return {State::DatePurgeDialog};
    case 'F': return {State::FilterDialog};
    case 'H': return {State::HomeChangeDialog};
    default: return {State::ServiceMenu};
  }
}

Step RejectViewer(Korndale& k) {
  for (;;) {
    const auto length = platform::files::Length(kRejectFile);
    std::string text;
    if (length) text = platform::files::ReadAll(kRejectFile);
    // A short file is deleted only when it holds nothing worth reading.
    if (!length || (*length < kLeastRejectLength && text.find_first_not_of(" \r\n") == std::string::npos)) {
      if (length) platform::files::Remove(kRejectFile);
      k.console.Tone(2000, 3);
      k.noRejectNotice = true;
      return {State::ServiceMenu};
    }
    k.screen.Clear();
    if (ShowRejects(k, common::SplitLines(text)) != Pager::Restart) return {State::ServiceMenu};
  }
}

}  // namespace editor
