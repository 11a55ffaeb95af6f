// Korndale's entry point: opens the terminal, installs the callbook when one
// is configured, and runs the editor. Command-line arguments are ignored.
#include <csignal>
#include <cstdio>

#include "callbook/callbook.h"
#include "editor/korndale.h"
#include "platform/terminal.h"

int main() {
  std::string whyNot;
  auto terminal = platform::TerminalConsole::Open(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "korndale: %s\n", whyNot.c_str());
    return 2;
  }
  // A callbook file that SAMDATA names but that is not sound stops the start,
  // with its line and fault named, before anything is shown.
  std::string callbookProblem;
  auto callbook = callbook::FromEnvironment(&callbookProblem);
  if (!callbookProblem.empty()) {
    terminal->Close(false);
    std::fprintf(stderr, "korndale: %s\n", callbookProblem.c_str());
    return 2;
  }
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit shows as a full disk, not a kill
  if (callbook) platform::InstallMultiplexHandler(callbook.get());
  const auto outcome = editor::RunKorndale(*terminal);
  terminal->Close(outcome == editor::Outcome::Reported);
  if (callbook && !callbook->problem().empty()) std::fprintf(stderr, "korndale: %s\n", callbook->problem().c_str());
  return outcome == editor::Outcome::Reported ? 1 : 0;
}
