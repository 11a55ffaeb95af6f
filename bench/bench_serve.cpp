// The WP server's throughput at 10,000, 50,000 and 200,000 messages (5 R: lines and
// 2 queries each) served into a MASTER/LARGE database of 260 WP files of about
// 20 KB, beside the unattended merge of as many update lines into a copy of
// it: the time per message and the peak memory of each, run in a child
// process, so that a time or a memory that grows with the run shows.
// Usage: bench_serve [messages] [directory]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "fallowby/cli.h"

namespace {

namespace fs = std::filesystem;
using bench::Callsign;

// An upper bound: BuildDatabase fills a file with whole records only, so each ends a little below
// it.
constexpr size_t kFileSize = 20000;
constexpr int kRouteLines = 5;  // R: lines per message
constexpr int kQueries = 2;     // queries per message
constexpr int kBbss = 500;      // BBSs the R: lines name

std::string Record(const std::string& callsign) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~950101 E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int BuildDatabase(const fs::path& dir) {
  fs::create_directories(dir / "MAIL");
  // Record("Q0AAAA") is 76 bytes, so 20000 / 76 gives 263 entries, 19,988 bytes a file. Messages
  // and UpdateLines need this count to tell callsigns on file (n below it) from new ones.
  const int perFile = static_cast<int>(kFileSize / Record("Q0AAAA").size());
  bench::WriteLargeDatabase(dir, [&](int group, char last) {
    std::string text;
    for (int n = 0; n < perFile; ++n) text += Record(Callsign(group, last, n));
    return text;
  });
  return perFile;
}

// A linear congruential step modulo 2^64, the state kept in the caller's seed. The low bits of
// such a generator repeat after short periods, so the lowest 24 are dropped before callers take a
// remainder.
uint64_t Next(uint64_t& seed) {
  seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  return seed >> 24;
}

// Digit first, then two letters: n = 273 gives 3, 27 % 26 = 1 and 273 / 260 = 1, so Q3BBB. Names
// stay distinct for n below 6760, well above kBbss.
std::string Bbs(uint64_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "Q%dB%c%c", static_cast<int>(n % 10), static_cast<char>('A' + n / 10 % 26),
                static_cast<char>('A' + n / 260 % 26));
  return text;
}

// The messages: each from a sender the database may not hold, through 5 BBSs,
// asking for 2 callsigns, half of them on file.
std::string Messages(int count, int perFile) {
  std::string text;
  uint64_t seed = 4711;
  for (int i = 0; i < count; ++i) {
    // Sender numbers begin at perFile, just past the last one BuildDatabase writes: with 263
    // entries they run from 263 to 2262, and a sender can recur.
    const std::string from = Callsign(static_cast<int>(Next(seed) % 10), static_cast<char>('A' + Next(seed) % 26),
                                      perFile + static_cast<int>(Next(seed) % 2000));
    text += "SP WP @ Q1BBS < " + from + " $B" + std::to_string(i) + "\r\nQuery\r\n";
    for (int r = 0; r < kRouteLines; ++r) {
      // The BBS and its #R region are drawn separately, so one BBS can turn up under different
      // regions.
      const std::string bbs = Bbs(Next(seed) % kBbss);
      text += "R:2612" + std::to_string(10 + r) + "/1200 " + std::to_string(i) + "@" + bbs + ".#R" +
              std::to_string(Next(seed) % 50) + ".USA.NOAM\r\n";
    }
    // Drawn from twice the range on file: with 263 entries, 0 to 262 are found and 263 to 525 are
    // not.
    for (int q = 0; q < kQueries; ++q)
      text += Callsign(static_cast<int>(Next(seed) % 10), static_cast<char>('A' + Next(seed) % 26),
                       static_cast<int>(Next(seed) % static_cast<uint64_t>(perFile * 2))) +
              " QTH?\r\n";
    text += "73\r\n/EX\r\n";
  }
  return text;
}

// As many update lines, 60% newer than their entry, 30% older, 10% new.
std::string UpdateLines(int count, int perFile) {
  std::string text;
  uint64_t seed = 4711;
  for (int i = 0; i < count; ++i) {
    const int kind = static_cast<int>(Next(seed) % 10);
    int n = static_cast<int>(Next(seed) % static_cast<uint64_t>(perFile));
    // Adding i gives each new entry a number of its own, so no later line updates one that an
    // earlier line added.
    if (kind == 9) n = perFile + i;
    const std::string call = Callsign(static_cast<int>(Next(seed) % 10), static_cast<char>('A' + Next(seed) % 26), n);
    // The dates lie on either side of the O~950101 in Record: 961001 is newer than the entry,
    // 940101 older.
    text += "On " + std::string(kind < 6 ? "961001" : kind < 9 ? "940101" : "970101") + " " + call +
            "/U @ Q9BBS.#NY.USA.NA zip 12345 BENCH SOME TOWN\r\n";
  }
  return text;
}

// The defaults describe a child that failed: seconds stays 0 if it ended before reporting a time.
struct ChildRun {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs a Fallowby command line in a child process in `dir`.
ChildRun Run(const fs::path& dir, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::abort();
  // Empties the stdio buffers before fork copies them; otherwise the child could print the
  // parent's pending output again.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only the child changes directory, so the relative paths in args resolve inside dir while the
    // parent stays where it was.
    fs::current_path(dir);
    std::string error;
    const auto line = merge::ParseCommandLine(args, error);
    if (!line) ::_exit(99);
    std::FILE* sink = std::fopen("/dev/null", "w");
    // Started after fork and parsing, so the time covers the command alone.
    const auto start = std::chrono::steady_clock::now();
    const int status = merge::RunCommand(*line, sink, stderr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time goes through the pipe because an exit status carries only eight bits.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &seconds, sizeof seconds);
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  ChildRun run;
  // The parent's write end is already closed, so a child that exits without writing gives end of
  // file here instead of an endless wait.
  [[maybe_unused]] const ssize_t n = ::read(pipeFds[0], &run.seconds, sizeof run.seconds);
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  // wait4 reports this one child, so the two runs' peaks stay apart; Linux counts ru_maxrss in
  // kilobytes.
  run.peakKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Serves `count` messages and merges as many update lines in fresh databases below `root`.
bool Round(const fs::path& root, int count) {
  const int perFile = BuildDatabase(root / "serve");
  BuildDatabase(root / "merge");
  WriteFile(root / "serve" / "MAIL" / "EXPORT.MSG", Messages(count, perFile));
  WriteFile(root / "merge" / "MAIL" / "UPDATES.TXT", UpdateLines(count, perFile));
  std::printf("bench_serve: %d messages (%d R: lines, %d queries) against the merge of %d update lines,\n", count,
              count * kRouteLines, count * kQueries, count);
  std::printf("into 260 WP files of %d entries (MASTER/LARGE) in %s; %ld processors\n", perFile, root.c_str(),
              ::sysconf(_SC_NPROCESSORS_ONLN));
  const ChildRun serve = Run(root / "serve", {"--serve", "--station", "Q1BBS.#NEV.NV.USA.NOAM", "--outbox",
                                              "MAIL/IMPORT.MSG", "--routes", "ROUTES.TXT", "MAIL/EXPORT.MSG"});
  const ChildRun merged = Run(root / "merge", {"--merge", "MAIL/UPDATES.TXT"});
  // The WP files the server holds in memory, as they stand at its end: they fill up to their size
  // limit, and the peak follows them, not the number of messages.
  uintmax_t database = 0;
  for (const auto& e : fs::directory_iterator(root / "serve" / "WP"))
    if (e.path().extension() == ".WP") database += e.file_size();
  std::printf("%-44s %8.2f s %8.1f us/message  peak %6.1f MB  (status %d), WP files %.1f MB\n", "fallowby --serve",
              serve.seconds, serve.seconds * 1e6 / count, serve.peakKb / 1024.0, serve.status, database / 1048576.0);
  std::printf("%-44s %8.2f s %8.1f us/line     peak %6.1f MB  (status %d)\n", "fallowby --merge of the update lines",
              merged.seconds, merged.seconds * 1e6 / count, merged.peakKb / 1024.0, merged.status);
  std::printf("the server takes %.2f times as long per message as the merge per line\n\n",
              serve.seconds / merged.seconds);
  fs::remove_all(root / "serve");
  fs::remove_all(root / "merge");
  // Status 4 (a WP file too full for an entry) is a completed run.
  return (serve.status == 0 || serve.status == 4) && merged.status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> counts = argc > 1 ? std::vector<int>{std::atoi(argv[1])} : std::vector<int>{10000, 50000, 200000};
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const auto scratch = bench::MakeScratchDirectory(base, "bench_serve");
  if (!scratch) return 1;
  bool ok = true;
  for (int count : counts) ok = Round(*scratch, count) && ok;
  fs::current_path(base);
  fs::remove_all(*scratch);
  return ok ? 0 : 1;
}
