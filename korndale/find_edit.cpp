// Find and edit: the callsign prompt, the edit screen with its seven numbered
// lines and line edits, and the save or delete confirmation that writes the record.
#include <optional>

#include "korndale/callbook_client.h"
#include "korndale/record_prompts.h"
#include "ui/error_report.h"
#include "ui/prompt_line.h"
#include "wp/record_save.h"
#include "wp/text.h"

namespace editor {
namespace {

constexpr const char* kFindBox = "Enter Callsign to Find or Edit     <S>ervice menu    <Q>uit ";
constexpr const char* kEditPrompt = " <A>nother <E>dit <C>allbook <S>ave <D>elete <Q>uit or Line# ";
constexpr const char* kLineChoicePrompt = "What line do you wish to edit <N>one <Q>uit";
constexpr const char* kSaveQuestion = "Are you sure you wish to record this file ?";
constexpr const char* kDeleteQuestion = "Are you sure you want to delete this file ? ";
constexpr const char* kSaveKeys = " <E>dit <S>ave <Q>uit ";
constexpr const char* kDeleteKeys = "<D>elete  <Q>uit";

constexpr const char* kInUseNotSaved = "Database in use - not saved";
constexpr const char* kInUseNotDeleted = "Database in use - not deleted";
constexpr const char* kAnyKeyShowsStored = "Hit any key to see the entry as it is stored now";
constexpr const char* kAnyKeyToGoOn = "Hit any key to go on";

constexpr int kChoiceQuit = -1;
constexpr int kChoiceNone = -2;

std::string DisplayText(const common::WpRecord& r) {
  return "1. Callsign   - " + r.callsign + "\r\n" +
         "2. Home BBS   - " + r.homeBbs + "\r\n" +
         "3. Last on    - " + r.lastOn + "\r\n" +
         "4. Expires on - " + r.expiresOn + "\r\n" +
         "5. Name       - " + r.name + "\r\n" +
         "6. Zipcode    - " + r.zipCode + "\r\n" +
         "7. Location   - " + r.location + "\r\n";
}

// The line-choice prompt: a line number 1 to 9, kChoiceNone or kChoiceQuit.
int ChooseLine(Korndale& k) {
  for (;;) {
    ui::ShowPromptLine(k.screen, kLineChoicePrompt);
    const int key = k.console.ReadKeyUpper();
    if (key == 'Q') return kChoiceQuit;
    if (key == 'N') return kChoiceNone;
    if (key >= '1' && key <= '9') return key - '0';
  }
}

// Asks for a new value of an editable line. Enter alone keeps the field; any
// other answer is stored without its surrounding blanks. An answer that no
// stored line may hold is refused and the question asked again.
void InputLine(Korndale& k, const char* boxText, std::string& field, bool upperCase) {
  auto& s = k.screen;
  ShowBoxMessage(s, boxText);
  ui::ShowPromptLine(s, " ");
  std::string answer;
  do {
    s.PrintAt(20, 20, std::string(60, ' '));
    s.Locate(20, 20);
    s.Print("? ");
    answer = k.console.ReadLine(false);
  } while (RefusedAsUnstorable(k, answer));
  if (answer.empty()) return;
  field = upperCase ? common::Upper(common::Trim(answer)) : common::Trim(answer);
}

// The line edits; line 0 asks which line first.
Step EditLines(Korndale& k, int line) {
  auto& r = k.record;
  for (;;) {
    if (line == 0) {
      const int choice = ChooseLine(k);
      if (choice == kChoiceQuit) return {State::MainMenu};
      if (choice == kChoiceNone) return {State::EditScreenShow};
      line = choice;
    }
    switch (line) {
      case 1: ShowBoxMessage(k.screen, "Callsign can't be changed"); break;
      case 3: ShowBoxMessage(k.screen, "Last on can't be changed"); break;
      case 4: ShowBoxMessage(k.screen, "Expires on can't be changed"); break;
      case 2: InputLine(k, "Enter new Home BBS & Hier.address", r.homeBbs, true); return {State::EditScreenShow};
      case 5: InputLine(k, "Enter new Name", r.name, false); return {State::EditScreenShow};
      case 6: InputLine(k, "Enter new Zipcode", r.zipCode, false); return {State::EditScreenShow};
      case 7: InputLine(k, "Enter new Location", r.location, false); return {State::EditScreenShow};
      default: return {State::MainMenu};  // 8 and 9
    }
    line = 0;
  }
}

}  // namespace

bool RefusedAsUnstorable(Korndale& k, std::string_view text) {
  if (common::UnstorableAt(text) == std::string_view::npos) return false;
  k.console.Tone(2000, 3);
  return true;
}

std::optional<std::string> WpFileOrRefusal(Korndale& k, const std::string& callsign) {
  auto fileName = common::WpFileName(callsign, k.settings);
  if (!fileName) {
    ShowBoxMessage(k.screen, "Callsign " + callsign.substr(0, 40) + " cannot name a WP file");
    ui::ShowPromptLine(k.screen, " ");
  }
  return fileName;
}

Step FindPrompt(Korndale& k, State entry) {
  auto& s = k.screen;
  if (entry == State::FindPrompt) {
    ShowBoxMessage(s, kFindBox);
    ui::ShowPromptLine(s, " ");
  }
  bool atCursor = entry == State::FindPromptAtCursor;
  for (;;) {
    if (!atCursor) s.Locate(25, 25);
    atCursor = false;
    const std::string callsign = common::Trim(common::Upper(k.console.ReadLine(true)));
    if (callsign == "Q") {
      s.Clear();
      s.Locate(25, 1);
      return {State::End};
    }
    if (callsign == "S") {
      s.Clear();
      return {State::MainMenu};
    }
    if (callsign.size() < 3) continue;
    if (!WpFileOrRefusal(k, callsign)) continue;
    if (!k.settings.samPresent) return {State::EditScreen, callsign};
    const ChangeOutcome outcome = CallChangeCheck(k, callsign, ChangeVariant::Find);
    if (outcome.kind == ChangeOutcome::Kind::StartOver) {
      s.Clear();
      return {State::FindPrompt};
    }
    if (!WpFileOrRefusal(k, outcome.callsign)) continue;
    return {State::EditScreen, outcome.callsign};
  }
}

Step EditScreen(Korndale& k, const std::string& callsign, bool adding) {
  const auto fileName = WpFileOrRefusal(k, callsign);
  if (!fileName) return {State::FindPromptInput};
  k.recordFileName = *fileName;
  // A new entry that is not stored yet is shown as the Add prompt made it.
  if (FindRecord(k, callsign, *fileName) || adding) return {State::EditScreenShow};
  k.console.Tone(1000, 1);
  return {State::EditScreenShow, {}, false, "Callsign - " + callsign + " is not in the current WP database\r\n"};
}

Step EditScreenShow(Korndale& k, const std::string& notFound) {
  auto& s = k.screen;
  s.Clear();
  s.Locate(3, 1);
  if (!notFound.empty()) {
    // The message stays on row 3 while the next callsign is typed.
    s.Print(notFound);
    return {State::FindPrompt};
  }
  s.Print(DisplayText(k.record));
  ui::ShowPromptLine(s, kEditPrompt);
  s.Locate(24, 20);
  const int key = k.console.ReadKeyUpper();
  if (key >= '1' && key <= '9') return EditLines(k, key - '0');
  switch (key) {
    case 'S': return ConfirmWrite(k, common::WriteMode::Save);
    case 'D': return ConfirmWrite(k, common::WriteMode::Delete);
    case 'C':
      CallbookFill(k);
      return {State::EditScreenShow};
    case 'Q': return {State::MainMenu};
    case 'A': return {State::FindPrompt};
    case 'E': return EditLines(k, 0);
    default: return {State::EditScreenShow};
  }
}

Step ConfirmWrite(Korndale& k, common::WriteMode mode) {
  auto& s = k.screen;
  const bool deleting = mode == common::WriteMode::Delete;
  for (bool asking = true; asking;) {
    if (deleting) k.console.Bell();
    ShowBoxMessage(s, deleting ? kDeleteQuestion : kSaveQuestion);
    ui::ShowPromptLine(s, deleting ? kDeleteKeys : kSaveKeys);
    s.Locate(24, 20);
    switch (k.console.ReadKeyUpper()) {
      case 'S':
      case 'Y': asking = false; break;
      case 'D':
        if (!deleting) return {State::MainMenu};
        asking = false;
        break;
      case 'Q':
      case 'N': return {State::MainMenu};
      case 'E':
        // Read the record again from its file: unsaved changes are dropped.
        s.Clear();
        return {State::EditScreen, k.record.callsign};
      default: break;
    }
  }
  const std::string callsign = k.record.callsign;
  const auto showWait = [&](const std::string& text) {
    ShowBoxMessage(s, text);
    ui::ShowPromptLine(s, " ");
  };
  switch (WriteCurrentRecord(k, mode, showWait)) {
    case WriteOutcome::Written: return {State::MainMenu};
    case WriteOutcome::Changed:
      // Another program changed the entry: it is shown as it is stored now.
      ShowBoxMessage(s, deleting ? common::kChangedNotDeleted : common::kChangedNotSaved);
      ui::ShowPromptLine(s, kAnyKeyShowsStored);
      k.console.ReadKeyUpper();
      s.Clear();
      return {State::EditScreen, callsign};
    case WriteOutcome::NoLock:
      // The edits stay on the screen; the box says why they cannot be written.
      k.console.Tone(2000, 3);
      ShowBoxMessage(s, platform::kLockFileName + std::string(" cannot be locked: ") +
                            std::string(ui::ErrorMessage(k.lockProblem->number())) +
                            (deleting ? ", not deleted" : ", not saved"));
      ui::ShowPromptLine(s, kAnyKeyToGoOn);
      k.console.ReadKeyUpper();
      return {State::EditScreenShow};
    case WriteOutcome::GaveUp:
      // The edits stay on the screen, to be saved again.
      ShowBoxMessage(s, deleting ? kInUseNotDeleted : kInUseNotSaved);
      ui::ShowPromptLine(s, kAnyKeyToGoOn);
      k.console.ReadKeyUpper();
      return {State::EditScreenShow};
  }
  return {State::MainMenu};
}

}  // namespace editor
