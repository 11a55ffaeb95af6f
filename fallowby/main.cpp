// Fallowby's entry point: without arguments the interactive program on the
// terminal; otherwise a command of the command line (fallowby/cli.h).
#include <cstdio>
#include <string>
#include <vector>

#include "fallowby/cli.h"
#include "fallowby/fallowby.h"
#include "platform/files.h"
#include "platform/stop_signal.h"
#include "platform/terminal.h"

// A usage error or a command passes on the status its function returns; a terminal that cannot be
// opened gives 2, a reported fatal error 1, a stop signal the status worked out from it, and a
// normal end 0.
int main(int argc, char** argv) {
  // Called before the arguments are parsed, so that it already applies when a command or the
  // interactive run writes files.
  platform::files::ReportSizeLimitAsFullDisk();
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto line = merge::ParseCommandLine(args, error);
  if (!line) return merge::ReportUsageError(args, error, stderr);
  if (line->command != merge::Command::Interactive) return merge::RunCommand(*line, stdout, stderr);

  std::string whyNot;
  auto terminal = platform::TerminalConsole::Open(whyNot);
  if (!terminal) {
    std::fprintf(stderr, "fallowby: %s\n", whyNot.c_str());
    return 2;
  }
  const auto outcome = merge::RunFallowby(*terminal);
  terminal->Close(outcome == merge::Outcome::Reported);
  if (outcome == merge::Outcome::Interrupted) return platform::StopExitStatus(platform::StopSignal());
  return outcome == merge::Outcome::Reported ? 1 : 0;
}
