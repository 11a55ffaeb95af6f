// A maintenance run meeting another program on the same database: a line that
// another program removed or renewed meanwhile is left as that program left it,
// a save over another program's change is not made and says so, and a key
// while the run waits for the database lock ends the run with nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "korndale/bulk_scan.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "scan_support.h"
#include "support/process_name.h"
#include "support/scripted_console.h"
#include "support/test_seams.h"

namespace {

using Rows = std::vector<std::string>;

const std::string kOld = "C~K1OLA Q~K1BBS.#WMA.MA.USA.NA O~900101 N~ANN Z~1 L~B \r\n";
const std::string kRenewed = "C~K1OLA Q~K1BBS.#WMA.MA.USA.NA O~990101 N~ANN Z~1 L~B \r\n";
const std::string kKept = "C~K2NEA Q~K1BBS.#WMA.MA.USA.NA O~990102 N~BOB Z~2 L~D \r\n";
const std::string kLater = "C~K3OLC Q~K1BBS.#WMA.MA.USA.NA O~900103 N~CID Z~3 L~E \r\n";

std::string WaitMessage() {
  return "Database in use by fallowby (pid " + std::to_string(::getpid()) + "), waiting - any key gives up";
}

class MeetingAnotherProgram : public testsupport::ScanFixture {};

// Another program holds the lock when the purge comes to write; once the purge
// waits, that program changes 0A.WP (or a key is pressed) and lets go.
TEST_F(MeetingAnotherProgram, APurgeThatWaitsForTheLock) {
  struct Case {
    const char* name;
    std::string otherWrites;  // 0A.WP as the other program leaves it; empty: it writes nothing
    bool keyWhileWaiting;
    std::string after;    // 0A.WP after the purge
    std::string rejects;  // KORNDALE.REJ after the purge
    bool lastFileDone;    // 0C.WP's old line purged as well
  } cases[] = {
      {"the line removed meanwhile", kKept, false, kKept, "", true},
      {"the line renewed meanwhile", kRenewed + kKept, false, kRenewed + kKept, "", true},
      {"nothing changed: the line purged", "", false, kKept, kOld.substr(0, kOld.size() - 1) + "\r\n", true},
      {"a key gives up the wait", "", true, kOld + kKept, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir caseDir;
    caseDir.Write("0A.WP", kOld + kKept);
    caseDir.Write("0C.WP", kLater);
    testsupport::ScanConsole console;
    editor::Korndale run(console);
    run.settings.databaseDir = "";
    run.settings.fileType = "S";
    run.scan.scanMode = editor::ScanMode::DatePurge;
    run.scan.purgeDate = "950101";
    const testsupport::ProcessNamed holderName("fallowby");
    platform::DatabaseLock holder("", "fallowby");
    ASSERT_TRUE(holder.TryTake());
    bool waited = false;
    platform::seam::StopHook atWait("lock-wait", 1, [&] {
      waited = true;
      if (c.keyWhileWaiting) {
        console.Waiting("x");
        return;
      }
      if (!c.otherWrites.empty()) platform::files::ReplaceAll("0A.WP", c.otherWrites);
      holder.Release();
    });
    try {
      EXPECT_EQ(editor::BulkScan(run).state, editor::State::MainMenu);
    } catch (const platform::ScriptExhausted&) {
      ADD_FAILURE() << "the purge asked for a key. Screen:\n" << console.screen().Dump();
    }
    EXPECT_TRUE(waited);
    EXPECT_EQ(caseDir.Read("0A.WP"), c.after);
    const std::string rejects = caseDir.Has("KORNDALE.REJ") ? caseDir.Read("KORNDALE.REJ") : "";
    const std::string laterRejected = kLater.substr(0, kLater.size() - 1) + "\r\n";
    EXPECT_EQ(rejects, c.rejects + (c.lastFileDone ? laterRejected : ""));
    EXPECT_EQ(caseDir.Has("0C.WP") && caseDir.Read("0C.WP") == kLater, !c.lastFileDone);
    std::vector<std::string> screens = console.looks;
    screens.push_back(console.screen().Dump());  // the run's last screen
    const Rows shown = testsupport::Transcript(screens);
    bool told = false;
    bool gaveUp = false;
    for (const auto& row : shown) {
      told |= row == WaitMessage();
      gaveUp |= row == " Gave up waiting for the database, run ended";
    }
    EXPECT_TRUE(told) << testsupport::Join(shown);
    EXPECT_EQ(gaveUp, c.keyWhileWaiting) << testsupport::Join(shown);
    if (c.keyWhileWaiting) {
      EXPECT_EQ(shown.back(), " Gave up waiting for the database, run ended");
    }
    if (holder.held()) holder.Release();
  }
}

// While the fill question waits for its key, another program changes the
// entry; the fill is not saved over that change, and the run says so.
TEST_F(MeetingAnotherProgram, AFillOverAnotherProgramsChangeIsNotSaved) {
  InstallCallbook();
  callbook.entries["W1AAA"] = {"JOHN", "07001", "NEWARK", "NJ"};
  const std::string stored = "C~W1AAA Q~K1BBS.NA O~910101 \r\n";
  const std::string changed = "C~W1AAA Q~K1BBS.NA O~910101 N~BOB \r\n";
  dir.Write("0A.WP", stored + kKept);
  callbook.afterLookup = [&](const std::string&) { dir.Write("0A.WP", changed + kKept); };
  con.Keys("Y");
  k.scan.scanMode = editor::ScanMode::BadLines;
  RunUntilMainMenu(editor::State::BulkScan);
  EXPECT_EQ(dir.Read("0A.WP"), changed + kKept);
  EXPECT_FALSE(dir.Has("KORNDALE.REJ"));
  const Rows shown = ScanTranscript();
  size_t at = 0;
  while (at < shown.size() && shown[at] != " Changed by another program meanwhile, left unchanged") ++at;
  ASSERT_LT(at + 1, shown.size()) << testsupport::Join(shown);
  EXPECT_EQ(shown[at + 1], "C~W1AAA Q~K1BBS.NA O~910101");
}

}  // namespace
