// The pacing of a merge run's checkpoints, on a clock the test moves: one at
// the latest after five seconds of filing, sooner when the files to write
// would take less than a tenth of the time since the last one, as much per
// file as the last checkpoint took, and none while nothing changed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fallowby/checkpoint_pacing.h"
#include "merge/wp_store.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"

namespace {

using std::chrono::milliseconds;

struct PacingCase {
  const char* name;
  milliseconds lastCost;  // what the checkpoint before took per file; 0: none wrote a file yet
  int changedFiles;       // files changed since
  milliseconds notYet;    // filing after which no checkpoint is due
  milliseconds due;       // and after which one is
};

TEST(CheckpointPacing, DueAtFiveSecondsOrWhenATenthOfTheFilingPaysForIt) {
  const std::vector<PacingCase> cases = {
      {"no checkpoint measured yet", milliseconds(0), 1, milliseconds(4999), milliseconds(5000)},
      {"one file at 200 ms", milliseconds(200), 1, milliseconds(2000), milliseconds(2001)},
      {"three files at 100 ms each", milliseconds(100), 3, milliseconds(3000), milliseconds(3001)},
      {"a slow disk: five seconds still bound it", milliseconds(800), 1, milliseconds(4999), milliseconds(5000)},
      {"nothing changed: never due", milliseconds(1), 0, milliseconds(60000), milliseconds(0)},
  };
  for (const PacingCase& c : cases) {
    testsupport::TempDir dir;
    std::chrono::steady_clock::time_point now{};
    merge::CheckpointPacing pacing([&] { return now; });
    merge::WpStore store;
    const std::vector<std::string> names = {"0A.WP", "0B.WP", "0C.WP"};
    for (const std::string& name : names) {
      dir.Write(name, "C~Q0AA Q~Q9BBS O~950101 \r\n");
      store.Open(name);
    }
    if (c.lastCost.count() > 0) {
      // A checkpoint of one file that takes lastCost, the clock moved while its file is renamed.
      store.AppendRecord(store.Open("0A.WP"), "C~Q1AA Q~Q9BBS O~950101 \r\n");
      platform::seam::StopHook cost("checkpoint-renamed", 1, [&] { now += c.lastCost; });
      pacing.Checkpoint(store);
    }
    const auto since = now;
    for (int i = 0; i < c.changedFiles; ++i)
      store.AppendRecord(store.Open(names[static_cast<size_t>(i)]), "C~Q2AA Q~Q9BBS O~950101 \r\n");
    now = since + c.notYet;
    EXPECT_FALSE(pacing.Due(store)) << c.name;
    if (c.changedFiles == 0) continue;
    now = since + c.due;
    EXPECT_TRUE(pacing.Due(store)) << c.name;
    // The checkpoint writes the files and the filing counts afresh from its end.
    pacing.Checkpoint(store);
    EXPECT_FALSE(pacing.Due(store)) << c.name;
    EXPECT_TRUE(dir.Read(names[0]).ends_with("\r\nC~Q2AA Q~Q9BBS O~950101 \r\n")) << c.name;
  }
}

}  // namespace
