// `korndale --search --name X` over a full MASTER/LARGE database (260 files
// near 32,000 bytes, names from a fixed list of 400, so that one name is a
// few hundred entries) beside `grep -i X` over the same 260 files: both the
// real programs, each in a process of its own started in the database
// directory, standard output to /dev/null, in rounds, which runs first
// alternating. Usage: bench_search [rounds] [korndale] [directory]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using bench::Seconds;

constexpr size_t kFullSize = 31900;
constexpr const char* kSearched = "torhold";  // the name asked for, in another case than stored

// The 400 names: each first part with each second part.
const char* const kFirstParts[20] = {"Al",  "Bea", "Cor", "Dag", "Ed",  "Fen", "Gis", "Hal", "Ing", "Jor",
                                     "Kel", "Lud", "Mar", "Nor", "Osk", "Per", "Ros", "Sig", "Tor", "Ulf"};
const char* const kSecondParts[20] = {"bert",  "dis",  "fried", "grim", "hild", "kar",  "lind",  "mund", "nor",  "rik",
                                      "sten",  "trud", "vald",  "win",  "ard",  "bald", "ger",   "hold", "helm", "mar"};
const char* const kTowns[8] = {"New York", "Buffalo", "Albany", "Rochester", "Syracuse", "Yonkers", "Utica", "Troy"};
const char* const kHomes[4] = {"Q9BBS.#NY.USA.NA", "Q8BBS.#NY.USA", "Q7BBS", "Q6BBS.#LI.NY"};

std::string NameOf(int group, char last, int n) {
  const unsigned k = static_cast<unsigned>(n) * 7919u + static_cast<unsigned>(group) * 131u + static_cast<unsigned>(last);
  return std::string(kFirstParts[k % 20]) + kSecondParts[(k / 20) % 20];
}

int64_t BuildDatabase(const fs::path& dir) {
  int64_t entries = 0;
  bench::WriteLargeDatabase(dir, [&](int group, char last) {
    const auto record = [&](const std::string& callsign, int n) {
      return "C~" + callsign + " Q~" + kHomes[n % 4] + " O~" + (n % 3 ? "240517" : "990101") + " E~251231 N~" +
             NameOf(group, last, n) + " Z~" + std::to_string(10000 + n * 37 % 4000) + " L~" + kTowns[n % 8] + " \r\n";
    };
    return bench::FullFile(group, last, kFullSize, record, entries);
  });
  return entries;
}

// A program's time in seconds, as a whole process started in `dir`; `status` gets its exit status.
double TimeChild(const fs::path& dir, const std::vector<std::string>& args, int& status) {
  const bench::ChildRun run = bench::RunChild(dir, args);
  status = run.status;
  return run.seconds;
}

// The lines a program prints, counted through a pipe.
long LinesPrinted(const fs::path& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.string() + "' &&";
  for (const std::string& arg : args) command += " '" + arg + "'";
  std::FILE* pipe = ::popen((command + " | wc -l").c_str(), "r");
  long lines = -1;
  if (pipe && std::fscanf(pipe, "%ld", &lines) != 1) lines = -1;
  if (pipe) ::pclose(pipe);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string korndale = argc > 2 ? std::string(argv[2]) : (self.parent_path() / "korndale").string();
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  if (!fs::exists(korndale)) {
    std::fprintf(stderr, "bench_search: no program %s\n", korndale.c_str());
    return 1;
  }
  const auto scratch = bench::MakeScratchDirectory(base, "bench_search");
  if (!scratch) return 1;
  const fs::path dir = *scratch;
  const int64_t entries = BuildDatabase(dir);

  const std::vector<std::string> search = {korndale, "--search", "--name", kSearched};
  std::vector<std::string> grep = {"grep", "-i", kSearched};
  for (const auto& e : fs::directory_iterator(dir / "WP")) grep.push_back("WP/" + e.path().filename().string());
  std::sort(grep.begin() + 3, grep.end());

  // Once each before the rounds, so that both find the files in the page cache.
  int status = 0;
  TimeChild(dir, search, status);
  TimeChild(dir, grep, status);
  bench::Range searchTime, grepTime, ratio;
  for (int round = 0; round < rounds; ++round) {
    int searchStatus = 0, grepStatus = 0;
    double s, g;
    if (round % 2 == 0) {
      s = TimeChild(dir, search, searchStatus);
      g = TimeChild(dir, grep, grepStatus);
    } else {
      g = TimeChild(dir, grep, grepStatus);
      s = TimeChild(dir, search, searchStatus);
    }
    if (searchStatus != 0 || grepStatus != 0) {
      std::fprintf(stderr, "bench_search: korndale ended with %d, grep with %d\n", searchStatus, grepStatus);
      return 1;
    }
    searchTime.Add(s * 1000);
    grepTime.Add(g * 1000);
    ratio.Add(s / g);
  }

  std::printf("bench_search: korndale --search --name %s beside grep -i %s, over %lld entries in 260 WP files near"
              " %zu bytes (MASTER/LARGE); %d rounds\n",
              kSearched, kSearched, static_cast<long long>(entries), kFullSize, rounds);
  std::printf("  korndale --search: %ld entries printed, %.2f ms at least, median %.2f ms\n",
              LinesPrinted(dir, search), searchTime.low, searchTime.Median());
  std::printf("  grep -i:           %ld lines printed,   %.2f ms at least, median %.2f ms\n", LinesPrinted(dir, grep),
              grepTime.low, grepTime.Median());
  std::printf("  korndale / grep:   %.2f (minimum against minimum), median %.2f, round by round %.2f to %.2f"
              " (goal: within 2)\n",
              searchTime.low / grepTime.low, searchTime.Median() / grepTime.Median(), ratio.low, ratio.high);
  fs::remove_all(dir);
  return 0;
}
