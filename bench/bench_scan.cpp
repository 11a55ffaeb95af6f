// Bulk bad-line scan throughput: Korndale's scan over a full MASTER/LARGE
// database (260 files near 32,000 bytes, no bad line), beside a minimal loop
// that does only the same per-line re-read of the file and search for the
// record. Usage: bench_scan [directory]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "korndale/korndale.h"
#include "platform/headless_console.h"

namespace {

namespace fs = std::filesystem;
using bench::Seconds;

constexpr size_t kFullSize = 31900;

std::string Record(const std::string& callsign) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~900101 E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

int64_t BuildDatabase(const fs::path& dir) {
  int64_t lines = 0;
  const auto record = [](const std::string& callsign, int) { return Record(callsign); };
  bench::WriteLargeDatabase(dir, [&](int group, char last) {
    return bench::FullFile(group, last, kFullSize, record, lines);
  });
  return lines;
}

// The floor: for every line of every file, the whole file read again into a
// reused buffer and the record searched, as the scan's re-finding must.
int64_t MinimalLoop(const fs::path& dir) {
  int64_t found = 0;
  std::string buffer;
  for (char last = 'A'; last <= 'Z'; ++last) {
    for (int group = 0; group < 10; ++group) {
      const std::string path = (dir / "WP" / (std::to_string(group) + last + ".WP")).string();
      std::ifstream in(path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const std::string_view line(text.data() + at, end - at);
        const std::string key(line.substr(0, line.find(' ') + 1));
        const int fd = ::open(path.c_str(), O_RDONLY);
        buffer.resize(32768);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        found += buffer.find(key) != std::string::npos;
        at = end + 2;
      }
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench-scan-" + std::to_string(::getpid()));
  const int64_t lines = BuildDatabase(dir);
  fs::current_path(dir);

  // Rounds of the floor and the scan in turn; the best of each counts, so that
  // a busy machine slows neither side alone.
  constexpr int kRounds = 5;
  double floorSeconds = 1e9, scanSeconds = 1e9;
  int64_t found = 0, ok = 0;
  platform::HeadlessConsole console;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    found = MinimalLoop(dir);
    floorSeconds = std::min(floorSeconds, Seconds(start));

    editor::Korndale k(console);
    std::string lastFile;
    common::ReadConfiguration(k.settings, lastFile);
    k.scan.scanMode = editor::ScanMode::BadLines;
    start = std::chrono::steady_clock::now();
    editor::BulkScan(k);
    scanSeconds = std::min(scanSeconds, Seconds(start));
    ok = k.listingTotal;
  }

  std::printf("bulk scan of %lld lines in 260 files (%lld found by the floor loop), best of %d rounds\n", static_cast<long long>(lines),
              static_cast<long long>(found), kRounds);
  std::printf("  scan:              %9.0f lines/s (%.2f s), %lld Ok\n", lines / scanSeconds, scanSeconds,
              static_cast<long long>(ok));
  std::printf("  per-line re-read:  %9.0f lines/s (%.2f s)\n", lines / floorSeconds, floorSeconds);
  std::printf("  ratio scan/floor:  %9.2f (goal: at least 0.9)\n", floorSeconds / scanSeconds);
  fs::current_path(fs::temp_directory_path());
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
