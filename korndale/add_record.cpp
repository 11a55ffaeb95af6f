// The Add command: the callsign prompt, the callsign-change check, today's
// last-on date and the callbook fill, before the new record is opened for editing.
#include <ctime>

#include "korndale/callbook_client.h"
#include "korndale/record_prompts.h"
#include "ui/prompt_line.h"
#include "wp/text.h"

namespace editor {
namespace {

constexpr const char* kAddBox = "Enter Callsign to ADD or <Q>uit ";

// A stored line ends its callsign at the first blank: saving a new record whose
// callsign holds one would replace the line of the callsign before the blank.
bool RefusedForABlank(Korndale& k, const std::string& callsign) {
  // AddPrompt trims the entry before it gets here, so a blank found now stands inside it, as in
  // "K1 X".
  if (callsign.find(' ') == std::string::npos) return false;
  ShowBoxMessage(k.screen, "Callsign " + callsign.substr(0, 40) + " cannot hold a blank");
  ui::ShowPromptLine(k.screen, " ");
  return true;
}

void AskAboutChange(Korndale& k, const std::string& box, const std::string& prompt) {
  k.console.Tone(1000, 1);
  ShowBoxMessage(k.screen, box);
  ui::ShowPromptLine(k.screen, prompt);
}

std::string NewerCallPrompt(ChangeVariant variant, const std::string& newer, const std::string& call) {
  if (variant == ChangeVariant::Find)
    return "Try <N>ew call " + newer + "   Try <O>ld call " + call + "     <Q>uit ?";
  return "<A>dd new call " + newer + "   Check/Edit/Delete <O>ld call " + call + "     <Q>uit ?";
}

// The roles swap between the two prompts: here call is the new callsign, in NewerCallPrompt it is
// the old one.
std::string OlderCallPrompt(ChangeVariant variant, const std::string& call, const std::string& older) {
  if (variant == ChangeVariant::Find)
    return "Try <N>ew call " + call + "     Try <O>ld call " + older + " <Q>uit ?";
  return "<A>dd new call " + call + "     Check/Edit/Delete <O>ld call " + older + " <Q>uit ?";
}

}  // namespace

// Asks up to two questions, newer callsign first, then former one. The answer tells the caller to
// start over (callsign empty), open a record or, for Add alone, create one.
ChangeOutcome CallChangeCheck(Korndale& k, const std::string& callsign, ChangeVariant variant) {
  using Kind = ChangeOutcome::Kind;
  // Must match the letter the prompt texts offer: <N>ew for Find, <A>dd for Add.
  const int takeKey = variant == ChangeVariant::Find ? 'N' : 'A';
  std::string call = callsign;

  const std::string newer = SamNewCall(k, call);
  // Skipped when no newer callsign is known. A key other than the offered ones asks again.
  for (bool asking = !newer.empty(); asking;) {
    AskAboutChange(k, "This call has been updated to " + newer, NewerCallPrompt(variant, newer, call));
    const int key = k.console.ReadKeyUpper();
    if (key == 'Q') return {Kind::StartOver, {}};
    if (key == 'O') return {Kind::Open, call};
    if (key == takeKey) {
      // Taking the newer callsign does not return yet: the second question then runs on it, and
      // SamNewCall is not asked again.
      call = newer;
      asking = false;
    }
  }

  for (;;) {
    const std::string older = SamOldCall(k, call);
    if (older.empty()) return {variant == ChangeVariant::Find ? Kind::Open : Kind::Add, call};
    AskAboutChange(k, call + " was formerly " + older, OlderCallPrompt(variant, call, older));
    const int key = k.console.ReadKeyUpper();
    if (key == 'Q') return {Kind::StartOver, {}};
    if (key == 'O') return {Kind::Open, older};
    if (key == takeKey) return {variant == ChangeVariant::Find ? Kind::Open : Kind::Add, call};
  }
}

std::string TodayYymmdd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Six digits and the terminating zero take 7 of the 8 bytes; 5 March 2024 gives "240305".
  char text[8];
  std::strftime(text, sizeof text, "%y%m%d", &local);
  return text;
}

Step AddPrompt(Korndale& k) {
  using Kind = ChangeOutcome::Kind;
  auto& s = k.screen;
  ShowBoxMessage(s, kAddBox);
  ui::ShowPromptLine(s, " ");
  std::string callsign;
  for (;;) {
    s.Locate(25, 20);
    // Upper-casing and trimming come before the tests below, so " q " quits too.
    callsign = common::Trim(common::Upper(k.console.ReadLine(true)));
    if (callsign == "Q") {
      s.Clear();
      return {State::MainMenu};
    }
    if (callsign.empty()) return {State::MainMenu};
    // The tests stop at the first refusal, and the prompt then reads another callsign.
    if (RefusedAsUnstorable(k, callsign) || RefusedForABlank(k, callsign) || !WpFileOrRefusal(k, callsign)) continue;
    if (!k.settings.samPresent) break;
    const ChangeOutcome outcome = CallChangeCheck(k, callsign, ChangeVariant::Add);
    if (outcome.kind == Kind::StartOver) {
      s.Clear();
      return {State::AddPrompt};
    }
    // The outcome may name another callsign than the one typed, so its WP file is checked as well.
    if (!WpFileOrRefusal(k, outcome.callsign)) continue;
    if (outcome.kind == Kind::Open) return {State::EditScreen, outcome.callsign};
    callsign = outcome.callsign;
    break;
  }
  // Clearing comes first, so that nothing of the previous record stays in the new one.
  // CallbookFill is handed only k, so the callsign must be set before it runs.
  common::ClearRecord(k.record);
  k.record.callsign = callsign;
  k.record.lastOn = TodayYymmdd();
  k.recordLineText.clear();  // a new record has no stored line yet
  CallbookFill(k);
  return {State::EditScreen, callsign, true};
}

}  // namespace editor
