// Merge throughput: Fallowby merging incoming lines into a MASTER/LARGE
// database of 260 full WP files, beside a minimal loop that does only the same
// per-line file reads and atomic rewrites. Usage: bench_merge [lines] [directory]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/wp_record.h"
#include "merge/fallowby.h"
#include "platform/files.h"
#include "platform/scripted_console.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFullSize = 31900;  // files are filled to just under the capacity of 32000 bytes
const char* const kGroupCharacters[10] = {"0123456789", "AB", "CDE", "FGH", "IJK", "LMN", "OPQ", "RST", "UVW", "XYZ"};

// The nth callsign of the WP file of group `group` and last letter `last`.
std::string Callsign(int group, char last, int n) {
  const std::string seconds = kGroupCharacters[group];
  std::string cs = "Q";
  cs += static_cast<char>('0' + n % 10);
  cs += static_cast<char>('A' + (n / 10) % 26);
  cs += static_cast<char>('A' + (n / 260) % 26);
  cs += seconds[static_cast<size_t>(n / 6760) % seconds.size()];
  cs += last;
  return cs;
}

std::string Record(const std::string& callsign, const std::string& date) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~" + date + " E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// 260 WP files filled to just under the capacity; returns the records per file.
int BuildDatabase(const fs::path& dir) {
  fs::create_directories(dir / "WP");
  WriteFile(dir / "KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = L\r\nWP_FILE_SIZE = 32000\r\n");
  const size_t perFile = kFullSize / Record("Q0AAAA", "900101").size();
  for (int group = 0; group < 10; ++group) {
    for (char last = 'A'; last <= 'Z'; ++last) {
      std::string text;
      for (size_t n = 0; n < perFile; ++n) text += Record(Callsign(group, last, static_cast<int>(n)), "900101");
      WriteFile(dir / "WP" / (std::to_string(group) + last + ".WP"), text);
    }
  }
  return static_cast<int>(perFile);
}

// Incoming lines in the order they are merged: each a newer entry of a stored callsign.
std::vector<std::string> IncomingLines(int count, int perFile) {
  std::vector<std::string> lines;
  uint64_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const int group = static_cast<int>((seed >> 33) % 10);
    const char last = static_cast<char>('A' + (seed >> 40) % 26);
    const int n = static_cast<int>((seed >> 20) % static_cast<uint64_t>(perFile));
    char date[16];
    std::snprintf(date, sizeof date, "%06d", (i + 1) % 1000000);  // rising: every line is newer than the last
    std::string record = Record(Callsign(group, last, n), date);
    lines.push_back(record.substr(0, record.size() - 2));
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

double RunFallowby(const fs::path& dir) {
  fs::current_path(dir);
  platform::ScriptedConsole console;
  console.Keys("N").Line("IN/").Keys(" Q");
  const auto start = std::chrono::steady_clock::now();
  merge::RunFallowby(console);
  return Seconds(start);
}

// Per line: read the target file whole, replace the callsign's line, rewrite it atomically.
double RunMinimal(const fs::path& dir, const std::vector<std::string>& lines) {
  fs::current_path(dir);
  common::Settings settings;
  settings.databaseDir = "WP/";
  settings.fileType = "L";
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& line : lines) {
    const std::string key = line.substr(0, line.find(' ') + 1);
    const auto target = common::WpFileName(key.substr(2, key.size() - 3), settings);
    const std::string text = platform::files::ReadAll(*target);
    const size_t at = text.find(key);
    const size_t end = text.find('\n', at);
    platform::files::ReplaceAll(*target, text.substr(0, at) + line + "\r\n" + text.substr(end + 1));
  }
  return Seconds(start);
}

bool SameDatabase(const fs::path& a, const fs::path& b) {
  for (const auto& e : fs::directory_iterator(a / "WP")) {
    std::ifstream x(e.path(), std::ios::binary), y(b / "WP" / e.path().filename(), std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(x), {}) != std::string(std::istreambuf_iterator<char>(y), {}))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string tmpl = (base / "bench-merge-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("bench_merge: cannot make a directory");
    return 1;
  }
  const fs::path root = tmpl;
  const fs::path merged = root / "fallowby";
  const fs::path minimal = root / "minimal";
  const int perFile = BuildDatabase(merged);
  BuildDatabase(minimal);
  const auto lines = IncomingLines(count, perFile);
  WriteInput(merged, lines);

  std::printf("bench_merge: %d incoming lines, each newer than its stored entry, into 260 WP files of %d entries\n",
              count, perFile);
  std::printf("(about %zu bytes each, MASTER/LARGE) in %s\n", perFile * Record("Q0AAAA", "900101").size(),
              root.c_str());
  const double fallowby = RunFallowby(merged);
  const double bare = RunMinimal(minimal, lines);
  std::printf("%-44s %9.2f s %10.0f lines/s\n", "Fallowby merge", fallowby, count / fallowby);
  std::printf("%-44s %9.2f s %10.0f lines/s\n", "minimal loop: same file reads and rewrites", bare, count / bare);
  std::printf("Fallowby takes %.2f times the time of the minimal loop\n", fallowby / bare);
  const bool same = SameDatabase(merged, minimal);
  std::printf("databases after both runs: %s\n", same ? "identical" : "DIFFERENT");
  fs::current_path(base);
  fs::remove_all(root);
  return same ? 0 : 1;
}
