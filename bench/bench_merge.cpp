// Merge throughput: 100,000 incoming lines (60% newer, 30% older, 10% new)
// into a MASTER/LARGE database of 260 WP files of about 20 KB, by Fallowby, by
// a loop that rewrites the target file per line, and by a minimal in-memory
// loop; and the peak memory of Fallowby's run for two numbers of lines.
// Usage: bench_merge [lines] [per-line lines] [directory]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_callsigns.h"
#include "common/dates.h"
#include "common/lines.h"
#include "common/settings.h"
#include "common/text.h"
#include "common/wp_record.h"
#include "merge/fallowby.h"
#include "platform/files.h"
#include "platform/scripted_console.h"

namespace {

namespace fs = std::filesystem;
using bench::Callsign;

constexpr size_t kFileSize = 20000;  // about this many bytes per WP file

std::string Record(const std::string& callsign, const std::string& date) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~" + date + " E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 260 WP files of about kFileSize bytes, entries last on 950101; returns the entries per file.
int BuildDatabase(const fs::path& dir) {
  fs::create_directories(dir / "WP");
  WriteFile(dir / "KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = L\r\nWP_FILE_SIZE = 32000\r\n");
  const size_t perFile = kFileSize / Record("Q0AAAA", "950101").size();
  for (int group = 0; group < 10; ++group) {
    for (char last = 'A'; last <= 'Z'; ++last) {
      std::string text;
      for (size_t n = 0; n < perFile; ++n) text += Record(Callsign(group, last, static_cast<int>(n)), "950101");
      WriteFile(dir / "WP" / (std::to_string(group) + last + ".WP"), text);
    }
  }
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
    if (kind == 9) n = perFile + i / 260;  // a callsign the database does not hold yet
    std::string record = Record(Callsign(group, last, n), date);
    lines.push_back(record.substr(0, record.size() - 3));
  }
  return lines;
}

// The lines in 260 input files, in order: 0A.WP takes the first part, 1A.WP the next ... 9Z.WP the last.
void WriteInput(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::create_directories(dir / "IN");
  for (size_t i = 0; i < 260; ++i) {
    std::string text;
    for (size_t j = i * lines.size() / 260; j < (i + 1) * lines.size() / 260; ++j) text += lines[j] + "\r\n";
    const std::string name = std::string(1, static_cast<char>('0' + i % 10)) + static_cast<char>('A' + i / 10) + ".WP";
    WriteFile(dir / "IN" / name, text);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct ChildRun {
  double seconds = 0;
  long peakKb = 0;
};

// Fallowby's interactive merge of IN/ in a child process, so that its peak
// memory is its own.
ChildRun RunFallowby(const fs::path& dir) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    fs::current_path(dir);
    platform::ScriptedConsole console;
    console.Keys("N").Line("IN/").Keys(" Q");
    const auto start = std::chrono::steady_clock::now();
    merge::RunFallowby(console);
    const double seconds = Seconds(start);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &seconds, sizeof seconds);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ChildRun run;
  [[maybe_unused]] const ssize_t n = ::read(pipeFds[0], &run.seconds, sizeof run.seconds);
  ::close(pipeFds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.peakKb = usage.ru_maxrss;
  return run;
}

common::Settings LargeSettings() {
  common::Settings settings;
  settings.databaseDir = "WP/";
  settings.fileType = "L";
  return settings;
}

bool Newer(const std::string& line, const std::string& stored) {
  const auto date = [](const std::string& text) {
    const size_t at = text.find("O~");
    return at == std::string::npos ? 0.0 : common::DateValue(common::TrimControlRight(text.substr(at + 2, 6)));
  };
  return date(line) > date(stored);
}

// The filing of one line into a WP file's text: replace when newer, append when new.
bool FileLine(std::string& text, const std::string& line) {
  const std::string key = line.substr(0, line.find(' ') + 1);
  const size_t at = text.find(key);
  if (at == std::string::npos) {
    text = common::AppendLine(text, line + " \r\n");
    return true;
  }
  const common::LineSpan span = common::RecordSpan(text, at);
  if (!Newer(line, text.substr(at, span.end - at))) return false;
  text = common::ReplaceRecord(text, at, line + " \r\n");
  return true;
}

std::string TargetOf(const std::string& line, const common::Settings& settings) {
  const std::string callsign = line.substr(2, line.find(' ') - 2);
  return *common::WpFileName(callsign, settings);
}

// Per line: read the target file whole, file the line, rewrite it atomically.
double RunPerLine(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::current_path(dir);
  const common::Settings settings = LargeSettings();
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    const std::string target = TargetOf(line, settings);
    std::string text = platform::files::ReadAll(target);
    if (FileLine(text, line)) platform::files::ReplaceAll(target, text);
  }
  return Seconds(start);
}

// Every file read once, every line filed in memory, the changed files written
// once at the end (atomically, one directory flush).
double RunInMemory(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::current_path(dir);
  const common::Settings settings = LargeSettings();
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, std::pair<std::string, bool>> files;
  for (const std::string& line : lines) {
    const std::string target = TargetOf(line, settings);
    auto it = files.find(target);
    if (it == files.end()) it = files.emplace(target, std::make_pair(platform::files::ReadAll(target), false)).first;
    if (FileLine(it->second.first, line)) it->second.second = true;
  }
  std::string path;
  for (const auto& [name, file] : files) {
    if (!file.second) continue;
    path = platform::files::WritePath(name);
    platform::files::ReplaceAtPath(path, name, file.first);
  }
  if (!path.empty()) platform::files::SyncDirectory(path);
  return Seconds(start);
}

bool SameDatabase(const fs::path& a, const fs::path& b) {
  for (const auto& e : fs::directory_iterator(a / "WP")) {
    if (e.path().filename() == "KORNDALE.LCK") continue;
    std::ifstream x(e.path(), std::ios::binary), y(b / "WP" / e.path().filename(), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(x), {}) != std::string(std::istreambuf_iterator<char>(y), {}))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int perLineCount = argc > 2 ? std::atoi(argv[2]) : 5000;
  fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  std::string tmpl = (base / "bench-merge-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("bench_merge: cannot make a directory");
    return 1;
  }
  const fs::path root = tmpl;
  const auto build = [&](const std::string& name) {
    BuildDatabase(root / name);
    return root / name;
  };
  const int perFile = BuildDatabase(root / "fallowby");
  const auto lines = IncomingLines(count, perFile);
  WriteInput(root / "fallowby", lines);
  const fs::path quarter = build("quarter");
  WriteInput(quarter, std::vector<std::string>(lines.begin(), lines.begin() + count / 4));
  const fs::path inMemory = build("memory");
  const fs::path perLine = build("perline");

  std::printf("bench_merge: %d incoming lines (60%% newer, 30%% older, 10%% new) into 260 WP files of %d entries\n",
              count, perFile);
  std::printf("(about %zu bytes each, MASTER/LARGE) in %s; %ld processors\n",
              perFile * Record("Q0AAAA", "950101").size(), root.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
  const ChildRun fallowby = RunFallowby(root / "fallowby");
  const double memory = RunInMemory(inMemory, lines);
  const std::vector<std::string> prefix(lines.begin(), lines.begin() + std::min(perLineCount, count));
  const double rewrite = RunPerLine(perLine, prefix);
  const ChildRun small = RunFallowby(quarter);

  const double fallowbyRate = count / fallowby.seconds;
  const double memoryRate = count / memory;
  const double rewriteRate = static_cast<double>(prefix.size()) / rewrite;
  std::printf("%-52s %9.2f s %10.0f lines/s\n", "Fallowby merge (checkpoints, screen, every check)", fallowby.seconds,
              fallowbyRate);
  std::printf("%-52s %9.2f s %10.0f lines/s\n", "minimal in-memory loop (one write per file)", memory, memoryRate);
  std::printf("%-52s %9.2f s %10.0f lines/s  (first %zu lines; all %d: about %.0f s)\n",
              "per-line loop (read, file, atomic rewrite)", rewrite, rewriteRate, prefix.size(), count,
              count / rewriteRate);
  std::printf("Fallowby: %.1f times the per-line loop (goal 15), %.2f of the in-memory loop (goal 0.5)\n",
              fallowbyRate / rewriteRate, fallowbyRate / memoryRate);
  std::printf("peak memory of Fallowby's run: %ld KB for %d lines, %ld KB for %d lines\n", small.peakKb, count / 4,
              fallowby.peakKb, count);
  const bool same = SameDatabase(root / "fallowby", inMemory);
  std::printf("databases after Fallowby and the in-memory loop: %s\n", same ? "identical" : "DIFFERENT");
  fs::current_path(base);
  fs::remove_all(root);
  return same ? 0 : 1;
}
