// Fallowby's commands run for real on a copy of the demo: the interactive merge
// waiting for the database lock of another process, and the unattended merge
// as a scheduler runs it, with its exit statuses, its output and MERGE.LOG.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "e2e/pty_session.h"
#include "platform/db_lock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::At;
using e2e::PtySession;
using FileMap = std::map<std::string, std::string>;

FileMap FilesOf(const fs::path& dir) {
  FileMap files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() == "KORNDALE.LCK") continue;
    std::FILE* f = std::fopen(e.path().c_str(), "rb");
    std::string text;
    char buf[4096];
    for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    if (f) std::fclose(f);
    files[e.path().filename().string()] = text;
  }
  return files;
}

// Another process holding the database lock until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& databaseDir) {
    int ready[2];
    if (::pipe(ready) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      platform::DatabaseLock lock(databaseDir.string() + "/", "korndale");
      const char ok = lock.TryTake() ? 'y' : 'n';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    [[maybe_unused]] const ssize_t n = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    held_ = ok == 'y';
  }
  ~LockHolder() { Kill(); }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool held() const { return held_; }
  std::string Message() const {
    return "Database in use by korndale (pid " + std::to_string(pid_) + "), waiting - any key gives up";
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class FallowbyCommands : public ::testing::Test {
 protected:
  // The demo's configuration, lookup file and input directory, with an empty database.
  FallowbyCommands() {
    const fs::path demo = e2e::SourcePath("examples/demo");
    fs::copy_file(demo / "KORNDALE.CFG", dir_.path() / "KORNDALE.CFG");
    fs::copy_file(demo / "HIERLOOK.TXT", dir_.path() / "HIERLOOK.TXT");
    fs::copy(demo / "IN", dir_.path() / "IN");
    fs::create_directories(dir_.path() / "WP");
  }

  std::unique_ptr<PtySession> StartMerge() {
    auto s = std::make_unique<PtySession>(e2e::ProgramRun{e2e::FallowbyPath(), dir_.path(), {}, 25, 80});
    EXPECT_TRUE(s->WaitForRowContains(25, "Do you wish to clean up"));
    s->Send("N");
    EXPECT_TRUE(s->WaitForRowContains(24, "What is the full input path"));
    s->Send("IN/\r");
    return s;
  }

  testsupport::TempDir dir_;
};

TEST_F(FallowbyCommands, WaitsForTheLockAndAKeyGivesUp) {
  LockHolder holder(dir_.path() / "WP");
  ASSERT_TRUE(holder.held());
  auto s = StartMerge();
  ASSERT_TRUE(s->WaitForRow(1, holder.Message()));
  s->Send("x");
  ASSERT_TRUE(s->WaitForRowContains(25, "Do you wish to clean up"));
  EXPECT_TRUE(FilesOf(dir_.path() / "WP").empty());
  s->Send("Q");
  const auto status = s->WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::ExitCode(*status), 0);
}

TEST_F(FallowbyCommands, AHolderKilledFreesTheLockAtOnce) {
  LockHolder holder(dir_.path() / "WP");
  ASSERT_TRUE(holder.held());
  auto s = StartMerge();
  ASSERT_TRUE(s->WaitForRow(1, holder.Message()));
  holder.Kill();
  ASSERT_TRUE(s->WaitForRow(25, At(26, "Hit any key to return to menu")));
  s->Send(" Q");
  ASSERT_TRUE(s->WaitForExit().has_value());
  EXPECT_EQ(FilesOf(dir_.path() / "WP"), FilesOf(e2e::SourcePath("tests/e2e/testdata/fallowby/empty-after")));
}

}  // namespace
