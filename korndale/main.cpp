// Korndale's entry point. Without arguments: opens the terminal, installs the
// callbook when one is configured, and runs the editor. With --purge-before:
// the date purge from a schedule, without a terminal. With --search: the
// matching entries printed. With --new-database: a new database from the
// installed files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/callbook.h"
#include "korndale/korndale.h"
#include "korndale/new_database.h"
#include "korndale/search_command.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/headless_console.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "platform/terminal.h"
#include "ui/error_report.h"
#include "wp/command_line.h"
#include "wp/dates.h"
#include "wp/run_log.h"

namespace {

constexpr const char* kVersion = "korndale V2.13A";
constexpr const char* kUsage =
    "usage: korndale                  the interactive editor, in the current directory\n"
    "       korndale --purge-before YYMMDD [--dry-run] [--wait SECONDS]\n"
    "                                 moves entries last on before the date to KORNDALE.REJ\n"
    "       korndale --search [--name W] [--qth W] [--zip Z] [--home BBS]\n"
    "                         [--since YYMMDD] [--before YYMMDD] [CALL]\n"
    "                                 prints the entries that match all given, one per line\n"
    "       korndale --new-database DIR [--format S|L]\n"
    "                                 makes a new database in DIR: KORNDALE.CFG, WP/, help and lookup file\n"
    "       korndale --help | --version\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "korndale: %s\n%s", why.c_str(), kUsage);
  return common::kExitUsage;
}

// The purge's command line, as its usage error's line in MERGE.LOG names it.
std::string CommandLineText(int argc, char** argv) {
  std::string text = "korndale";
  for (int i = 1; i < argc; ++i) text += std::string(" ") + argv[i];
  return text;
}

int ScheduledPurge(int argc, char** argv) {
  // A usage error of a command for a schedule is also left in MERGE.LOG, so that a cron job that never runs shows.
  const auto refuse = [&](const std::string& why) {
    common::LogUsageError(CommandLineText(argc, argv), why);
    return UsageError(why);
  };
  std::string date;
  bool dryRun = false;
  double wait = 60;
  common::OptionsGiven given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--"))
      if (const std::string twice = given.Repeated(arg); !twice.empty()) return refuse(twice);
    if (arg == "--purge-before" && i + 1 < argc) {
      date = argv[++i];
    } else if (arg == "--dry-run") {
      dryRun = true;
    } else if (arg == "--wait" && i + 1 < argc) {
      const auto seconds = common::ReadSeconds(argv[++i]);
      if (!seconds) return refuse("--wait needs a number of seconds");
      wait = *seconds;
    } else {
      return refuse("unknown or incomplete option " + std::string(arg));
    }
  }
  // A schedule's date is exactly six digits forming a real date; the dialog's looser rule is not for it.
  if (!common::IsCalendarDate(date))
    return refuse("bad date " + date + ": the purge date must be a real date YYMMDD, as in 910906");
  platform::files::ReportSizeLimitAsFullDisk();
  platform::CatchStopSignals();
  platform::HeadlessConsole console;
  editor::PurgeCounts counts;
  const auto outcome = editor::RunScheduledPurge(console, date, dryRun, wait, counts);
  switch (outcome) {
    case editor::PurgeOutcome::Done:
      std::printf("korndale: %s\n", editor::PurgeCountsText(counts).c_str());
      return common::kExitDone;
    case editor::PurgeOutcome::Interrupted:
      std::printf("korndale: interrupted by signal %d: %s\n", platform::StopSignal(),
                  editor::PurgeCountsText(counts).c_str());
      return platform::StopExitStatus(platform::StopSignal());
    case editor::PurgeOutcome::NoLock:
      std::fprintf(stderr, "korndale: the database lock KORNDALE.LCK was not had in time; nothing purged\n");
      return common::kExitLockBusy;
    case editor::PurgeOutcome::Reported:
      platform::PrintScreenRows(console.screen(), stderr);
      // Without KORNDALE.CFG the purge ends with error 53 before it reads anything else.
      if (const std::string line = ui::NoStationLine(platform::kFileNotFound); !line.empty())
        std::fprintf(stderr, "korndale: %s\n", line.c_str());
      return common::kExitFatal;
  }
  return common::kExitFatal;
}

// --search's exit statuses, as grep's: 0 something matched, 1 nothing did, 2 trouble.
constexpr int kExitMatched = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitSearchTrouble = 2;

// A value of the command line in code page 437, the files' bytes; nullopt,
// after the usage error naming the option, for a character the code page has
// no byte for, or a text that is not UTF-8.
std::optional<std::string> FileBytes(std::string_view option, const std::string& value) {
  char32_t refused = 0;
  if (auto bytes = platform::cp437::FromUtf8(value, refused)) return bytes;
  UsageError(std::string(option) + ": " + platform::cp437::RefusalText(refused));
  return std::nullopt;
}

// A person's command, not a schedule's: its usage errors stay out of MERGE.LOG.
int SearchCommand(int argc, char** argv) {
  struct Option {
    std::string_view name;
    std::string common::SearchCriteria::*value;
  };
  static constexpr Option kOptions[] = {
      {"--name", &common::SearchCriteria::name},   {"--qth", &common::SearchCriteria::qth},
      {"--zip", &common::SearchCriteria::zip},     {"--home", &common::SearchCriteria::home},
      {"--since", &common::SearchCriteria::since}, {"--before", &common::SearchCriteria::before},
  };
  common::SearchCriteria criteria;
  bool callGiven = false;
  common::OptionsGiven given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--"))
      if (const std::string twice = given.Repeated(arg); !twice.empty()) return UsageError(twice);
    if (arg == "--search") continue;
    const Option* option = nullptr;
    for (const Option& o : kOptions)
      if (arg == o.name) option = &o;
    if (!arg.starts_with("-") && !callGiven) {
      callGiven = true;
      const auto call = FileBytes("the callsign", argv[i]);
      if (!call) return common::kExitUsage;
      criteria.call = *call;
      continue;
    }
    if (!option && !arg.starts_with("-")) return UsageError("one callsign at most: " + std::string(arg));
    if (!option) return UsageError("unknown option " + std::string(arg));
    if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::string_view(argv[i + 1]).starts_with("--"))
      return UsageError(std::string(arg) + " needs a value");
    const auto value = FileBytes(arg, argv[++i]);
    if (!value) return common::kExitUsage;
    criteria.*option->value = *value;
  }
  // A date is exactly six digits forming a real date, as on every command line of the programs.
  for (const auto& [name, date] : {std::pair{"--since", &criteria.since}, std::pair{"--before", &criteria.before}})
    if (!date->empty() && !common::IsCalendarDate(*date))
      return UsageError("bad date " + *date + ": " + name + " must be a real date YYMMDD, as in 910906");
  platform::HeadlessConsole console;
  switch (editor::RunSearchCommand(console, criteria, stdout)) {
    case editor::SearchOutcome::Found:
      return kExitMatched;
    case editor::SearchOutcome::NoneFound:
      return kExitNoMatch;
    case editor::SearchOutcome::OutputFailed:
      std::fprintf(stderr, "korndale: the matches could not be written: %s\n", std::strerror(errno));
      return kExitSearchTrouble;
    case editor::SearchOutcome::Reported:
      break;
  }
  platform::PrintScreenRows(console.screen(), stderr);
  if (const std::string line = ui::NoStationLine(platform::kFileNotFound); !line.empty())
    std::fprintf(stderr, "korndale: %s\n", line.c_str());
  return kExitSearchTrouble;
}

// The help and example files, where the installation put them beside the program.
std::string InstalledDataDir() { return editor::ProgramDirectory() + "/" + WP_DATA_FROM_BIN; }

int NewDatabase(int argc, char** argv) {
  std::optional<std::string> dir, format;
  common::OptionsGiven given;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::optional<std::string>* value = arg == "--new-database" ? &dir : arg == "--format" ? &format : nullptr;
    if (!value) return UsageError("unknown option " + std::string(arg));
    if (const std::string twice = given.Repeated(arg); !twice.empty()) return UsageError(twice);
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) return UsageError(std::string(arg) + " needs a value");
    *value = argv[++i];
  }
  if (!dir) return UsageError("--new-database needs a directory");
  if (format && *format != "S" && *format != "L" && *format != "s" && *format != "l")
    return UsageError("--format is S (26 WP files) or L (260 WP files)");
  const auto wpFormat = format && (*format == "L" || *format == "l") ? editor::WpFormat::Large : editor::WpFormat::Small;
  return editor::MakeNewDatabase(*dir, wpFormat, InstalledDataDir(), editor::ProgramDirectory(), stdout, stderr);
}

int Interactive() {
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
  platform::files::ReportSizeLimitAsFullDisk();
  if (callbook) platform::InstallMultiplexHandler(callbook.get());
  const auto outcome = editor::RunKorndale(*terminal);
  terminal->Close(outcome == editor::Outcome::Reported);
  if (callbook && !callbook->problem().empty()) std::fprintf(stderr, "korndale: %s\n", callbook->problem().c_str());
  return outcome == editor::Outcome::Reported ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return Interactive();
  const std::string_view first = argv[1];
  if (first == "--help" && argc == 2) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--version" && argc == 2) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--purge-before") return ScheduledPurge(argc, argv);
    if (std::string_view(argv[i]) == "--search") return SearchCommand(argc, argv);
    if (std::string_view(argv[i]) == "--new-database") return NewDatabase(argc, argv);
  }
  return UsageError("unknown option " + std::string(first));
}
