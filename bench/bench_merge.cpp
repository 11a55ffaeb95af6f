// Merge throughput: 100,000 and 1,000,000 incoming lines (60% newer, 30% older,
// 10% new) into a MASTER/LARGE database of 260 WP files of about 20 KB, by
// `fallowby --merge`, beside a minimal in-memory program (each file read once,
// every line filed in memory through a hash of its callsigns, each changed file
// written once atomically) that must leave the same bytes, and a loop that
// rewrites the target file per line; and the peak memory of both, each run in
// a process of its own (the minimal program is this one, started again with
// --minimal DATABASE INPUT).
// Usage: bench_merge [rounds] [per-line lines] [fallowby program] [directory]
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "platform/files.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/settings.h"
#include "wp/text.h"
#include "wp/wp_record.h"

namespace {

namespace fs = std::filesystem;
using bench::Callsign;
using bench::ReadWhole;
using bench::Seconds;

constexpr size_t kFileSize = 20000;  // about this many bytes per WP file
constexpr int kNewPerFile = 50;      // new callsigns per file, so that no file outgrows the capacity

std::string Record(const std::string& callsign, const std::string& date) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~" + date + " E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 260 WP files of about kFileSize bytes, entries last on 950101; returns the entries per file.
int BuildDatabase(const fs::path& dir) {
  fs::remove_all(dir / "WP");
  const size_t perFile = kFileSize / Record("Q0AAAA", "950101").size();
  bench::WriteLargeDatabase(dir, [&](int group, char last) {
    std::string text;
    for (size_t n = 0; n < perFile; ++n) text += Record(Callsign(group, last, static_cast<int>(n)), "950101");
    return text;
  });
  return static_cast<int>(perFile);
}

// Incoming lines: 60% newer than their stored entry, 30% older, 10% new callsigns.
std::vector<std::string> IncomingLines(int count, int perFile) {
  std::vector<std::string> lines;
  uint64_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const int group = static_cast<int>((seed >> 33) % 10);
    const char last = static_cast<char>('A' + (seed >> 40) % 26);
    const int kind = static_cast<int>((seed >> 50) % 10);
    int n = static_cast<int>((seed >> 20) % static_cast<uint64_t>(perFile));
    char date[16];
    std::snprintf(date, sizeof date, "%06d", kind < 6 ? 960101 + i % 28 : kind < 9 ? 940101 : 970101);
    if (kind == 9) n = perFile + (i / 260) % kNewPerFile;  // a callsign the database does not hold yet
    std::string record = Record(Callsign(group, last, n), date);
    lines.push_back(record.substr(0, record.size() - 3));
  }
  return lines;
}

// The lines in 260 input files, in order: 0A.WP takes the first part, 1A.WP the next ... 9Z.WP the last.
void WriteInput(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (size_t i = 0; i < 260; ++i) {
    std::string text;
    for (size_t j = i * lines.size() / 260; j < (i + 1) * lines.size() / 260; ++j) text += lines[j] + "\r\n";
    const std::string name = std::string(1, static_cast<char>('0' + i % 10)) + static_cast<char>('A' + i / 10) + ".WP";
    WriteFile(dir / name, text);
  }
}

// A program's run that must end well: any other end stops the benchmark.
bench::ChildRun RunWell(const fs::path& dir, const std::vector<std::string>& args) {
  const bench::ChildRun run = bench::RunChild(dir, args);
  if (run.status != 0) {
    std::fprintf(stderr, "bench_merge: %s ended with status %d\n", args[0].c_str(), run.status);
    std::exit(1);
  }
  return run;
}

// The date after "O~" with a four-digit year (81 to 99: 19xx), as a number.
long DateOf(std::string_view line) {
  const size_t tag = line.find("O~");
  if (tag == std::string_view::npos || tag + 8 > line.size()) return 0;
  long value = 0;
  for (size_t i = tag + 2; i < tag + 8; ++i) value = value * 10 + (line[i] - '0');
  return value + (value / 10000 >= 81 ? 19000000 : 20000000);
}

// The WP file of a callsign in the MASTER/LARGE format: the group digit of its
// second-to-last character, then its last character.
std::string FileOf(std::string_view callsign) {
  const char second = callsign[callsign.size() - 2];
  int group = 9;
  if (second >= '0' && second <= '9') group = 0;
  else if (second <= 'B') group = 1;
  else if (second <= 'W') group = 2 + (second - 'C') / 3;
  return std::string{static_cast<char>('0' + group), callsign.back(), '.', 'W', 'P'};
}

// One WP file of the minimal program: its lines, and the line of each callsign.
struct MemoryFile {
  std::vector<std::string> lines;                      // each with its CR LF
  std::unordered_map<std::string, size_t> lineOf;      // "C~" + callsign + " " to its line
  bool changed = false;
};

// The minimal program: plain loops over the input files (0A.WP, 1A.WP ... 9Z.WP),
// each WP file read once on first use and split at CR LF, each line filed by
// its callsign (replace when newer, append when new), each changed file written
// once (temporary file, flush, rename), the directory flushed once.
void MinimalMerge(const fs::path& dir, const fs::path& input) {
  std::map<std::string, MemoryFile> files;
  for (char last = 'A'; last <= 'Z'; ++last) {
    for (char group = '0'; group <= '9'; ++group) {
      const std::string text = ReadWhole((input / std::string{group, last, '.', 'W', 'P'}).string());
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 2;
        const size_t blank = line.find(' ');
        const std::string key(line.substr(0, blank + 1));
        auto [it, fresh] = files.try_emplace(FileOf(line.substr(2, blank - 2)));
        MemoryFile& file = it->second;
        if (fresh) {
          const std::string stored = ReadWhole((dir / "WP" / it->first).string());
          for (size_t from = 0; from < stored.size();) {
            const size_t next = std::min(stored.find("\r\n", from) + 2, stored.size());
            file.lines.emplace_back(stored, from, next - from);
            file.lineOf.emplace(file.lines.back().substr(0, file.lines.back().find(' ') + 1), file.lines.size() - 1);
            from = next;
          }
        }
        const auto known = file.lineOf.find(key);
        if (known == file.lineOf.end()) {
          file.lineOf.emplace(key, file.lines.size());
          file.lines.push_back(std::string(line) + " \r\n");
          file.changed = true;
        } else if (DateOf(line) > DateOf(file.lines[known->second])) {
          file.lines[known->second] = std::string(line) + " \r\n";
          file.changed = true;
        }
      }
    }
  }
  std::string text;
  for (const auto& [name, file] : files) {
    if (!file.changed) continue;
    text.clear();
    for (const std::string& line : file.lines) text += line;
    bench::ReplaceByRename(dir / "WP" / name, text);
  }
  bench::FlushDirectory(dir / "WP");
}

common::Settings LargeSettings() {
  common::Settings settings;
  settings.databaseDir = "WP/";
  settings.fileType = "L";
  return settings;
}

// Per line: read the target file whole, file the line, rewrite it atomically.
double RunPerLine(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::current_path(dir);
  const common::Settings settings = LargeSettings();
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    const std::string target = *common::WpFileName(line.substr(2, line.find(' ') - 2), settings);
    std::string text = platform::files::ReadAll(target);
    const std::string key = line.substr(0, line.find(' ') + 1);
    const size_t at = text.find(key);
    if (at == std::string::npos) {
      text = common::AppendLine(text, line + " \r\n");
    } else {
      const common::LineSpan span = common::RecordSpan(text, at);
      if (DateOf(line) <= DateOf(std::string_view(text).substr(at, span.end - at))) continue;
      text = common::ReplaceRecord(text, at, line + " \r\n");
    }
    platform::files::ReplaceAll(target, text);
  }
  return Seconds(start);
}

bool SameDatabase(const fs::path& a, const fs::path& b) {
  for (const auto& e : fs::directory_iterator(a / "WP")) {
    const std::string name = e.path().filename().string();
    if (name == "KORNDALE.LCK") continue;
    if (ReadWhole(e.path().string()) != ReadWhole((b / "WP" / name).string())) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--minimal") == 0) {
    MinimalMerge(argv[2], argv[3]);
    return 0;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int perLineCount = argc > 2 ? std::atoi(argv[2]) : 2000;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string program = argc > 3 ? std::string(argv[3]) : (self.parent_path() / "fallowby").string();
  const fs::path base = argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path();
  const auto scratch = bench::MakeScratchDirectory(base, "bench_merge");
  if (!scratch) return 1;
  const fs::path root = *scratch;
  const fs::path ours = root / "fallowby";
  const fs::path minimal = root / "minimal";
  const int perFile = BuildDatabase(ours);
  std::printf("bench_merge: %s --merge, incoming lines 60%% newer, 30%% older, 10%% new, into 260 WP files of %d entries\n",
              program.c_str(), perFile);
  std::printf("(about %zu bytes each, MASTER/LARGE) in %s; %ld processors; %d rounds\n",
              perFile * Record("Q0AAAA", "950101").size(), root.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), rounds);

  bool same = true;
  for (const int count : {100000, 1000000}) {
    // The lines are let go once written, so that the bench's memory does not
    // count in a forked program's peak.
    const fs::path input = root / ("IN" + std::to_string(count));
    WriteInput(input, IncomingLines(count, perFile));
    ::malloc_trim(0);
    // Rounds of both in turn on fresh databases; each ratio is taken within its round.
    bench::Range fallowbyTime, minimalTime, ratio, peak, minimalPeak, peakRatio;
    for (int round = 0; round < rounds; ++round) {
      BuildDatabase(ours);
      BuildDatabase(minimal);
      // Which runs first alternates, so that neither always meets the other's writes still on their way to disk.
      bench::ChildRun run, memory;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn + round) % 2 == 0) run = RunWell(ours, {program, "--merge", input.string()});
        else memory = RunWell(minimal, {self.string(), "--minimal", minimal.string(), input.string()});
      }
      fallowbyTime.Add(run.seconds);
      minimalTime.Add(memory.seconds);
      ratio.Add(memory.seconds / run.seconds);
      peak.Add(static_cast<double>(run.peakKb) / 1024);
      minimalPeak.Add(static_cast<double>(memory.peakKb) / 1024);
      peakRatio.Add(static_cast<double>(run.peakKb) / static_cast<double>(memory.peakKb));
      same = same && SameDatabase(ours, minimal);
    }
    std::printf("%8d lines: fallowby --merge %.2f to %.2f s, minimal in-memory program %.2f to %.2f s\n", count,
                fallowbyTime.low, fallowbyTime.high, minimalTime.low, minimalTime.high);
    std::printf("%8s        Fallowby at %.2f to %.2f of the minimal program's speed, median %.2f (goal: 0.9 or more)\n",
                "", ratio.low, ratio.high, ratio.Median());
    std::printf("%8s        peak memory %.1f to %.1f MB against %.1f to %.1f MB, %.2f to %.2f times (goal: within 2)\n",
                "", peak.low, peak.high, minimalPeak.low, minimalPeak.high, peakRatio.low, peakRatio.high);
  }
  if (perLineCount > 0) {
    BuildDatabase(minimal);
    const auto lines = IncomingLines(perLineCount, perFile);
    const double rewrite = RunPerLine(minimal, lines);
    std::printf("per-line loop (read, file, atomic rewrite): %.0f lines/s (first %d lines)\n", perLineCount / rewrite,
                perLineCount);
  }
  std::printf("databases after Fallowby and the minimal program: %s\n", same ? "identical" : "DIFFERENT");
  fs::current_path(base);
  fs::remove_all(root);
  return same ? 0 : 1;
}
