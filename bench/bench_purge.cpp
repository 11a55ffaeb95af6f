// The unattended date purge over a full MASTER/LARGE database (260 files near
// 32,000 bytes, every other entry older than the purge date), its dry run, and
// beside them a minimal program: each file read once, its purged lines appended
// to KORNDALE.REJ (flushed), the file written once atomically. The purge and the
// minimal program must leave the same bytes. Then, with a date that removes
// nothing (an interactive purge pauses a second after each removal), the
// interactive date purge of the service menu from its confirmation to its
// summary, drawn into the screen model, beside `--purge-before` with that date.
// Usage: bench_purge [rounds] [directory]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "korndale/korndale.h"
#include "platform/headless_console.h"
#include "wp/hier_lookup.h"
#include "wp/settings.h"

namespace {

namespace fs = std::filesystem;
using bench::ReadWhole;
using bench::Seconds;
using bench::WriteAll;

constexpr size_t kFullSize = 31900;
constexpr const char* kPurgeDate = "950101";

std::string Record(const std::string& callsign, int n) {
  return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~" + (n % 2 ? "990101" : "900101") +
         " E~951231 N~BENCH Z~12345 L~SOME TOWN \r\n";
}

int64_t BuildDatabase(const fs::path& dir) {
  fs::remove_all(dir);
  int64_t lines = 0;
  bench::WriteLargeDatabase(dir, [&](int group, char last) {
    return bench::FullFile(group, last, kFullSize, Record, lines);
  });
  return lines;
}

// The date after "O~" as a number with a four-digit year (81 to 99: 19xx).
long DateOf(const char* line, size_t length) {
  const char* tag = static_cast<const char*>(memmem(line, length, "O~", 2));
  if (!tag || tag + 8 > line + length) return 0;
  long value = 0;
  for (int i = 2; i < 8; ++i) value = value * 10 + (tag[i] - '0');
  return value + (value / 10000 >= 81 ? 19000000 : 20000000);
}

// The minimal program: a plain loop over the files in the purge's order (last
// letter, then group digit), each read once, its lines split at CR LF, the old
// ones appended to the reject file (flushed), the file written once (temporary
// file, flush, rename), the directory flushed at the end. Returns the lines purged.
int64_t MinimalPurge(const fs::path& dir, bool dryRun) {
  const long before = DateOf("O~950101", 8);
  const std::string rejectPath = (dir / "KORNDALE.REJ").string();
  int64_t purged = 0;
  std::string kept;
  std::string rejected;
  for (char last = 'A'; last <= 'Z'; ++last) {
    for (char group = '0'; group <= '9'; ++group) {
      const std::string path = (dir / "WP" / std::string{group, last, '.', 'W', 'P'}).string();
      const std::string text = ReadWhole(path);
      kept.clear();
      rejected.clear();
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const size_t next = std::min(end + 2, text.size());
        if (DateOf(text.data() + at, end - at) < before) {
          rejected.append(text, at, end - at).append("\r\r\n");
          ++purged;
        } else {
          kept.append(text, at, next - at);
        }
        at = next;
      }
      if (rejected.empty() || dryRun) continue;
      const int rej = ::open(rejectPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
      WriteAll(rej, rejected);
      ::fsync(rej);
      ::close(rej);
      bench::ReplaceByRename(path, kept);
    }
  }
  if (!dryRun) bench::FlushDirectory(dir / "WP");
  return purged;
}

// Korndale's unattended purge, as `korndale --purge-before` runs it.
int64_t KorndalePurge(const fs::path& dir, bool dryRun) {
  fs::current_path(dir);
  platform::HeadlessConsole console;
  editor::PurgeCounts counts;
  if (editor::RunScheduledPurge(console, kPurgeDate, dryRun, 0, counts) != editor::PurgeOutcome::Done)
    std::abort();
  return counts.purgedAsOld + counts.badLines;
}

// A console without a terminal that types the given keys, then none.
class TypingConsole : public platform::HeadlessConsole {
 public:
  explicit TypingConsole(std::string keys) : keys_(std::move(keys)) {}
  int ReadKey() override {
    if (next_ == keys_.size()) return platform::HeadlessConsole::ReadKey();
    return static_cast<unsigned char>(keys_[next_++]);
  }

 private:
  std::string keys_;
  size_t next_ = 0;
};

// The service menu's date purge: its dialog answered with `date` and "Y", then
// the run, timed from the confirmation to the summary. Returns the seconds.
double InteractivePurge(const fs::path& dir, const std::string& date) {
  fs::current_path(dir);
  TypingConsole console(date + "\rY");
  editor::Korndale k(console);
  common::ReadConfiguration(k.settings, k.lastFileName);
  k.settings.fileSizeLimit = common::FileSizeLimitDefault(k.settings.fileSizeLimit);
  common::SetLookupFile(k.hier, k.settings.lookupFile);
  if (editor::DatePurgeDialog(k).state != editor::State::BulkScan) std::abort();
  const auto start = std::chrono::steady_clock::now();
  editor::BulkScan(k);
  return Seconds(start);
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  if (ReadWhole(a / "KORNDALE.REJ") != ReadWhole(b / "KORNDALE.REJ")) return false;
  for (const auto& e : fs::directory_iterator(a / "WP")) {
    const std::string name = e.path().filename().string();
    if (ReadWhole(e.path()) != ReadWhole(b / "WP" / name)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const auto scratch = bench::MakeScratchDirectory(base, "bench_purge");
  if (!scratch) return 1;
  const fs::path root = *scratch;
  const fs::path ours = root / "korndale";
  const fs::path minimal = root / "minimal";
  const fs::path dry = root / "dry";
  const int64_t lines = BuildDatabase(dry);

  // Rounds of the three runs in turn, each on a fresh database; ranges over
  // the rounds, and each ratio taken within its round.
  bench::Range purgeTime, minimalTime, dryTime, purgeRatio, dryRatio;
  int64_t purged = 0, minimalPurged = 0, dryPurged = 0;
  bool same = true;
  for (int round = 0; round < rounds; ++round) {
    BuildDatabase(ours);
    BuildDatabase(minimal);
    auto start = std::chrono::steady_clock::now();
    minimalPurged = MinimalPurge(minimal, false);
    const double m = Seconds(start);
    start = std::chrono::steady_clock::now();
    purged = KorndalePurge(ours, false);
    const double p = Seconds(start);
    start = std::chrono::steady_clock::now();
    dryPurged = KorndalePurge(dry, true);
    const double d = Seconds(start);
    minimalTime.Add(m);
    purgeTime.Add(p);
    dryTime.Add(d);
    purgeRatio.Add(p / m);
    dryRatio.Add(d / m);
    same = same && SameBytes(ours, minimal) && purged == minimalPurged && dryPurged == purged;
  }
  std::printf("bench_purge: korndale --purge-before %s over %lld entries in 260 WP files near %zu bytes; %d rounds\n",
              kPurgeDate, static_cast<long long>(lines), kFullSize, rounds);
  std::printf("  minimal program:  %.3f to %.3f s (%lld purged)\n", minimalTime.low, minimalTime.high,
              static_cast<long long>(minimalPurged));
  std::printf("  purge:            %.3f to %.3f s (%lld purged), %.2f to %.2f times the minimal program, median %.2f"
              " (goal: within 1.5)\n",
              purgeTime.low, purgeTime.high, static_cast<long long>(purged), purgeRatio.low, purgeRatio.high,
              purgeRatio.Median());
  std::printf("  dry run:          %.3f to %.3f s (%lld would go), %.2f to %.2f times the minimal program\n",
              dryTime.low, dryTime.high, static_cast<long long>(dryPurged), dryRatio.low, dryRatio.high);
  std::printf("  purge and minimal program leave %s\n", same ? "the same bytes" : "DIFFERENT bytes");

  // The interactive purge and the unattended one with a date before every entry, in turn on one database.
  constexpr const char* kKeepAllDate = "810101";
  bench::Range interactiveTime, unattendedTime, interactiveRatio;
  BuildDatabase(ours);
  for (int round = 0; round < rounds; ++round) {
    const double i = InteractivePurge(ours, kKeepAllDate);
    auto start = std::chrono::steady_clock::now();
    fs::current_path(ours);
    platform::HeadlessConsole console;
    editor::PurgeCounts counts;
    if (editor::RunScheduledPurge(console, kKeepAllDate, false, 0, counts) != editor::PurgeOutcome::Done ||
        counts.purgedAsOld + counts.badLines != 0)
      std::abort();
    const double u = Seconds(start);
    interactiveTime.Add(i);
    unattendedTime.Add(u);
    interactiveRatio.Add(i / u);
  }
  std::printf("  with %s (nothing removed): --purge-before %.3f to %.3f s, the interactive date purge %.3f to %.3f s,\n",
              kKeepAllDate, unattendedTime.low, unattendedTime.high, interactiveTime.low, interactiveTime.high);
  std::printf("  %.2f to %.2f times --purge-before (goal: within 1.5 in every round)\n", interactiveRatio.low,
              interactiveRatio.high);
  fs::current_path(base);
  fs::remove_all(root);
  return same ? 0 : 1;
}
