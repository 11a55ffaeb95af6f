// Another process holding the database lock until it is killed, under the
// command name and the program name a test chooses.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/db_lock.h"

namespace testsupport {

class LockHolder {
 public:
  // Forks a child that, under the command name `running`, takes the lock of
  // databaseDir (empty: the current directory) as the program `written`.
  explicit LockHolder(const std::filesystem::path& databaseDir, const char* running = "korndale",
                      const char* written = "korndale") {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, running);
      platform::DatabaseLock lock(databaseDir.empty() ? "" : databaseDir.string() + "/", written);
      const char ok = lock.TryTake() ? 'y' : 'n';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
      if (ok != 'y') ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 'n';
    [[maybe_unused]] const ssize_t n = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    held_ = ok == 'y';
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Kill(); }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool held() const { return held_; }  // the child took the lock
  pid_t pid() const { return pid_; }   // the child, until it is killed

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
