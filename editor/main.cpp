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
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit shows as a full disk, not a kill
  auto callbook = callbook::FromEnvironment();
  if (callbook) platform::InstallMultiplexHandler(callbook.get());
  const auto outcome = editor::RunKorndale(*terminal);
  terminal->Close(outcome == editor::Outcome::Reported);
  return outcome == editor::Outcome::Reported ? 1 : 0;
}
