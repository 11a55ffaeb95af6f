// What the benchmarks share: the writing of their MASTER/LARGE databases, the
// plain POSIX reads and writes of the minimal programs, a timer, a program run
// as a whole process, the range of a figure over rounds, and the scratch
// directory of a run.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_callsigns.h"

namespace bench {

// The configuration of every benchmark database: MASTER/LARGE files in WP/.
inline const char* const kLargeConfiguration = "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = L\r\nWP_FILE_SIZE = 32000\r\n";

// Writes KORNDALE.CFG and the 260 WP files into dir (made if missing), the text
// of each being fileText(group, last).
template <typename FileText>
void WriteLargeDatabase(const std::filesystem::path& dir, FileText fileText) {
  std::filesystem::create_directories(dir / "WP");
  std::ofstream(dir / "KORNDALE.CFG", std::ios::binary) << kLargeConfiguration;
  for (int group = 0; group < 10; ++group) {
    for (char last = 'A'; last <= 'Z'; ++last)
      std::ofstream(dir / "WP" / (std::to_string(group) + last + ".WP"), std::ios::binary) << fileText(group, last);
  }
}

// The records record(callsign, n) of the WP file's callsigns n = 0, 1 ... as
// many as stay within `size` bytes; `count` grows by their number.
template <typename RecordOf>
std::string FullFile(int group, char last, size_t size, RecordOf record, int64_t& count) {
  std::string text;
  for (int n = 0; text.size() + record(Callsign(group, last, n), n).size() <= size; ++n, ++count)
    text += record(Callsign(group, last, n), n);
  return text;
}

// The whole file by plain read(2) calls; empty if it cannot be opened.
inline std::string ReadWhole(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// All of text by plain write(2) calls; a failed write aborts the benchmark.
inline void WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) std::abort();
    at += static_cast<size_t>(n);
  }
}

// The file replaced by a temporary file beside it (path + ".tmp"): written,
// flushed, closed, renamed over it.
inline void ReplaceByRename(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  WriteAll(fd, text);
  ::fsync(fd);
  ::close(fd);
  ::rename(temp.c_str(), path.c_str());
}

// The directory's entries flushed to disk.
inline void FlushDirectory(const std::string& path) {
  const int d = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One run of a program as a whole process.
struct ChildRun {
  double seconds = 0;  // from start to end
  long peakKb = 0;     // its peak resident size
  int status = -1;     // its exit status; -1 when a signal ended it
};

// A program (found on PATH when its name has no "/") started in `dir`, its
// standard output thrown away.
inline ChildRun RunChild(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ChildRun run;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = Seconds(start);
  run.peakKb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The lowest, the highest and the median of a figure over the rounds.
struct Range {
  double low = 1e18, high = 0;
  std::vector<double> values;
  void Add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
    values.push_back(v);
  }
  double Median() const {
    if (values.empty()) return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

// A new directory under base named after the benchmark ("bench_merge" makes
// bench-merge-XXXXXX); if it cannot be made, the reason on standard error and nothing.
inline std::optional<std::filesystem::path> MakeScratchDirectory(const std::filesystem::path& base,
                                                                 const std::string& program) {
  std::string name = program;
  std::replace(name.begin(), name.end(), '_', '-');
  std::string tmpl = (base / (name + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror((program + ": cannot make a directory").c_str());
    return std::nullopt;
  }
  return std::filesystem::path(tmpl);
}

}  // namespace bench
