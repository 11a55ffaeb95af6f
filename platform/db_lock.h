// The database lock: KORNDALE.LCK in the database directory, locked with
// flock(2) so that the kernel frees it when its holder dies. The holder writes
// its program name and process id into it for those who wait.
#pragma once
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/run_error.h"

namespace platform {

class DatabaseLock {
 public:
  // `directory`: the database directory as the settings hold it, a DOS prefix
  // ending with a separator, or empty for the current directory. `program`:
  // the name the holder is shown by.
  DatabaseLock(std::string directory, std::string program);
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // Takes the lock without waiting; true when this process holds it afterwards.
  // Takes nest: each needs its Release. Throws RunError when the lock file
  // cannot be opened or made (76: no database directory, 70: refused).
  bool TryTake();
  // Takes the lock, waiting while another process holds it: `waiting` is told
  // the holder once, and `giveUp` is asked about every 50 ms whether to stop.
  // False when it gave up; nothing is held then.
  bool Take(const std::function<void(const std::string& holder)>& waiting, const std::function<bool()>& giveUp);
  // Undoes one take; the last one frees the lock.
  void Release();
  bool held() const { return depth_ > 0; }
  // The holder as the lock file names it, "fallowby (pid 4711)".
  std::string Holder() const;

 private:
  std::string path_;
  std::string program_;
  int fd_ = -1;
  int depth_ = 0;
};

// The text shown while another program holds the lock.
std::string LockWaitMessage(const std::string& holder);

// Takes the lock at a console: `show` puts the wait message on the screen,
// and any key gives up (false).
bool TakeLockAtConsole(DatabaseLock& lock, Console& console, const std::function<void(const std::string&)>& show);

// Takes the lock, waiting at most `seconds`; false when it was not had in time
// or a stop signal came meanwhile (platform/stop_signal.h).
bool TakeLockWithin(DatabaseLock& lock, double seconds);

// Holds one take of a lock for a scope.
class LockHold {
 public:
  explicit LockHold(DatabaseLock& lock) : lock_(lock) {}
  ~LockHold() { lock_.Release(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  DatabaseLock& lock_;
};

}  // namespace platform
