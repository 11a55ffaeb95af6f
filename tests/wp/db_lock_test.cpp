// The database lock between real processes: locked read-modify-writes of two
// processes into one WP file lose nothing, and a holder killed with SIGKILL
// frees the lock at once.
#include "platform/db_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/errors.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "wp/lines.h"
#include "wp/wp_record.h"

namespace {

using testsupport::LockHolder;
using testsupport::TempDir;

// Appends `count` records of its own through the lock, one rewrite each.
void WriteRecords(char tag, int count) {
  platform::DatabaseLock lock("", std::string("writer-") + tag);
  for (int i = 0; i < count; ++i) {
    if (!platform::TakeLockWithin(lock, 30)) ::_exit(3);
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
  EXPECT_EQ(lines.size(), 400u);
  for (char tag : {'A', 'B'})
    for (int i = 0; i < 200; ++i)
      EXPECT_TRUE(common::FindRecord(std::string("Q") + tag + std::to_string(1000 + i) + "A", "0A.WP").found)
          << tag << i;
}

// The holder is named only when the process the lock file names lives and is
// the program the file says, one of this system's; else "another program".
TEST(DatabaseLock, TheHolderIsNamedOnlyWhenItIsOneOfThesePrograms) {
  struct Case {
    const char* name;
    const char* written;   // the program name the holder writes
    const char* running;   // the holder's command name
    bool named;
  } const cases[] = {
      {"fallowby", "fallowby", "fallowby", true},
      {"korndale", "korndale", "korndale", true},
      {"the callbook tool, its name cut to 15 characters", "korndale-callbook", "korndale-callbook", true},
      {"the web pages", "korndale-web", "korndale-web", true},
      {"a program that writes our name", "fallowby", "sometool", false},
      {"another program's name", "holder", "holder", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    LockHolder holder("", c.running, c.written);
    ASSERT_TRUE(holder.held()) << c.name;
    platform::DatabaseLock lock("", "test");
    EXPECT_FALSE(lock.TryTake()) << c.name;
    EXPECT_EQ(lock.Holder(),
              c.named ? c.written + std::string(" (pid ") + std::to_string(holder.pid()) + ")" : "another program")
        << c.name;
  }
  // A lock file that names a process that has ended names nobody.
  TempDir dir;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  dir.Write("KORNDALE.LCK", "fallowby " + std::to_string(gone) + "\n");
  EXPECT_EQ(platform::DatabaseLock("", "test").Holder(), "another program");
  EXPECT_EQ(platform::LockWaitMessage("another program"),
            "Database in use by another program, waiting - any key gives up");
}

TEST(DatabaseLock, AKilledHolderFreesTheLockAtOnce) {
  TempDir dir;
  LockHolder holder("");
  ASSERT_TRUE(holder.held());
  platform::DatabaseLock lock("", "test");
  EXPECT_FALSE(lock.TryTake());
  EXPECT_EQ(lock.Holder(), "korndale (pid " + std::to_string(holder.pid()) + ")");
  holder.Kill();
  EXPECT_TRUE(lock.TryTake()) << "the kernel frees the lock of a dead holder";
  EXPECT_TRUE(lock.TryTake()) << "takes nest";
  lock.Release();
  EXPECT_TRUE(lock.held());
  lock.Release();
  EXPECT_FALSE(lock.held());
}

TEST(DatabaseLock, AMissingDatabaseDirectoryIsError76) {
  TempDir dir;
  platform::DatabaseLock lock("NODIR/", "test");
  EXPECT_EQ(testsupport::ErrorOf([&] { lock.TryTake(); }), 76);
}

}  // namespace

namespace {

// A lock file that cannot be had for another reason than another holder is a
// LockError, and the lock file is neither followed, nor blocked on, nor
// truncated unless it is a regular file.
TEST(DatabaseLock, ALockFileThatIsNoRegularFileIsAnError) {
  struct Case {
    const char* name;
    std::function<void(TempDir&)> make;
    int number;
  } const cases[] = {
      {"a directory", [](TempDir& d) { std::filesystem::create_directory(d.path() / "KORNDALE.LCK"); }, 75},
      {"a symbolic link to a notes file",
       [](TempDir& d) {
         d.Write("NOTES.TXT", "keep me\n");
         std::filesystem::create_symlink("NOTES.TXT", d.path() / "KORNDALE.LCK");
       },
       75},
      {"a symbolic link to a WP file",
       [](TempDir& d) {
         d.Write("0Z.WP", "C~Q1ABZ Q~Q9BBS \r\n");
         std::filesystem::create_symlink("0Z.WP", d.path() / "KORNDALE.LCK");
       },
       75},
      {"a symbolic link loop", [](TempDir& d) { std::filesystem::create_symlink("KORNDALE.LCK", d.path() / "KORNDALE.LCK"); },
       75},
      {"a FIFO", [](TempDir& d) { ASSERT_EQ(::mkfifo((d.path() / "KORNDALE.LCK").c_str(), 0666), 0); }, 75},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir);
    platform::DatabaseLock lock("", "korndale");
    EXPECT_EQ(testsupport::ErrorOf([&] { lock.TryTake(); }), c.number) << c.name;
    EXPECT_THROW(lock.TryTake(), platform::LockError) << c.name;
    EXPECT_FALSE(lock.held()) << c.name;
    EXPECT_THROW(platform::TakeLockWithin(lock, 0), platform::LockError) << c.name;
    if (dir.Has("NOTES.TXT")) {
      EXPECT_EQ(dir.Read("NOTES.TXT"), "keep me\n") << c.name;
    }
    if (dir.Has("0Z.WP")) {
      EXPECT_EQ(dir.Read("0Z.WP"), "C~Q1ABZ Q~Q9BBS \r\n") << c.name;
    }
  }
}

// A lock file root's schedule made, that the user may not write: 70.
TEST(DatabaseLock, ALockFileTheUserMayNotOpenIsErrorSeventy) {
  TempDir dir;
  dir.Write("KORNDALE.LCK", "fallowby 1\n");
  ::chmod((dir.path() / "KORNDALE.LCK").c_str(), 0644);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    if (::access((dir.path() / "KORNDALE.LCK").c_str(), W_OK) == 0) ::_exit(98);  // nothing to test as this user
    platform::DatabaseLock lock("", "korndale");
    ::_exit(testsupport::ErrorOf([&] { lock.TryTake(); }));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 70);
  EXPECT_EQ(dir.Read("KORNDALE.LCK"), "fallowby 1\n");
}

// A lock file deleted or replaced while held lets no second writer in: the
// database directory is locked as well.
TEST(DatabaseLock, ALockFileDeletedWhileHeldLetsNoSecondWriterIn) {
  for (const bool replaced : {false, true}) {
    TempDir dir;
    platform::DatabaseLock holder("", "fallowby");
    ASSERT_TRUE(holder.TryTake());
    std::filesystem::remove(dir.path() / "KORNDALE.LCK");
    if (replaced) dir.Write("KORNDALE.LCK", "");
    platform::DatabaseLock second("", "korndale");
    EXPECT_FALSE(second.TryTake()) << replaced;
    EXPECT_EQ(second.Holder(), "another program") << replaced;
    holder.Release();
    EXPECT_TRUE(second.TryTake()) << replaced;
  }
}

}  // namespace
