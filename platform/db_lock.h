// The database lock: KORNDALE.LCK in the database directory, locked with
// flock(2) so that the kernel frees it when its holder dies. The holder writes
// its program name and process id into it for those who wait.
#pragma once
#include <functional>
#include <string>

#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/run_error.h"

namespace platform {

// The lock file's name, in the database directory.
inline constexpr const char* kLockFileName = "KORNDALE.LCK";

// A lock that cannot be had for another reason than another holder: the lock
// file cannot be opened or made, or is not a regular file. Nothing may be
// written then; the error names the lock file.
class LockError : public RunError {
 public:
  using RunError::RunError;
};

class DatabaseLock {
 public:
  // `directory`: the database directory as the settings hold it, a DOS prefix
  // ending with a separator, or empty for the current directory. `program`:
  // the name the holder is shown by.
  DatabaseLock(std::string directory, std::string program);
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // Takes the lock without waiting; true when this process holds it
  // afterwards, false while another process holds it. Takes nest: each needs
  // its Release. The database directory is locked too, so that a lock file
  // deleted or replaced while held lets nobody in. The lock file is opened
  // without following a symbolic link and without blocking, and is written
  // only when it is a regular file; a lock file deleted or replaced before the
  // lock was had is opened and locked again. Throws LockError when the lock
  // file cannot be opened or made (76: no database directory, 70: refused, 75:
  // a directory, a symbolic link or another file that is not a regular one).
  bool TryTake();
  // Takes the lock, waiting while another process holds it: `waiting` is told
  // the holder once, and `giveUp` is asked about every 50 ms whether to stop.
  // False when it gave up; nothing is held then.
  bool Take(const std::function<void(const std::string& holder)>& waiting, const std::function<bool()>& giveUp);
  // Undoes one take; the last one frees the lock.
  void Release();

  bool held() const { return depth_ > 0; }
  // The holder as the lock file names it, "fallowby (pid 4711)", when that
  // process lives and is one of this system's programs (korndale, fallowby,
  // korndale-callbook, korndale-web); otherwise "another program".
  std::string Holder() const;

 private:
  std::string directory_;  // the database directory as given, locked as well
  std::string path_;
  std::string program_;
  files::Descriptor fd_;          // the lock file, while held
  files::Descriptor directoryFd_;  // the database directory, while held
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

// How a hold takes the lock: TakeLockAtConsole, TakeLockWithin ... bound to
// their arguments. False when it gave up while another program held the lock.
using LockTake = std::function<bool(DatabaseLock&)>;

// Holds one take of the database lock for a scope: the constructor takes it
// by `take`, the destructor lets it go. held() is false when the take gave up;
// a lock that cannot be had for another reason throws LockError from the
// constructor, and nothing is held then. Takes nest: a hold inside a run that
// already holds the lock adds a take and lets only that one go. A run that
// lets the lock go while it waits for a key keeps its hold in a
// std::optional: reset before the wait, emplaced again after it.
class LockHold {
 public:
  LockHold(DatabaseLock& lock, const LockTake& take) : lock_(lock), held_(take(lock)) {}
  ~LockHold() {
    if (held_) lock_.Release();
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  bool held() const { return held_; }

 private:
  DatabaseLock& lock_;
  bool held_;  // the take succeeded: the destructor lets it go
};

}  // namespace platform
