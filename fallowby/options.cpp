/*
 * Holds the option table and the two searches over it. FindOption picks the row for an option's
 * spelling within one family of commands, and NamedCommand turns such a row's set of commands back
 * into a single command. Both only read constants, so they may be called in any order.
 */
#include "fallowby/options.h"

namespace merge {
namespace {

constexpr Commands kMerge = Goes(Command::Merge);
constexpr Commands kExport = Goes(Command::Export);
constexpr Commands kServe = Goes(Command::Serve);
constexpr Commands kDailyUpdate = Goes(Command::DailyUpdate);

// --export is two options: with a date YYMMDD it is the export of update
// lines, with --since-last the daily update.
constexpr OptionRule kOptions[] = {
    {"--merge", false, kMerge, true},
    {"--help", false, Goes(Command::Help), true},
    {"--version", false, Goes(Command::Version), true},
    {"--export", true, kExport, true},
    {"--export", false, kDailyUpdate, false},
    {"--type", true, kExport | kDailyUpdate, false},
    {"--clean", false, kMerge, false},
    {"--verbose", false, kMerge | kServe, false},
    {"--wait", true, kMerge | kEitherServerCommand, false},
    {"--serve", false, kServe, false},
    {"--since-last", false, kDailyUpdate, false},
    {"--station", true, kEitherServerCommand, false},
    {"--outbox", true, kEitherServerCommand, false},
    {"--routes", true, kServe, false},
    {"--to", true, kDailyUpdate, false},
    {"--since", true, kDailyUpdate, false},
    {"--bulletin", false, kDailyUpdate, false},
};

}  // namespace

const OptionRule* FindOption(std::string_view name, Commands family) {
  // The family decides between the two --export rows: kMainCommands shares a bit with kExport,
  // kServerCommands with kDailyUpdate.
  for (const OptionRule& r : kOptions)
    if (name == r.name && (r.goesWith & family) != 0) return &r;
  return nullptr;
}

Command NamedCommand(const OptionRule& rule) {
  // The whole set must equal one command's bit; a set of several, as --verbose has, ends in
  // Interactive.
  for (Command c : {Command::Merge, Command::Export, Command::Help, Command::Version, Command::Serve,
                    Command::DailyUpdate})
    if (rule.goesWith == Goes(c)) return c;
  return Command::Interactive;
}

}  // namespace merge
