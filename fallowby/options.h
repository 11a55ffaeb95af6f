// Fallowby's options in one table: each option's name, whether the next
// argument is its value, and the commands it goes with.
#pragma once
#include <string_view>

#include "fallowby/cli.h"

namespace merge {

// A set of commands, one bit each.
using Commands = unsigned;

constexpr Commands Goes(Command c) { return 1u << static_cast<unsigned>(c); }

// The two command lines Fallowby reads: the merge, export, help and version,
// and the server and daily update.
inline constexpr Commands kMainCommands =
    Goes(Command::Merge) | Goes(Command::Export) | Goes(Command::Help) | Goes(Command::Version);
inline constexpr Commands kServerCommands = Goes(Command::Serve) | Goes(Command::DailyUpdate);

// An option of the server's command line that goes with either of its commands.
inline constexpr Commands kEitherServerCommand = kServerCommands;

struct OptionRule {
  const char* name;
  bool hasValue;      // the next argument is its value
  Commands goesWith;  // the commands it is given with
  bool namesCommand;  // the option is its one command (--merge, --export DATE, --help, --version)
};

// The option named `name` on the command line of `family` (kMainCommands or
// kServerCommands); nullptr for an option that command line does not know.
const OptionRule* FindOption(std::string_view name, Commands family);

// The command an option that names its command stands for.
Command NamedCommand(const OptionRule& rule);

// True when `rule` goes with `command`.
constexpr bool GoesWith(const OptionRule& rule, Command command) { return (rule.goesWith & Goes(command)) != 0; }

}  // namespace merge
