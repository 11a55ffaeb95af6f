// korndale-callbook: builds Korndale's callbook file from the FCC and ISED
// licence files, looks a callsign up in it, and checks a file as Korndale's
// start does.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/callbook.h"
#include "korndale-callbook/licence_import.h"
#include "platform/cp437.h"
#include "wp/text.h"

namespace {

// Runs one of three commands on a callbook file and turns the outcome into an exit status: 0 for
// success, 1 for a failure or an unknown callsign, 2 for a usage error. main picks the command,
// and each command parses its own arguments with Split and Option. Import feeds the inputs to one
// CallbookBuilder, weighs the result against the existing file, writes it and opens it again as a
// check before printing the summary. Lookup and Check both go through OpenChecked, so they refuse
// the same files. Results go to standard output, errors and the progress line to standard error.
constexpr const char* kProgram = "korndale-callbook";
constexpr const char* kVersion = "korndale-callbook V2.13A";
constexpr uint8_t kAnyMultiplexNumber = 0x99;  // the tool answers no requests

constexpr const char* kUsage =
    "Usage: korndale-callbook import [--fcc PATH] [--ised PATH] [--allow-shrink] -o FILE\n"
    "       korndale-callbook lookup [-f FILE] CALLSIGN\n"
    "       korndale-callbook check FILE\n"
    "       korndale-callbook --help | --version\n";

// Printed straight after kUsage, hence the blank line at its start.
constexpr const char* kHelp =
    "\n"
    "Builds, reads and checks the callbook file that Korndale reads (the file SAMDATA names).\n"
    "\n"
    "  import    builds FILE, sorted and with its index, from the FCC ULS amateur licence\n"
    "            files (--fcc: l_amat.zip as downloaded, or its unpacked folder) and from\n"
    "            ISED's amateur list (--ised: amateur_delim.zip, or amateur_delim.txt);\n"
    "            at least one of the two. FILE is replaced only when the import succeeds\n"
    "            and gives at least half the entries FILE holds (--allow-shrink: any number).\n"
    "  lookup    prints the entry of CALLSIGN from the callbook that SAMDATA names, or\n"
    "            from FILE; exit status 1 when the callbook does not know it.\n"
    "  check     checks FILE as Korndale does when it starts, and builds its index;\n"
    "            exit status 1 when it is faulty.\n"
    "\n"
    "Exit status 2: a usage error.\n";

int UsageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n%s", kProgram, what.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kProgram, what.c_str());
  return 1;
}

// The arguments of one command: options with a value, and the rest in order.
struct Arguments {
  // In the order given, repeats included; Option relies on that order to let the last one win.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
};

// Splits `args` by the options that take a value (`--name VALUE` or
// `--name=VALUE`); a usage problem is put in `error`.
Arguments Split(const std::vector<std::string>& args, const std::vector<std::string>& valued, std::string& error) {
  // On a problem the result is only partly filled, so callers must look at `error` before they use
  // it.
  Arguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Everything after "--" is positional, which lets a file name begin with a dash: `check --
    // -old.txt` gives the one argument "-old.txt".
    if (a == "--") {
      out.positional.insert(out.positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    // An empty argument and a lone "-" are no options and count as positional.
    if (a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    // Only the first "=" splits: "--fcc=a=b" gives the name "--fcc" and the value "a=b". Without
    // one, find gives npos and substr takes the whole argument as the name.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
      error = "unknown option " + name;
      return out;
    }
    if (eq != std::string::npos) {
      out.options.emplace_back(name, a.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even with a leading dash; advancing
      // `i` keeps it from being read again as an argument of its own.
      out.options.emplace_back(name, args[++i]);
    } else {
      error = "option " + name + " needs a value";
      return out;
    }
  }
  return out;
}

std::optional<std::string> Option(const Arguments& a, std::string_view name) {
  std::optional<std::string> value;
  // No early exit, so a repeated option takes its last value: `-o a -o b` gives "b".
  for (const auto& [n, v] : a.options)
    if (n == name) value = v;
  return value;
}

// Shows on standard error, when it is a terminal, which file is being read.
class ProgressLine {
 public:
  ProgressLine() : shown_(::isatty(STDERR_FILENO) == 1) {}
  // Wipes a line still on screen on whichever path the command is left.
  ~ProgressLine() { Clear(); }
  void Show(std::string_view file, double share) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most one update in 200 ms for the same file, but a change of file shows at once.
    if (file == file_ && now - last_ < std::chrono::milliseconds(200)) return;
    file_ = std::string(file);
    last_ = now;
    // The share can pass 1 when a file grows after its length was taken; the cap keeps the display
    // at 100%.
    const int percent = static_cast<int>(std::min(share, 1.0) * 100);
    // Starts with a carriage return and ends without a line feed, so each update overwrites the
    // one before.
    std::fprintf(stderr, "\r%s: reading %s %3d%%", kProgram, file_.c_str(), percent);
    std::fflush(stderr);
    dirty_ = true;
  }
  // For steps without a measurable share. It is not held back by the 200 ms limit, and its text
  // stays until the next Say, Show or Clear.
  void Say(const std::string& text) {
    if (!shown_) return;
    Clear();
    std::fprintf(stderr, "%s: %s", kProgram, text.c_str());
    std::fflush(stderr);
    dirty_ = true;
  }
  void Clear() {
    if (!dirty_) return;
    // Overwrites the line with blanks and returns to the first column, so the next message starts
    // on a clear line.
    std::fprintf(stderr, "\r%72s\r", "");
    std::fflush(stderr);
    dirty_ = false;
  }

 private:
  bool shown_;
  bool dirty_ = false;
  std::string file_;
  std::chrono::steady_clock::time_point last_{};
};

// The counts of what was left out, for the summary.
std::string LeftOut(const callbook_tool::ImportCounts& counts) {
  using common::CountOf;
  return CountOf(counts.inactive, "inactive licence", "inactive licences") + ", " +
         CountOf(counts.withoutLicensee, "licence", "licences") + " without a licensee row, " +
         CountOf(counts.skipped, "short or unusable record", "short or unusable records") + ", " +
         CountOf(counts.formersHeld, "former callsign", "former callsigns") + " held by another active licence";
}

void PrintSummary(const callbook_tool::ImportCounts& counts) {
  using common::CountOf;
  // Reassigned former callsigns get a line of their own, since they are kept with one station and
  // so do not belong in LeftOut.
  if (counts.formersReassigned > 0)
    std::printf("%s: %s given by two stations, each kept by the later record\n", kProgram,
                CountOf(counts.formersReassigned, "former callsign", "former callsigns").c_str());
  // The casts match %llu, because uint64_t is unsigned long on some platforms and unsigned long
  // long on others.
  std::printf("%s: %s (US %llu, CA %llu), %s\n", kProgram, CountOf(counts.us + counts.ca, "entry", "entries").c_str(),
              static_cast<unsigned long long>(counts.us), static_cast<unsigned long long>(counts.ca),
              CountOf(counts.formers, "former callsign", "former callsigns").c_str());
  std::printf("%s: left out: %s\n", kProgram, LeftOut(counts).c_str());
}

int Import(const std::vector<std::string>& args) {
  std::string error;
  std::vector<std::string> rest;
  bool allowShrink = false;
  for (const auto& arg : args) {
    // A bare flag, taken out beforehand because Split knows only options that need a value and
    // would take the following argument for it.
    if (arg == "--allow-shrink")
      allowShrink = true;
    else
      rest.push_back(arg);
  }
  const Arguments a = Split(rest, {"--fcc", "--ised", "-o", "--output"}, error);
  if (!error.empty()) return UsageError(error);
  if (!a.positional.empty()) return UsageError("import takes no argument " + a.positional.front());
  const auto fcc = Option(a, "--fcc");
  const auto ised = Option(a, "--ised");
  auto output = Option(a, "-o");
  // The long form wins over -o wherever the two stand.
  if (const auto longForm = Option(a, "--output")) output = longForm;
  // Also catches an empty value, as in `--output=`.
  if (!output || output->empty()) return UsageError("import needs -o FILE");
  if (!fcc && !ised) return UsageError("import needs --fcc PATH or --ised PATH");

  // Declared before the builder, whose callback refers to it, and outside the try block, so that
  // the handlers can still clear the line.
  ProgressLine progress;
  callbook_tool::ImportCounts counts;
  try {
    callbook_tool::CallbookBuilder builder([&](std::string_view file, double share) { progress.Show(file, share); });
    if (fcc) {
      // Lives only for this block, so the FCC archive is closed before the ISED input is opened.
      callbook_tool::LicenceInput input(*fcc);
      builder.AddFcc(input);
    }
    if (ised) {
      callbook_tool::LicenceInput input(*ised);
      builder.AddIsed(input);
    }
    progress.Say("sorting");
    const auto stations = builder.Finish(counts);
    // Never a worse callbook than before: an import that gives nothing, or
    // less than half of what the file holds, is more likely a broken download
    // than a real change.
    const uint64_t entries = counts.us + counts.ca;
    // Counted before WriteCallbook puts the new file in place of the old one, which would make the
    // comparison meaningless.
    const uint64_t before = callbook_tool::CountCallbookEntries(*output);
    // With 1000 entries before, 500 pass (1000 < 1000 is false) and 499 are refused (998 < 1000).
    // Zero needs its own test, because with no earlier file `before` is 0 and the comparison can
    // never hold.
    if (!allowShrink && (entries == 0 || entries * 2 < before)) {
      // Cleared by hand, as in the handlers below: the destructor would run only after Fail has
      // printed its message onto the progress line.
      progress.Clear();
      PrintSummary(counts);
      return Fail("the import gives " + std::to_string(entries) + " entries" +
                  (before > 0 ? ", fewer than half the " + std::to_string(before) + " of " + *output : "") + "; " +
                  *output + " is left as it was (--allow-shrink writes it all the same)");
    }
    progress.Say("writing " + *output);
    callbook_tool::WriteCallbook(*output, stations);
  } catch (const callbook_tool::ImportError& e) {
    progress.Clear();
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    progress.Clear();
    return Fail("not enough memory for the import");
  }
  progress.Say("checking " + *output);
  std::string problem;
  // Opens the written file just as OpenChecked does, so one that lookup and check would refuse
  // ends in status 1 and not in a summary.
  const auto book = callbook::FileCallbook::Open(*output, kAnyMultiplexNumber, problem);
  progress.Clear();
  if (!book) return Fail(problem.empty() ? "cannot read " + *output + " back" : problem);
  PrintSummary(counts);
  return 0;
}

// A sound callbook, or an exit status with the reason told.
std::unique_ptr<callbook::FileCallbook> OpenChecked(const std::string& path, int& status) {
  std::string problem;
  // Sets `status` only when it returns null, so callers may use it only then.
  auto book = callbook::FileCallbook::Open(path, kAnyMultiplexNumber, problem);
  if (!book) {
    // Asked only for its errno when Open gave no reason: a missing file then reads "No such file
    // or directory", while one that stat finds is reported as "cannot be read".
    struct stat st {};
    if (problem.empty())
      problem = "callbook " + path + ": " + (::stat(path.c_str(), &st) != 0 ? std::strerror(errno) : "cannot be read");
    status = Fail(problem);
  }
  return book;
}

int Lookup(const std::vector<std::string>& args) {
  std::string error;
  const Arguments a = Split(args, {"-f", "--file"}, error);
  if (!error.empty()) return UsageError(error);
  if (a.positional.size() != 1) return UsageError(a.positional.empty() ? "lookup needs a CALLSIGN" : "lookup takes one CALLSIGN");
  auto path = Option(a, "-f");
  if (const auto longForm = Option(a, "--file")) path = longForm;
  if (!path) {
    const char* samdata = std::getenv("SAMDATA");
    // A SAMDATA that is set but empty counts as not set.
    if (!samdata || !*samdata) return Fail("no callbook: SAMDATA names none (or give -f FILE)");
    path = samdata;
  }
  int status = 0;
  const auto book = OpenChecked(*path, status);
  if (!book) return status;
  const std::string& call = a.positional.front();
  const auto entry = book->Find(call);
  // Looked up even when `entry` is found, because a callsign can be current in one entry and the
  // former one in another; both facts are then printed.
  const auto newer = book->FindByFormer(call);
  // Turns code page 437 text into UTF-8 for the terminal.
  auto show = [](std::string_view text) { return platform::cp437::ToUtf8(text); };
  if (!entry) {
    // A known successor is named, but the status is still 1, since the callsign asked for has no
    // entry.
    if (newer)
      std::printf("%s is not in the callbook; it has been updated to %s\n", show(call).c_str(),
                  newer->callsign.c_str());
    else
      std::printf("%s is not in the callbook\n", show(call).c_str());
    return 1;
  }
  std::printf("Callsign:   %s\n", entry->callsign.c_str());
  std::printf("Name:       %s\n", show(entry->name).c_str());
  std::printf("City:       %s\n", show(entry->city).c_str());
  std::printf("State:      %s\n", show(entry->state).c_str());
  std::printf("Zip code:   %s\n", show(entry->zipCode).c_str());
  if (!entry->formerCall.empty()) std::printf("Formerly:   %s\n", entry->formerCall.c_str());
  if (newer) std::printf("Updated to: %s\n", newer->callsign.c_str());
  return 0;
}

int Check(const std::vector<std::string>& args) {
  std::string error;
  // No option takes a value here, so any argument with a leading dash is a usage error unless it
  // follows "--" or is a lone "-".
  const Arguments a = Split(args, {}, error);
  if (!error.empty()) return UsageError(error);
  if (a.positional.size() != 1) return UsageError(a.positional.empty() ? "check needs a FILE" : "check takes one FILE");
  int status = 0;
  const auto book = OpenChecked(a.positional.front(), status);
  if (!book) return status;
  std::printf("callbook %s is sound: %s in its index\n", a.positional.front().c_str(),
              common::CountOf(static_cast<long long>(book->formerCount()), "former callsign", "former callsigns").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty()) return UsageError("a command is needed");
  const std::string& command = all.front();
  const std::vector<std::string> rest(all.begin() + 1, all.end());
  // Looks through all arguments before the command is judged, so `import --help` prints the help
  // instead of complaining about a missing -o. It stops at "--", after which "-h" is an ordinary
  // argument.
  for (const auto& a : all) {
    if (a == "--") break;
    if (a == "--help" || a == "-h") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
  }
  // Unlike --help, recognised only as the first argument.
  if (command == "--version") {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (command == "import") return Import(rest);
  if (command == "lookup") return Lookup(rest);
  if (command == "check") return Check(rest);
  // Only words the message: a first argument with a dash is called an option, anything else a
  // command, and both end in status 2.
  if (command.starts_with("-")) return UsageError("unknown option " + command);
  return UsageError("unknown command " + command);
}
