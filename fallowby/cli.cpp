// The unattended merge: the same merge code on a console without a terminal,
// whose finished message rows are printed as plain lines of UTF-8.
#include "fallowby/cli.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <sstream>

#include "fallowby/fallowby.h"
#include "fallowby/options.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "platform/headless_console.h"
#include "platform/run_error.h"
#include "platform/stop_signal.h"
#include "server/export.h"
#include "ui/error_report.h"
#include "wp/dates.h"
#include "wp/text.h"
#include "wp/wp_record.h"

namespace merge {
namespace {

constexpr const char* kVersion = "fallowby V2.13A";

// A console with no keyboard and no display: no key is ever waiting. With
// `verbose` the screen is a log, each message a line of UTF-8 on `out`;
// otherwise the screen takes no text at all.
class PlainConsole : public platform::HeadlessConsole {
 public:
  PlainConsole(std::FILE* out, bool verbose) {
    if (!verbose) {
      screen().SetMuted(true);
      return;
    }
    screen().SetLineSink([out](std::string_view line) {
      // Trailing blanks pad texts to their places on the screen; a log has none.
      const size_t end = line.find_last_not_of(' ');
      if (end == std::string_view::npos) return;
      std::fprintf(out, "%s\n", platform::cp437::ToUtf8(line.substr(0, end + 1)).c_str());
      std::fflush(out);
    });
  }

  // Ends an unfinished message line, so that what follows starts a line of its own.
  void EndLine() {
    if (screen().logging()) screen().NewLine();
  }

  // Ends the messages; the screen is a grid again, for the error report.
  void EndMessages() {
    EndLine();
    screen().SetLineSink({});
    screen().SetMuted(false);
    screen().Clear();
  }
};

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
  return text;
}

// Takes the run's lockHold for a schedule command: 0 when it is held, else
// the exit status, with the log line and the message ("nothing " + `undone`)
// written (another program held it for `seconds`, or a stop signal came while
// waiting). A lock that cannot be had for another reason is thrown on, after
// its log line and message: the command then writes nothing and ends with its
// report.
int TakeScheduleLock(Fallowby& f, double seconds, const std::string& input, const std::string& countsText,
                     const char* undone, std::FILE* err) {
  try {
    f.lockHold.emplace(*f.lock, [&](platform::DatabaseLock& lock) { return platform::TakeLockWithin(lock, seconds); });
  } catch (const platform::LockError& e) {
    f.lastFileName = e.file();
    const std::string why = "error " + std::to_string(e.number()) + " (" +
                            std::string(ui::ErrorMessage(e.number())) + ") on the lock " + e.file();
    AppendRunLog(f, input, countsText, "not run: " + why);
    std::fprintf(err, "fallowby: the database lock cannot be taken: %s; nothing %s\n", why.c_str(), undone);
    throw;
  }
  if (f.lockHold->held()) return 0;
  f.lockHold.reset();
  if (const int signal = platform::StopSignal()) {
    AppendRunLog(f, input, countsText, "not run: interrupted by signal " + std::to_string(signal));
    std::fprintf(err, "fallowby: interrupted by signal %d while waiting for the database; nothing %s\n", signal,
                 undone);
    return platform::StopExitStatus(signal);
  }
  const std::string holder = f.lock->Holder();
  AppendRunLog(f, input, countsText, "not run: database in use by " + holder);
  std::fprintf(err, "fallowby: database in use by %s; nothing %s\n", holder.c_str(), undone);
  return kExitLockBusy;
}

// Without its database directory (missing, or a file of that name) a command
// for a schedule has nowhere to work: before it touches anything, its log
// line says error 76 and the error goes to the general trap (the report,
// ERROR.LOG, exit 1), never a run that "completes" having done nothing.
void EndIfDatabaseDirectoryMissing(Fallowby& f, const std::string& input, const std::string& countsText) {
  const std::string& dir = f.settings.databaseDir;
  if (dir.empty() || platform::files::DirectoryExists(dir)) return;
  f.lastFileName = dir;
  AppendRunLog(f, input, countsText, EndedByError(platform::kPathNotFound));
  throw platform::RunError(platform::kPathNotFound, dir);
}

// A MERGE.LOG that could not be written at the end of a run is said on standard error.
void ReportLogNotWritten(std::FILE* err, int failed) {
  std::fprintf(err, "fallowby: %s could not be written: %d %s\n", kMergeLogName, failed,
               std::string(ui::ErrorMessage(failed)).c_str());
}

// The entries an export passed over, on standard error.
void ReportNotExported(std::FILE* err, const std::vector<SkippedEntry>& skipped) {
  for (const auto& s : skipped)
    std::fprintf(err, "fallowby: %s line %zu not exported: it cannot be sent as an update line\n",
                 s.fileName.c_str(), s.lineNumber);
}

// A usage error found once the command line is read: on `err` with the usage
// text, and in MERGE.LOG under the run's `input`. Returns the usage exit status.
int UsageError(std::string_view input, const std::string& problem, std::FILE* err) {
  std::fprintf(err, "fallowby: %s\n%s", problem.c_str(), UsageText().c_str());
  common::LogUsageError(input, problem);
  return kExitUsage;
}

// A command for a schedule, as RunScheduled runs it.
struct ScheduledRun {
  std::string input;                        // the input its MERGE.LOG line names
  std::function<std::string()> countsText;  // its counts, as its log line and report give them
  const char* undone;                       // what a lock not had leaves undone: "merged", "done"
  std::vector<std::string> keptToo;         // its own files, which no side file may lead to
  // The checks after start-up, before the lock: a usage error's status, or 0 to go on.
  std::function<int()> ready;
  // The work under the lock; its exit status.
  std::function<int()> work;
  // Before the fatal error report, when the screen has been a log: a grid again.
  std::function<void()> endMessages;
  bool countsAfterReport = true;  // the counts follow the fatal error report on standard output
};

// The one life of a command for a schedule: start-up, its own files kept, the
// missing-directory rule, its checks, the lock, its work; a fatal error ends
// it with the report, ERROR.LOG and status 1.
int RunScheduled(Fallowby& f, const ScheduledRun& run, double waitSeconds, std::FILE* out, std::FILE* err) {
  platform::CatchStopSignals();
  try {
    StartUp(f);
    for (const std::string& name : run.keptToo) f.keptFiles.Add(name);
    EndIfDatabaseDirectoryMissing(f, run.input, run.countsText());
    if (run.ready) {
      if (const int status = run.ready()) return status;
    }
    if (const int status = TakeScheduleLock(f, waitSeconds, run.input, run.countsText(), run.undone, err))
      return status;
    return run.work();
  } catch (const platform::FatalErrorTrap& e) {
    if (run.endMessages) run.endMessages();
    ui::ReportFatalError(f.console, ui::ProgramName::Fallowby, e, f.lastFileName, f.keptFiles,
                             f.capacityFile);
    platform::PrintScreenRows(f.screen, err);
    if (const std::string line = ui::NoStationLine(e.number()); !line.empty())
      std::fprintf(err, "fallowby: %s\n", line.c_str());
    if (run.countsAfterReport) std::fprintf(out, "fallowby: %s\n", run.countsText().c_str());
    return kExitFatal;
  }
}

// Runs `step`; a RunError it throws writes the run's log line naming the
// error and goes on to the fatal trap.
template <typename Step>
auto LoggingRunError(Fallowby& f, const ScheduledRun& run, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const platform::RunError& e) {
    if (!e.file().empty()) f.lastFileName = e.file();
    AppendRunLog(f, run.input, run.countsText(), EndedByError(e.number()));
    throw;
  }
}

// The merge of every input: a stop signal or an error ends it with what was
// filed written and its log line (EndMergeRunBySignal, EndMergeRunByError).
void MergeInputs(Fallowby& f, const CommandLine& line, const std::string& input) {
  try {
    if (line.clean) CleanDatabase(f);
    f.screen.Clear();
    for (const std::string& name : line.inputs) {
      if (platform::files::DirectoryExists(name)) {
        MergeDirectory(f, platform::files::WithSeparator(name));
      } else {
        f.lastFileName = name;
        MergeInputFile(f, name);
      }
    }
    Checkpoint(f);
  } catch (const platform::StopRequested& stop) {
    EndMergeRunBySignal(f, input, stop);
  } catch (const platform::RunError& e) {
    EndMergeRunByError(f, input, e);
  }
}

int RunMergeCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
  for (const std::string& input : line.inputs) {
    if (!platform::files::Exists(input) && !platform::files::DirectoryExists(input)) {
      return UsageError("merge " + Joined(line.inputs), "no input file or directory " + input, err);
    }
  }
  PlainConsole console(out, line.verbose);
  Fallowby f(console);
  ScheduledRun run;
  run.input = Joined(line.inputs);
  run.countsText = [&] { return CountsText(f.counts); };
  run.undone = "merged";
  run.endMessages = [&] { console.EndMessages(); };
  // The lock is held for the whole run; a lock that cannot be had stops the run before it writes anything.
  run.work = [&] {
    try {
      BeginMergeRun(f);
      MergeInputs(f, line, run.input);
      console.EndMessages();
      if (const int failed = AppendMergeLog(f, run.input, f.counts, "completed")) ReportLogNotWritten(err, failed);
      std::fprintf(out, "fallowby: %s\n", CountsText(f.counts).c_str());
      return kExitDone;
    } catch (const platform::StopRequested& stop) {
      console.EndMessages();
      std::fprintf(out, "fallowby: %s\n", CountsText(f.counts).c_str());
      std::fprintf(err,
                   "fallowby: interrupted by signal %d; what was filed is on disk, a rerun completes the merge\n",
                   stop.signal);
      return platform::StopExitStatus(stop.signal);
    }
  };
  return RunScheduled(f, run, line.waitSeconds, out, err);
}

// Writes the update lines of the database's entries last on at `since` or later.
int RunExportCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
  platform::HeadlessConsole console;
  Fallowby f(console);
  try {
    StartUp(f);
    std::ostringstream text;
    common::HomeBbsCompleter completer(f.settings.lookupFile, {});
    const ExportResult result = ExportUpdateLines(f.settings, line.since, line.type, text, &completer);
    if (result.status == ExportStatus::BadSince || result.status == ExportStatus::BadType) {
      const std::string why = result.status == ExportStatus::BadSince
                                  ? "bad date " + line.since + ": --export needs a real date YYMMDD, as in 910906"
                                  : "--type needs G or U";
      return UsageError("export " + line.since, why, err);
    }
    std::fputs(text.str().c_str(), out);
    ReportNotExported(err, result.skipped);
    return std::fflush(out) == 0 && !std::ferror(out) ? kExitDone : kExitFatal;
  } catch (const platform::FatalErrorTrap& e) {
    ui::ReportFatalError(console, ui::ProgramName::Fallowby, e, f.lastFileName, f.keptFiles);
    platform::PrintScreenRows(console.screen(), err);
    return kExitFatal;
  }
}

// The directory a DOS name stands in: "." for a bare name.
std::string DirectoryOf(const std::string& name) {
  const std::string dir = DirectoryPart(name);
  return dir.empty() ? std::string(".") : dir;
}

// The place a name stands for, links and ".." resolved, for comparing two names.
// A name that does not exist yet is taken from the current directory first,
// since its canonical form would otherwise stay relative.
std::filesystem::path PlaceOf(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(platform::files::ResolvePath(name), ec);
  const std::filesystem::path place = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute : place;
}

// The callbook file that SAMDATA names and its index, when it names one.
std::vector<std::filesystem::path> CallbookPlaces() {
  const char* samdata = std::getenv("SAMDATA");
  if (!samdata || !*samdata) return {};
  return {PlaceOf(samdata), PlaceOf(std::string(samdata) + ".idx")};
}

// The files the programs keep in the current directory.
constexpr const char* kKeptHere[] = {common::kConfigFileName, kMergeLogName, ui::kErrorLogName, "KORNDALE.REJ",
                                     "FIND.NOT"};
// The files the programs keep in the database directory besides the WP files.
constexpr const char* kKeptInDatabase[] = {kBidFileName, kSeqFileName,     kQueueFileName, kRedoFileName,
                                           kUpdateDateFileName, platform::kLockFileName, common::kHelpFileName,
                                           kServerLogFileName};

// What a file the server writes (`what`, at `name`) would overwrite of the
// files the programs keep; empty when nothing.
std::string KeptFileProblem(const std::string& what, const std::string& name, const common::Settings& settings,
                            bool lookupToo) {
  const std::filesystem::path place = PlaceOf(name);
  const std::filesystem::path database = PlaceOf(settings.databaseDir.empty() ? "." : settings.databaseDir);
  const std::string base = place.filename().string();
  const std::string upper = common::Upper(base);
  const auto named = [&](const char* kept) { return upper == kept; };
  bool kept = false;
  if (place.parent_path() == database)
    kept = common::IsWpFileName(base) || std::any_of(std::begin(kKeptInDatabase), std::end(kKeptInDatabase), named);
  if (place.parent_path() == PlaceOf(".")) kept |= std::any_of(std::begin(kKeptHere), std::end(kKeptHere), named);
  if (lookupToo && !settings.lookupFile.empty()) kept |= place == PlaceOf(settings.lookupFile);
  for (const auto& callbook : CallbookPlaces()) kept |= place == callbook;
  return kept ? what + " " + name + " is a file the programs keep" : std::string();
}

// The checks that come before anything is touched; an empty text when they pass.
std::string OutboxProblem(const ServeOptions& o) {
  if (platform::files::DirectoryExists(o.outbox)) return "the outbox " + o.outbox + " is a directory";
  if (!platform::files::DirectoryExists(DirectoryOf(o.outbox))) return "no directory for the outbox " + o.outbox;
  if (!o.routes.empty() && !platform::files::DirectoryExists(DirectoryOf(o.routes)))
    return "no directory for the routes file " + o.routes;
  return {};
}

// The outbox and the routes file may not be a file the programs keep, nor one
// another, nor an inbox; the outbox not the lookup file either. Empty when
// none is.
std::string WrittenFilesProblem(const ServeOptions& o, const common::Settings& settings) {
  const auto staged = PlaceOf(o.outbox + kStagedSuffix);
  for (const std::string& name : {o.outbox, o.outbox + kStagedSuffix})
    if (std::string p = KeptFileProblem("the outbox", name, settings, true); !p.empty()) return p;
  if (!o.routes.empty()) {
    if (std::string p = KeptFileProblem("the routes file", o.routes, settings, false); !p.empty()) return p;
    if (PlaceOf(o.routes) == PlaceOf(o.outbox) || PlaceOf(o.routes) == staged)
      return "--routes and --outbox name one file, " + o.routes;
  }
  for (const std::string& inbox : o.inboxes) {
    const auto place = PlaceOf(inbox);
    if (place == PlaceOf(o.outbox) || place == staged) return "--outbox names the inbox " + inbox;
  }
  return {};
}

// An inbox is taken away and removed once read: it may not be, or hold, a
// file the programs keep (the configuration, the lookup or routes file, the
// database's own files, the logs). Empty when none is.
std::string InboxProblem(const ServeOptions& o, const common::Settings& settings) {
  const std::filesystem::path database = PlaceOf(settings.databaseDir.empty() ? "." : settings.databaseDir);
  const std::filesystem::path here = PlaceOf(".");
  std::vector<std::filesystem::path> kept = {PlaceOf(o.outbox), PlaceOf(common::kConfigFileName),
                                             PlaceOf(kMergeLogName), PlaceOf(ui::kErrorLogName)};
  if (!o.routes.empty()) kept.push_back(PlaceOf(o.routes));
  if (!settings.lookupFile.empty()) kept.push_back(PlaceOf(settings.lookupFile));
  for (const auto& callbook : CallbookPlaces()) kept.push_back(callbook);
  for (const std::string& inbox : o.inboxes) {
    const std::filesystem::path place = PlaceOf(inbox);
    const bool directory = platform::files::DirectoryExists(inbox);
    const std::filesystem::path folder = directory ? place : place.parent_path();
    if (folder == database || (directory && place == here))
      return "the inbox " + inbox + " would take the database's own files";
    for (const auto& file : kept)
      if (directory ? file.parent_path() == place : file == place)
        return "the inbox " + inbox + " would take " + file.filename().string();
  }
  return {};
}

int RunServeCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
  const ServeOptions& o = line.serve;
  std::string problem = OutboxProblem(o);
  for (const std::string& inbox : o.inboxes) {
    const bool directory = platform::files::DirectoryExists(inbox);
    if (!directory && !platform::files::DirectoryExists(DirectoryOf(inbox)))
      problem = "no directory for the inbox " + inbox;
  }
  if (!problem.empty()) return UsageError("serve " + Joined(o.inboxes), problem, err);
  PlainConsole console(out, line.verbose);
  Fallowby f(console);
  Server server(f.filer, f.lastFileName, o);
  server.say = [&](const std::string& text) {
    console.EndLine();
    std::fprintf(out, "fallowby: %s\n", text.c_str());
  };
  if (line.verbose)
    server.tell = [&](const std::string& text) {
      console.EndLine();
      std::fprintf(out, "%s\n", platform::cp437::ToUtf8(text).c_str());
    };
  ScheduledRun run;
  run.input = "serve " + Joined(o.inboxes);
  run.countsText = [&] { return ServeCountsText(server.counts, f.counts); };
  run.undone = "done";
  run.keptToo = {o.outbox, o.outbox + kStagedSuffix, o.routes};
  run.endMessages = [&] { console.EndMessages(); };
  run.ready = [&] {
    std::string taken = WrittenFilesProblem(o, f.settings);
    if (taken.empty()) taken = InboxProblem(o, f.settings);
    if (taken.empty()) return kExitDone;
    return UsageError(run.input, taken, err);
  };
  int serverLogFailed = 0;  // the error of the first SERVER.LOG append that failed
  server.logHandled = [&](const std::string& lines) {
    try {
      platform::files::AppendSideFile(f.settings.databaseDir + kServerLogFileName, lines, f.keptFiles);
    } catch (const platform::RunError& e) {
      if (!serverLogFailed) serverLogFailed = e.number();
    }
  };
  run.work = [&] {
    f.screen.Clear();
    BeginMergeRun(f);
    // A stop signal ends the run between two messages, with the batch of what
    // was handled on disk. After an error, the messages handled since the last
    // batch are dropped whole: the next run handles them.
    const bool completed = LoggingRunError(f, run, [&] {
      server.Load();
      return server.Run([] { return platform::StopSignal() != 0; });
    });
    console.EndLine();
    const int signal = platform::StopSignal();
    const std::string ending = completed ? "completed" : "interrupted by signal " + std::to_string(signal);
    // A run that found no mail leaves no line, unless asked for with --verbose.
    if (server.counts.messages != 0 || line.verbose || !completed)
      if (const int failed = AppendRunLog(f, run.input, run.countsText(), ending)) ReportLogNotWritten(err, failed);
    if (serverLogFailed)
      std::fprintf(err, "fallowby: %s could not be written: %d %s\n", kServerLogFileName, serverLogFailed,
                   std::string(ui::ErrorMessage(serverLogFailed)).c_str());
    std::fprintf(out, "fallowby: %s\n", run.countsText().c_str());
    if (!completed) {
      std::fprintf(err, "fallowby: interrupted by signal %d; what was handled is on disk, a rerun goes on\n", signal);
      return platform::StopExitStatus(signal);
    }
    if (!server.counts.notFiledFull.empty()) {
      std::fprintf(err, "fallowby: completed, but the database needs room: thin out the full WP files or raise "
                        "WP_FILE_SIZE\n");
      return kExitNeedsRoom;
    }
    return kExitDone;
  };
  return RunScheduled(f, run, line.waitSeconds, out, err);
}

// What the first daily update of a station says: it sends nothing and records today.
constexpr const char* kFirstDailyUpdateText = "first daily update: entries from today on";

int RunDailyUpdateCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
  const ServeOptions& o = line.serve;
  if (const std::string problem = OutboxProblem(o); !problem.empty())
    return UsageError("daily update to " + o.to + "@" + o.toAt, problem, err);
  platform::HeadlessConsole console;
  Fallowby f(console);
  int64_t lines = 0;
  int64_t messages = 0;
  std::string since = o.since;
  bool first = false;  // no earlier run and no --since: nothing is sent, today is recorded
  ScheduledRun run;
  run.input = "daily update to " + o.to + "@" + o.toAt;
  run.countsText = [&] {
    if (first) return std::string(kFirstDailyUpdateText);
    return common::CountOf(lines, "update line", "update lines") + " in " +
           common::CountOf(messages, "message", "messages");
  };
  run.undone = "done";
  run.keptToo = {o.outbox, o.outbox + kStagedSuffix};
  run.countsAfterReport = false;
  run.ready = [&] {
    CheckRunSideFiles(f);
    if (since.empty()) {
      const auto last = ReadLastUpdateDate(f.settings.databaseDir);
      first = !last;
      if (last) since = *last;
    }
    if (const std::string taken = WrittenFilesProblem(o, f.settings); !taken.empty())
      return UsageError(run.input, taken, err);
    return kExitDone;
  };
  run.work = [&] {
    std::vector<SkippedEntry> skipped;
    try {
      lines = LoggingRunError(f, run, [&] {
        return WriteDailyUpdate(f.filer, f.lastFileName, o, since, line.type, common::TodayDate(),
                                platform::StopOnSignal, messages, skipped);
      });
    } catch (const platform::StopRequested& stop) {
      // Stopped before its first write: no message, the date of the previous run still kept.
      lines = messages = 0;
      AppendRunLog(f, run.input, run.countsText(), "interrupted by signal " + std::to_string(stop.signal));
      std::fprintf(err, "fallowby: interrupted by signal %d; nothing written, a rerun sends the update\n",
                   stop.signal);
      return platform::StopExitStatus(stop.signal);
    }
    ReportNotExported(err, skipped);
    AppendRunLog(f, run.input, run.countsText(), "completed");
    if (first) {
      std::fprintf(out, "fallowby: %s\n", kFirstDailyUpdateText);
      return kExitDone;
    }
    std::fprintf(out, "fallowby: %s to %s@%s, entries last on since %s\n", run.countsText().c_str(), o.to.c_str(),
                 o.toAt.c_str(), since.c_str());
    return kExitDone;
  };
  return RunScheduled(f, run, line.waitSeconds, out, err);
}

}  // namespace

int ReportUsageError(const std::vector<std::string>& args, const std::string& problem, std::FILE* err) {
  const auto scheduled = [](const std::string& a) {
    return a == "--merge" || a == "--serve" || a == "--export" || a == "--since-last";
  };
  if (std::none_of(args.begin(), args.end(), scheduled)) {
    std::fprintf(err, "fallowby: %s\n%s", problem.c_str(), UsageText().c_str());
    return kExitUsage;
  }
  return UsageError("fallowby " + Joined(args), problem, err);
}

std::string UsageText() {
  return "usage: fallowby                       the interactive merge program\n"
         "       fallowby --merge [--clean] [--verbose] [--wait SECONDS] INPUT...\n"
         "       fallowby --export SINCE [--type G|U]\n"
         "       fallowby --serve --station CALL.HIER --outbox FILE [--routes FILE] [--wait SECONDS]\n"
         "                [--verbose] INBOX...\n"
         "       fallowby --export --since-last --station CALL.HIER --outbox FILE --to WP@PARTNER.HIER\n"
         "                [--since SINCE] [--type G|U] [--bulletin] [--wait SECONDS]\n"
         "       fallowby --help | --version\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  if (IsServerCommandLine(args)) return ParseServerCommandLine(args, error);
  const auto refuse = [&error](std::string text) -> std::optional<CommandLine> {
    error = std::move(text);
    return std::nullopt;
  };
  CommandLine line;
  std::optional<Command> named;            // the option that named the command, once given
  std::vector<const OptionRule*> options;  // every option given
  bool optionsEnd = false;                 // after "--" every argument is an input
  common::OptionsGiven given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
      continue;
    }
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      line.inputs.push_back(a);
      continue;
    }
    if (std::string twice = given.Repeated(a); !twice.empty()) return refuse(std::move(twice));
    const OptionRule* r = FindOption(a, kMainCommands);
    if (!r) return refuse("unknown option " + a);
    options.push_back(r);
    if (r->namesCommand) {
      const bool isExport = GoesWith(*r, Command::Export);
      if (named)
        return refuse(isExport ? "only one of --merge, --export, --help and --version"
                               : "only one of --merge, --help and --version");
      if (isExport && i + 1 >= args.size()) return refuse("--export needs a date YYMMDD");
      named = NamedCommand(*r);
      if (isExport) line.since = args[++i];
    } else if (a == "--type") {
      if (i + 1 >= args.size() || args[i + 1].size() != 1) return refuse("--type needs the letter G or U");
      line.type = args[++i][0];
    } else if (a == "--clean") {
      line.clean = true;
    } else if (a == "--verbose") {
      line.verbose = true;
    } else if (a == "--wait") {
      const auto seconds = i + 1 < args.size() ? common::ReadSeconds(args[++i]) : std::nullopt;
      if (!seconds) return refuse("--wait needs a number of seconds");
      line.waitSeconds = *seconds;
    }
  }
  // Without an option that names a command, the interactive program.
  line.command = named.value_or(Command::Interactive);
  if (line.command == Command::Merge && line.inputs.empty())
    return refuse("--merge needs at least one input directory or file");
  bool exportOnly = false;  // an option that only the export takes was given without it
  bool mergeOnly = false;   // an option that only the merge takes was given without it
  for (const OptionRule* r : options) {
    if (GoesWith(*r, line.command)) continue;
    exportOnly = exportOnly || GoesWith(*r, Command::Export);
    mergeOnly = mergeOnly || GoesWith(*r, Command::Merge);
  }
  if (exportOnly) return refuse("--type goes with --export");
  if (line.command != Command::Merge && (mergeOnly || !line.inputs.empty()))
    return refuse(line.inputs.empty() ? "--clean, --verbose and --wait go with --merge" : "input given without --merge");
  return line;
}

int RunCommand(const CommandLine& line, std::FILE* out, std::FILE* err) {
  switch (line.command) {
    case Command::Help:
      std::fprintf(out, "%s\n%s", kVersion, UsageText().c_str());
      std::fprintf(out,
                   "\nWithout arguments Fallowby runs on the terminal. --merge merges without a terminal:\n"
                   "each INPUT directory is walked by the names 0A.WP ... 9Z.WP, each INPUT file is read\n"
                   "whole, with KORNDALE.CFG of the current directory. --clean runs the clean-up first;\n"
                   "--verbose prints the merge screen's messages; --wait gives up after SECONDS (60)\n"
                   "when another program holds the database. Exit status: 0 done, 1 fatal error (see\n"
                   "ERROR.LOG), 2 usage error, 3 database in use. Every merge appends a line to MERGE.LOG.\n"
                   "\n--serve is the station's WP server: it takes each INBOX file the BBS exports (or\n"
                   "each file of an INBOX directory), learns routes from R: lines, files senders and\n"
                   "update lines, and answers WP queries in the --outbox file the BBS imports; it ends\n"
                   "with exit status 4 when a WP file was too full to take an entry.\n"
                   "--export --since-last writes the entries last on since its previous run to the\n"
                   "outbox as WP Update messages to --to. See fallowby(1).\n");
      return kExitDone;
    case Command::Version:
      std::fprintf(out, "%s\n", kVersion);
      return kExitDone;
    case Command::Merge:
      return RunMergeCommand(line, out, err);
    case Command::Export:
      return RunExportCommand(line, out, err);
    case Command::Serve:
      return RunServeCommand(line, out, err);
    case Command::DailyUpdate:
      return RunDailyUpdateCommand(line, out, err);
    case Command::Interactive:
      break;
  }
  return kExitUsage;
}

}  // namespace merge
