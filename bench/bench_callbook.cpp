// Callbook latency with two million entries: the lookup, newer-callsign and
// older-callsign requests as Korndale makes them, and the start-up open with
// and without a current index (time and peak memory, measured in a child),
// the check beside `wc -l` of the same file in rounds.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "callbook/callbook.h"
#include "korndale/callbook_client.h"

namespace {

// Times requests to one shared generated callbook and the opening of its file. The first TheBook()
// call writes the file into a temporary directory and opens it; the static object's destructor
// removes both at exit. The request benchmarks turn a fixed series of entry numbers into
// callsigns, build requests with the editor's helpers and pass them to Interrupt2F with a
// blank-filled answer buffer. The index check instead deletes the index and has a forked child
// open the file and send its figures back through a pipe.
constexpr int kEntries = 2'000'000;
// The high byte equals the 0x99 given to FileCallbook::Open.
constexpr uint16_t kRequestAx = 0x9901;

// Callsigns in sorted order: a prefix and n in five base-36 digits (0-9, A-Z).
std::string Callsign(char prefix, int n) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string call(6, prefix);
  // Digits fill from the right, so 37 with W gives W00011. Five digits hold numbers below
  // 60,466,176, well above the largest used here, 3,999,999.
  for (int i = 5; i >= 1; --i, n /= 36) call[i] = kDigits[n % 36];
  return call;
}

// Entry i holds the callsign W + 2i (odd numbers are missing); every fourth
// has a former callsign K + i.
struct Book {
  Book() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-callbook-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    path = dir + "/CALLBOOK.TXT";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) std::abort();
    std::fputs("# callsign | first name | city | state | zip code | former callsign\n", f);
    for (int i = 0; i < kEntries; ++i) {
      const std::string former = i % 4 == 0 ? Callsign('K', i) : "";
      // Ascending i keeps the file sorted by callsign. Entry 4 becomes W00008|Name4|City
      // 4|ST|00004|K00004.
      std::fprintf(f, "%s|Name%d|City %d|ST|%05d|%s\n", Callsign('W', 2 * i).c_str(), i % 1000, i % 5000,
                   i % 100000, former.c_str());
    }
    std::fclose(f);
    std::string problem;
    book = callbook::FileCallbook::Open(path, 0x99, problem);
    if (!book) {
      std::fprintf(stderr, "bench_callbook: %s\n", problem.c_str());
      std::abort();
    }
  }
  ~Book() {
    // Members are destroyed only after this body, so without the reset the book would still be
    // open while its directory is removed.
    book.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::string path;
  std::unique_ptr<callbook::FileCallbook> book;
};

// The benchmarks call this before their timed loops, which keeps the building of the book out of
// the figures.
Book& TheBook() {
  static Book book;
  return book;
}

std::vector<int> RandomNumbers() {
  // The fixed seed gives each benchmark the same series of entries.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, kEntries - 1);
  std::vector<int> numbers(4096);
  for (auto& n : numbers) n = pick(random);
  return numbers;
}

void BM_Lookup(benchmark::State& state) {
  auto& book = *TheBook().book;
  const auto numbers = RandomNumbers();
  size_t i = 0;
  for (auto _ : state) {
    const auto request = editor::LookupRequest(Callsign('W', 2 * numbers[i++ % numbers.size()]));
    std::vector<uint8_t> answer(editor::kLookupAnswerSize, ' ');
    book.Interrupt2F(kRequestAx, request, answer);
    benchmark::DoNotOptimize(answer.data());
  }
}

void BM_LookupMissing(benchmark::State& state) {
  auto& book = *TheBook().book;
  const auto numbers = RandomNumbers();
  size_t i = 0;
  for (auto _ : state) {
    // Adding one gives a missing callsign: entry 5 is W0000A, so W0000B is asked for.
    const auto request = editor::LookupRequest(Callsign('W', 2 * numbers[i++ % numbers.size()] + 1));
    std::vector<uint8_t> answer(editor::kLookupAnswerSize, ' ');
    book.Interrupt2F(kRequestAx, request, answer);
    benchmark::DoNotOptimize(answer.data());
  }
}

void BM_NewerCall(benchmark::State& state) {
  auto& book = *TheBook().book;
  const auto numbers = RandomNumbers();
  size_t i = 0;
  for (auto _ : state) {
    // Rounding down to a multiple of four picks an entry with a former callsign: 7 becomes 4,
    // hence K00004.
    const auto request = editor::NewCallRequest(Callsign('K', numbers[i++ % numbers.size()] / 4 * 4));
    std::vector<uint8_t> answer(editor::kChangeAnswerSize, ' ');
    book.Interrupt2F(kRequestAx, request, answer);
    if (answer[0] != 0) state.SkipWithError("a newer callsign was not found");
  }
}

void BM_OlderCall(benchmark::State& state) {
  auto& book = *TheBook().book;
  const auto numbers = RandomNumbers();
  size_t i = 0;
  for (auto _ : state) {
    // The reverse of BM_NewerCall: 7 becomes entry 4, whose present callsign is W00008.
    const auto request = editor::OldCallRequest(Callsign('W', 2 * (numbers[i++ % numbers.size()] / 4 * 4)));
    std::vector<uint8_t> answer(editor::kChangeAnswerSize, ' ');
    book.Interrupt2F(kRequestAx, request, answer);
    if (answer[0] != 0) state.SkipWithError("an older callsign was not found");
  }
}

// A start with the index already built beside the file.
void BM_OpenWithIndex(benchmark::State& state) {
  const std::string path = TheBook().path;
  for (auto _ : state) {
    std::string problem;
    auto book = callbook::FileCallbook::Open(path, 0x99, problem);
    benchmark::DoNotOptimize(book.get());
  }
}

// A number of kB from /proc/self/status ("VmRSS:", "VmHWM:").
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  // The key must start the line; stol skips the blanks before the number and stops at the unit.
  // Without a matching line the result is -1.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// Crosses the pipe as raw bytes, so it must stay trivially copyable.
struct CheckFigures {
  double seconds = 0;
  long peakKb = -1;  // resident memory the open added at its peak
  long indexBytes = 0;
};

// The first start after the file changed: the whole file checked and indexed,
// in a child process whose peak resident size is reset just before the open.
CheckFigures CheckInChild(const std::string& path) {
  std::filesystem::remove(path + ".idx");
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  // The child leaves through _exit, which runs no static destructors; a normal exit would run
  // ~Book and delete the directory the parent still uses.
  if (pid == 0) {
    ::close(fds[0]);
    CheckFigures f;
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);  // peak resident size := resident size now
      std::fclose(clear);
    }
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::string problem;
    auto book = callbook::FileCallbook::Open(path, 0x99, problem);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKb("VmHWM:");
    // The child starts with memory inherited from the parent, so that is subtracted: 50,000 kB
    // before and 80,000 kB at the peak give 30,000.
    if (book && before >= 0 && peak >= 0) f.peakKb = peak - before;
    if (!book) f.seconds = -1;
    (void)!::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  CheckFigures f;
  // The parent's write end is closed by now, so a child that dies before writing makes this read
  // return 0 instead of blocking.
  const bool got = ::read(fds[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  if (!got || f.seconds < 0) f.seconds = -1;
  std::error_code ec;
  // With the error code, a missing index gives -1 rather than an exception.
  f.indexBytes = static_cast<long>(std::filesystem::file_size(path + ".idx", ec));
  return f;
}

// `wc -l` of the file, the time from its start to its end: what reading the
// file through once costs, the check's yardstick.
double LineCountSeconds(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(127);
    ::execlp("wc", "wc", "-l", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In rounds: `wc -l` of the file, then the check; the ratio of the two is taken
// within each round, its range and median over the rounds.
void BM_CheckAndIndex(benchmark::State& state) {
  const std::string path = TheBook().path;
  CheckFigures last;
  bench::Range check, lineCount, ratio;
  for (auto _ : state) {
    const double wc = LineCountSeconds(path);
    last = CheckInChild(path);
    if (last.seconds < 0 || wc <= 0) {
      state.SkipWithError(wc <= 0 ? "wc -l failed" : "the check failed");
      break;
    }
    state.SetIterationTime(last.seconds);
    check.Add(last.seconds * 1000);
    lineCount.Add(wc * 1000);
    ratio.Add(last.seconds / wc);
  }
  state.counters["check_ms_low"] = check.low;
  state.counters["check_ms_high"] = check.high;
  state.counters["wc_l_ms_low"] = lineCount.low;
  state.counters["wc_l_ms_high"] = lineCount.high;
  state.counters["x_wc_l_low"] = ratio.low;
  state.counters["x_wc_l_high"] = ratio.high;
  state.counters["x_wc_l_median"] = ratio.Median();
  state.counters["peak_MB"] = static_cast<double>(last.peakKb) / 1024.0;
  state.counters["index_MB"] = static_cast<double>(last.indexBytes) / (1024.0 * 1024.0);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_Lookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewerCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OlderCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenWithIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckAndIndex)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
