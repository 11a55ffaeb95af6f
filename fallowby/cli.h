// Fallowby's command line: the interactive program without arguments, the
// unattended merge for schedulers, help and version. Parsing and running are
// apart, so that further commands join the table of options.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "server/serve.h"
#include "wp/command_line.h"

namespace merge {

enum class Command { Interactive, Merge, Export, Help, Version, Serve, DailyUpdate };

struct CommandLine {
  Command command = Command::Interactive;
  bool clean = false;                // --clean: the clean-up before the merge
  bool verbose = false;              // --verbose: the merge screen's messages on standard output
  double waitSeconds = 60;           // --wait: how long to wait for the database lock
  std::vector<std::string> inputs;   // input directories and files
  std::string since;                 // --export: the earliest last-on date, YYMMDD
  char type = 'G';                   // --type: the update lines' type letter, G or U
  ServeOptions serve;                // --serve and --export --since-last
};

// Exit statuses of the unattended merge: those of every command for a schedule.
using common::kExitDone;
using common::kExitFatal;
using common::kExitLockBusy;
using common::kExitNeedsRoom;
using common::kExitUsage;

// Parses the arguments after the program name; nullopt with `error` set for a
// usage error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// True when the arguments ask for the server or the daily update, whose
// command lines ParseServerCommandLine reads.
bool IsServerCommandLine(const std::vector<std::string>& args);
std::optional<CommandLine> ParseServerCommandLine(const std::vector<std::string>& args, std::string& error);

// The usage text, ending with a line end.
std::string UsageText();

// A command line that cannot be read: the problem and the usage text on `err`,
// and for a command for a schedule (--merge, --serve, --export, --since-last) its line in
// MERGE.LOG (LogUsageError). Returns the usage exit status.
int ReportUsageError(const std::vector<std::string>& args, const std::string& problem, std::FILE* err);

// Runs a command other than Interactive; the exit status.
int RunCommand(const CommandLine& line, std::FILE* out, std::FILE* err);

}  // namespace merge
