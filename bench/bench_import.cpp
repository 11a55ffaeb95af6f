// The import of 1.5 million US licence records (EN, HD and AM of invented
// stations, as long as real ones) into a callbook file with its index: from
// the unpacked files and from a .zip archive. The files are generated once.
// Each import runs in a child process, so that its peak memory is its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "callbook/callbook.h"
#include "korndale-callbook/licence_import.h"
#include "korndale-callbook/licence_input.h"

namespace {

constexpr int kRecords = 1'500'000;

std::string Callsign(char prefix, int n) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string call(6, prefix);
  for (int i = 5; i >= 1; --i, n /= 36) call[i] = kDigits[n % 36];
  return call;
}

// Every seventh licence has expired; every tenth station held another callsign before.
struct LicenceFiles {
  LicenceFiles() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-import-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::filesystem::create_directory(dir + "/uls");
    std::FILE* en = std::fopen((dir + "/uls/EN.dat").c_str(), "w");
    std::FILE* hd = std::fopen((dir + "/uls/HD.dat").c_str(), "w");
    std::FILE* am = std::fopen((dir + "/uls/AM.dat").c_str(), "w");
    if (!en || !hd || !am) std::abort();
    const std::string kHdRest(50, '|');  // fields 10 to 59, empty
    for (int i = 0; i < kRecords; ++i) {
      const int id = 1000000 + i * 3;
      const std::string call = Callsign('W', i);
      std::fprintf(en,
                   "EN|%d|%010d||%s|L|L%08d|QUIMBY, NAME%d Q|NAME%d|Q|QUIMBY|||||%d QUARRY STREET|CITY %d|ST|%05d%04d|"
                   "||||%010d|I||||||\r\n",
                   id, id, call.c_str(), id, i % 977, i % 977, i % 9000, i % 5000, i % 100000, i % 10000, id);
      std::fprintf(hd, "HD|%d|%010d||%s|%s|HA|01/02/2015|01/02/2025%s\r\n", id, id, call.c_str(),
                   i % 7 == 3 ? "E" : "A", kHdRest.c_str());
      std::fprintf(am, "AM|%d|%010d||%s|E|D|6||||||||%s|||\r\n", id, id, call.c_str(),
                   i % 10 == 0 ? Callsign('K', i).c_str() : "");
    }
    std::fclose(en);
    std::fclose(hd);
    std::fclose(am);

    zipPath = dir + "/l_amat.zip";
    int error = 0;
    zip_t* zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) std::abort();
    for (const char* name : {"EN.dat", "HD.dat", "AM.dat"}) {
      zip_source_t* source = zip_source_file(zip, (dir + "/uls/" + name).c_str(), 0, -1);
      const zip_int64_t index = source ? zip_file_add(zip, name, source, 0) : -1;
      if (index < 0) std::abort();
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(zip) != 0) std::abort();
  }
  ~LicenceFiles() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::string zipPath;
};

LicenceFiles& Files() {
  static LicenceFiles files;
  return files;
}

// What `korndale-callbook import --fcc PATH -o FILE` does, in a child
// process; the child's peak resident memory in bytes, or -1 when it failed.
double ImportInChild(const std::string& path, const std::string& out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      callbook_tool::ImportCounts counts;
      {
        callbook_tool::CallbookBuilder builder;
        callbook_tool::LicenceInput input(path);
        builder.AddFcc(input);
        callbook_tool::WriteCallbook(out, builder.Finish(counts));
      }
      std::string problem;
      if (!callbook::FileCallbook::Open(out, 0x99, problem)) ::_exit(1);
      ::_exit(counts.us > 0 ? 0 : 1);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) * 1024;  // Linux gives kilobytes
}

void ImportFrom(benchmark::State& state, const std::string& path) {
  const std::string out = Files().dir + "/CALLBOOK.TXT";
  double peak = 0;
  for (auto _ : state) {
    peak = ImportInChild(path, out);
    if (peak < 0) state.SkipWithError("the import failed");
  }
  state.counters["records"] = kRecords;
  state.counters["entries"] = static_cast<double>(callbook_tool::CountCallbookEntries(out));
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["records_per_s"] = benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ImportUnpacked(benchmark::State& state) { ImportFrom(state, Files().dir + "/uls"); }
void BM_ImportZip(benchmark::State& state) { ImportFrom(state, Files().zipPath); }

BENCHMARK(BM_ImportUnpacked)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImportZip)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
