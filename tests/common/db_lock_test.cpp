// The database lock between real processes: locked read-modify-writes of two
// processes into one WP file lose nothing, and a holder killed with SIGKILL
// frees the lock at once.
#include "platform/db_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "common/lines.h"
#include "common/wp_record.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// Appends `count` records of its own through the lock, one rewrite each.
void WriteRecords(char tag, int count) {
  platform::DatabaseLock lock("", std::string("writer-") + tag);
  // The lock is taken and released anew for each record, so the two writers can interleave;
  // holding it across the loop would merely run them one after the other.
  for (int i = 0; i < count; ++i) {
    if (!platform::TakeLockWithin(lock, 30)) ::_exit(3);
    // Tag A gives QA1000A to QA1199A and tag B the same numbers under QB, so no record replaces
    // another and the final count is exact.
    const std::string call = std::string("Q") + tag + std::to_string(1000 + i) + "A";
    common::WriteRecord(common::WriteMode::Save, "C~" + call + " Q~Q9BBS.NA \r\n", "0A.WP");
    lock.Release();
  }
}

TEST(DatabaseLock, TwoProcessesWriting200RecordsEachLoseNone) {
  TempDir dir;
  pid_t children[2];
  for (int n = 0; n < 2; ++n) {
    children[n] = ::fork();
    // The child must leave through _exit: returning would carry it into the rest of the test, with
    // its own copy of dir to destroy.
    if (children[n] == 0) {
      WriteRecords(static_cast<char>('A' + n), 200);
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto lines = common::SplitLines(dir.Read("0A.WP"));
  // Two writers of 200 make 400 lines; a rewrite based on a stale read would drop the other's
  // record.
  EXPECT_EQ(lines.size(), 400u);
  for (char tag : {'A', 'B'})
    for (int i = 0; i < 200; ++i)
      EXPECT_TRUE(common::FindRecord(std::string("Q") + tag + std::to_string(1000 + i) + "A", "0A.WP").found)
          << tag << i;
}

TEST(DatabaseLock, AKilledHolderFreesTheLockAtOnce) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::DatabaseLock lock("", "holder");
    if (!lock.TryTake()) ::_exit(1);
    [[maybe_unused]] const auto n = ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // This read blocks until the child's byte arrives, which is sent only after its take, so the
  // refusal below cannot come from asking too early.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  platform::DatabaseLock lock("", "test");
  EXPECT_FALSE(lock.TryTake());
  EXPECT_EQ(lock.Holder(), "holder (pid " + std::to_string(child) + ")");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The waitpid matters: kill only sends the signal, while the wait returns once the process has
  // ended.
  EXPECT_TRUE(lock.TryTake()) << "the kernel frees the lock of a dead holder";
  // Two takes need two releases: after the first the lock is still held.
  EXPECT_TRUE(lock.TryTake()) << "takes nest";
  lock.Release();
  EXPECT_TRUE(lock.held());
  lock.Release();
  EXPECT_FALSE(lock.held());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(DatabaseLock, AMissingDatabaseDirectoryIsError76) {
  TempDir dir;
  // The constructor stands outside ErrorOf, so the error has to come from TryTake.
  platform::DatabaseLock lock("NODIR/", "test");
  EXPECT_EQ(testsupport::ErrorOf([&] { lock.TryTake(); }), 76);
}

}  // namespace
