// Korndale's start-up and its loop over states, with the fatal error trap
// around every state.
#include "korndale/korndale.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/multiplex.h"
#include "platform/run_error.h"
#include "ui/error_report.h"
#include "wp/kept_files.h"
#include "wp/numbers.h"

namespace editor {
namespace {

// The three find states share one handler, which gets the state itself to tell its entry points
// apart. End has no handler: it leaves the switch and comes back as End, which stops the loop in
// RunKorndale.
Step RunState(Korndale& k, const Step& step) {
  switch (step.state) {
    case State::MainMenu: return MainMenu(k);
    case State::Dispatch: return DispatchCommand(k);
    case State::FindPrompt:
    case State::FindPromptInput:
    case State::FindPromptAtCursor: return FindPrompt(k, step.state);
    case State::EditScreen: return EditScreen(k, step.callsign, step.adding);
    case State::EditScreenShow: return EditScreenShow(k, step.notFound);
    case State::AddPrompt: return AddPrompt(k);
    case State::Listing: return ListByLastLetter(k);
    case State::Help: return HelpViewer(k);
    case State::ServiceMenu: return ServiceMenu(k);
    case State::RejectViewer: return RejectViewer(k);
    case State::BulkScan: return BulkScan(k);
    case State::DatePurgeDialog: return DatePurgeDialog(k);
    case State::FilterDialog: return FilterDialog(k);
    case State::HomeChangeDialog: return HomeChangeDialog(k);
    case State::End: break;
  }
  return {State::End};
}

}  // namespace

std::optional<uint16_t> SamFunctionBase() {
  const auto number = common::SamMultiplexNumber();
  if (!number) return std::nullopt;
  // The number becomes the high byte and the low byte stays zero: 99h gives 9900h.
  return static_cast<uint16_t>(*number << 8);
}

// A missing number and number zero both leave the base at 0 and samPresent false, and no multiplex
// call is made.
void ProbeSamInterface(Korndale& k) {
  const auto base = SamFunctionBase();
  k.settings.samFunctionBase = base.value_or(0);
  k.settings.samPresent = false;
  if (!base || *base == 0) return;
  const uint16_t ax = platform::CallMultiplex(*base, {}, {});
  // The low byte must be exactly 1 and the high byte nonzero: 0201h counts as present, 0001h does
  // not.
  k.settings.samPresent = (ax & 0xFF) == 0x01 && (ax >> 8) != 0;
}

Outcome RunKorndale(platform::Console& console) {
  Korndale k(console);
  ProbeSamInterface(k);
  try {
    // Until the configuration is read, the error report knows the files of a database here.
    k.keptFiles = common::KeptFilesOf(k.settings);
    common::ReadConfiguration(k.settings, k.lastFileName);
    // Taken again because the configuration just read may have changed the settings the first list
    // was built from.
    k.keptFiles = common::KeptFilesOf(k.settings);
    platform::files::RemoveIfExists(kFindNotFile);
    k.settings.fileSizeLimit = common::FileSizeLimitDefault(k.settings.fileSizeLimit);
    common::SetLookupFile(k.hier, k.settings.lookupFile);
    k.commandKey = 'E';
    k.screen.Clear();
    ShowBanner(k);
    // With commandKey at 'E', the first step runs that command directly, without passing through
    // the main menu.
    Step step{State::Dispatch};
    while (step.state != State::End) step = RunState(k, step);
    console.Flush();
    return Outcome::Normal;
  } catch (const platform::FatalErrorTrap& e) {
    // The trap lies outside the loop, so a fatal error in a state ends the run. `k` is declared
    // before the try, so its file name and kept files are still there for the report.
    ui::ReportFatalError(console, ui::ProgramName::Korndale, e, k.lastFileName, k.keptFiles);
    return Outcome::Reported;
  } catch (const EndProgram&) {
    // Reported makes main close the terminal as after a fatal error and exit with status 1.
    console.Flush();
    return Outcome::Reported;
  }
}

}  // namespace editor
