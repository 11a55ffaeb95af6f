// A bulk run writes each WP file once, when it leaves it: its removed lines go
// to KORNDALE.REJ (flushed) before the file is replaced, the lock is held for
// the run and let go while a key is awaited, and a run killed at any point of a
// file's write loses no line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "korndale/bulk_scan.h"
#include "korndale/korndale.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "platform/headless_console.h"
#include "platform/run_error.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"
#include "wp/lines.h"

namespace {

const std::string kOld1 = "C~K1CAA Q~K1BBS.#NY.USA.NA O~900101 N~ANN Z~12345 L~TOWN \r\n";
const std::string kOld2 = "C~K1CBA Q~K1BBS.#NY.USA.NA O~900102 N~BOB Z~12345 L~TOWN \r\n";
const std::string kOld3 = "C~K1CCA Q~K1BBS.#NY.USA.NA O~900103 N~CID Z~12345 L~TOWN \r\n";
const std::string kNew1 = "C~K1DAA Q~K2BBS.#NY.USA.NA O~990101 N~DAN Z~12345 L~TOWN \r\n";
const std::string kNew2 = "C~K1DBA Q~K2BBS.#NY.USA.NA O~990102 N~EVE Z~12345 L~TOWN \r\n";

struct Korndale {
  explicit Korndale(platform::Console& c) : k(c) {
    k.settings.databaseDir = "";
    k.settings.fileType = "S";
    k.settings.fileSizeLimit = 32000;
    k.scan.noFillAsk = true;
  }
  editor::Korndale k;
};

// How many renames a run makes, told by a fault seam armed at the nth one:
// a run that renames fewer times never reaches it.
struct RunCase {
  const char* name;
  editor::ScanMode mode;
  std::string file;      // 0A.WP before the run
  std::string expected;  // 0A.WP after it
};

TEST(BulkWrite, EachFileIsReplacedOnceWhateverTheRunChanges) {
  const std::string unrepaired = "C~K1CEA Q~K1BBS O~990101 \r\n";  // no address, no lookup file: rejected
  const RunCase cases[] = {
      {"date purge of three lines", editor::ScanMode::DatePurge, kOld1 + kNew1 + kOld2 + kOld3 + kNew2, kNew1 + kNew2},
      {"filter deleting three lines", editor::ScanMode::Filter, kOld1 + kNew1 + kOld2 + kOld3 + kNew2, kNew1 + kNew2},
      {"home change of two lines", editor::ScanMode::HomeChange, kNew1 + kOld1 + kNew2 + kOld2,
       kNew1 + "C~K1CAA Q~K9BBS.#NY.USA.NA O~900101 N~ANN Z~12345 L~TOWN \r\n" + kNew2 +
           "C~K1CBA Q~K9BBS.#NY.USA.NA O~900102 N~BOB Z~12345 L~TOWN \r\n"},
      {"bad-line scan rejecting two lines", editor::ScanMode::BadLines, unrepaired + kNew1 + unrepaired + kNew2,
       kNew1 + kNew2},
  };
  for (const RunCase& c : cases) {
    testsupport::TempDir dir;
    dir.Write("0A.WP", c.file);
    platform::ScriptedConsole con;
    Korndale run(con);
    auto& k = run.k;
    k.scan.scanMode = c.mode;
    k.scan.purgeDate = "950101";
    k.scan.selections[0] = "N~ANN";
    k.scan.selections[1] = "N~BOB";
    k.scan.selections[2] = "N~CID";
    k.scan.oldHome = "K1BBS";
    k.scan.newHome = "K9BBS.#NY.USA.NA";
    {
      // A second rename of the file would fail with a full disk.
      platform::files::FaultGuard second(platform::files::FaultOp::Rename, 2, platform::kDiskFull);
      EXPECT_NO_THROW(editor::BulkScan(k)) << c.name;
    }
    EXPECT_EQ(dir.Read("0A.WP"), c.expected) << c.name;
    const bool removes = c.mode != editor::ScanMode::HomeChange;
    EXPECT_EQ(dir.Has("KORNDALE.REJ"), removes) << c.name;
  }
}

TEST(BulkWrite, TheDryRunReadsEachFileOnceAndWritesNothing) {
  testsupport::TempDir dir;
  dir.Write("0A.WP", kOld1 + kNew1 + kOld2);
  platform::ScriptedConsole con;
  Korndale run(con);
  auto& k = run.k;
  k.scan.scanMode = editor::ScanMode::DatePurge;
  k.scan.purgeDate = "950101";
  k.scan.dryRun = true;
  // No write of any kind is allowed: the first one would fail.
  platform::files::FaultGuard anyWrite(platform::files::FaultOp::Write, 1, platform::kDiskFull);
  editor::BulkScan(k);
  EXPECT_EQ(k.scanTotals.examined, 3);
  EXPECT_EQ(k.scanTotals.removed, 2);
  EXPECT_EQ(dir.Read("0A.WP"), kOld1 + kNew1 + kOld2);
  EXPECT_FALSE(dir.Has("KORNDALE.REJ"));
}

// A console whose key reads run a check first, as another program would act
// while the operator thinks.
class WatchedConsole : public platform::ScriptedConsole {
 public:
  int ReadKey() override {
    if (atKey) atKey();
    return ScriptedConsole::ReadKey();
  }
  std::function<void()> atKey;
};

// A date purge before 950101 that asks at each old line, both answers "D".
void AskAtEachOldLine(Korndale& run, platform::ScriptedConsole& con) {
  run.k.scan.scanMode = editor::ScanMode::DatePurge;
  run.k.scan.purgeDate = "950101";
  run.k.scan.askEach = true;
  con.Keys("DD");
}

bool LockFree(const testsupport::TempDir&) {
  platform::DatabaseLock other("", "test");
  const bool had = other.TryTake();
  if (had) other.Release();
  return had;
}

TEST(BulkWrite, AQuestionFindsTheFileWrittenAndTheLockFree) {
  testsupport::TempDir dir;
  dir.Write("0A.WP", kOld1 + kNew1 + kOld2 + kNew2);
  WatchedConsole con;
  Korndale run(con);
  auto& k = run.k;
  AskAtEachOldLine(run, con);
  std::vector<std::string> fileAtKey;
  std::vector<bool> freeAtKey;
  con.atKey = [&] {
    fileAtKey.push_back(dir.Read("0A.WP"));
    freeAtKey.push_back(LockFree(dir));
  };
  bool heldBetween = false;
  platform::seam::StopHook seam("scan-rejects-appended", 1, [&] { heldBetween |= !LockFree(dir); });
  editor::BulkScan(k);
  ASSERT_EQ(fileAtKey.size(), 2u);
  EXPECT_EQ(fileAtKey[0], kOld1 + kNew1 + kOld2 + kNew2) << "nothing removed before the first answer";
  EXPECT_EQ(fileAtKey[1], kNew1 + kOld2 + kNew2) << "the first removal is on disk before the second question";
  EXPECT_EQ(freeAtKey, (std::vector<bool>{true, true}));
  EXPECT_TRUE(heldBetween) << "the lock is held while the file is written";
  EXPECT_TRUE(LockFree(dir)) << "and let go at the end";
  EXPECT_EQ(dir.Read("0A.WP"), kNew1 + kNew2);
  EXPECT_EQ(dir.Read("KORNDALE.REJ"),
            kOld1.substr(0, kOld1.size() - 1) + "\r\n" + kOld2.substr(0, kOld2.size() - 1) + "\r\n");
}

TEST(BulkWrite, ALineChangedDuringAQuestionIsLeftAlone) {
  testsupport::TempDir dir;
  dir.Write("0A.WP", kOld1 + kOld2 + kNew1);
  WatchedConsole con;
  Korndale run(con);
  auto& k = run.k;
  AskAtEachOldLine(run, con);
  const std::string changed2 = "C~K1CBA Q~K1BBS.#NY.USA.NA O~900102 N~ROBERT Z~12345 L~TOWN \r\n";
  int asked = 0;
  con.atKey = [&] {
    // While the first question waits, another program changes the second line.
    if (++asked == 1) platform::files::ReplaceAll("0A.WP", kOld1 + changed2 + kNew1);
  };
  editor::BulkScan(k);
  EXPECT_EQ(dir.Read("0A.WP"), changed2 + kNew1);
  EXPECT_EQ(dir.Read("KORNDALE.REJ"), kOld1.substr(0, kOld1.size() - 1) + "\r\n");
}

// The lines of a text by the reading rule.
std::multiset<std::string> LinesOf(const std::string& text) {
  const auto lines = common::SplitLines(text);
  return {lines.begin(), lines.end()};
}

struct KillCase {
  const char* name;
  const char* point;  // a named stop point of the test seam
  int nth;  // the hit of the point at which the run is killed
};

// The unattended purge killed at a point of a file's write: afterwards every
// line is in its WP file or in KORNDALE.REJ (or both, for the file whose write
// was cut short), and nothing else is anywhere.
TEST(BulkWrite, APurgeKilledAtAnyPointOfAWriteLosesNoLine) {
  const KillCase cases[] = {
      {"after the first file's rejects are appended", "scan-rejects-appended", 1},
      {"after the first file is replaced", "scan-file-replaced", 1},
      {"after the second file's rejects are appended", "scan-rejects-appended", 2},
      {"after the second file is replaced", "scan-file-replaced", 2},
  };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"0A.WP", kOld1 + kNew1 + kOld2},
      {"0B.WP", "C~K1DBB Q~K1BBS.#NY.USA.NA O~900101 \r\nC~K1EBB Q~K1BBS.#NY.USA.NA O~990101 N~FAY \r\n"},
      {"0C.WP", "C~K1ECC Q~K1BBS.#NY.USA.NA O~900101 \r\nC~K1FCC Q~K1BBS.#NY.USA.NA O~900101 N~GUS \r\n"},
  };
  std::multiset<std::string> all;
  for (const auto& [name, text] : files)
    for (const auto& l : LinesOf(text)) all.insert(l);
  for (const KillCase& c : cases) {
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = \r\nWP_FILE_TYPE = S\r\n");
    for (const auto& [name, text] : files) dir.Write(name, text);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::seam::StopHook seam(c.point, c.nth, [] { ::raise(SIGKILL); });
      platform::HeadlessConsole console;
      editor::PurgeCounts counts;
      editor::RunScheduledPurge(console, "950101", false, 0, counts);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name << ": the run was not killed";
    std::multiset<std::string> found;
    std::set<std::string> inFiles;
    for (const auto& [name, text] : files) {
      if (!dir.Has(name)) continue;
      for (const auto& l : LinesOf(dir.Read(name))) {
        found.insert(l);
        inFiles.insert(l);
      }
    }
    // Each reject entry is a line, the CR that ended it, and CR LF.
    const std::string rejects = dir.Has("KORNDALE.REJ") ? dir.Read("KORNDALE.REJ") : "";
    for (size_t at = 0; at < rejects.size();) {
      const size_t end = rejects.find("\r\r\n", at);
      ASSERT_NE(end, std::string::npos) << c.name << ": a reject entry cut short";
      const std::string l = rejects.substr(at, end - at);
      EXPECT_TRUE(all.contains(l)) << c.name << ": a reject entry that was no line: " << l;
      if (!inFiles.contains(l)) found.insert(l);
      at = end + 3;
    }
    EXPECT_EQ(found, all) << c.name;
    // Nothing was left half-written beside the files.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(platform::files::kTempPrefix)) << c.name;
  }
}

}  // namespace
