// Fallowby's entry point: opens the terminal and runs the merge program.
// Command-line arguments are ignored.
#include <csignal>
#include <cstdio>

#include "merge/fallowby.h"
#include "platform/terminal.h"

int main() {
  std::string whyNot;
  auto terminal = platform::TerminalConsole::Open(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "fallowby: %s\n", whyNot.c_str());
    return 2;
  }
  std::signal(SIGXFSZ, SIG_IGN);  // a file size limit shows as a full disk, not a kill
  const auto outcome = merge::RunFallowby(*terminal);
  terminal->Close(outcome == merge::Outcome::Reported);
  return outcome == merge::Outcome::Reported ? 1 : 0;
}
