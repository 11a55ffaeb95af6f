// The database lock over flock(2).
#include "platform/db_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/seam.h"
#include "platform/stop_points.h"
#include "platform/stop_signal.h"

namespace platform {
namespace {

constexpr int kPollMs = 50;
constexpr int kOpenAttempts = 100;  // opens of a lock file that others keep replacing

constexpr const char* kAnotherProgram = "another program";

// The names this system's programs write into the lock file.
bool IsOwnProgram(std::string_view name) {
  return name == "korndale" || name == "fallowby" || name == "korndale-callbook" || name == "korndale-web";
}

// True when process `pid` lives and its command name is `program` (as the
// kernel keeps it, cut to 15 characters): a holder the file names that has
// died, or whose number another process now has, is not named.
bool RunsAs(const std::string& pid, const std::string& program) {
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  std::string comm(32, '\0');
  const files::Descriptor fd(::open(("/proc/" + pid + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  const ssize_t got = fd.valid() ? ::read(fd.get(), comm.data(), comm.size()) : -1;
  if (got <= 0) return false;
  comm.resize(static_cast<size_t>(got));
  if (comm.back() == '\n') comm.pop_back();
  return comm == program.substr(0, 15);
}

// Writes the holder's name, or none. A failure leaves the lock held all the
// same; only the waiters' message then lacks the name.
void WriteHolder(int fd, const std::string& holder) {
  if (::ftruncate(fd, 0) == 0 && !holder.empty()) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
}

}  // namespace

DatabaseLock::DatabaseLock(std::string directory, std::string program)
    : directory_(std::move(directory)), path_(directory_ + kLockFileName), program_(std::move(program)) {}

DatabaseLock::~DatabaseLock() = default;

namespace {

// Locks an open descriptor without waiting: true when had, false while another
// holds it; any other failure is a LockError naming `name`.
bool TryLock(const files::Descriptor& fd, const std::string& name) {
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    throw LockError(files::ErrorNumberFromErrno(errno), name);
  }
  return true;
}

}  // namespace

bool DatabaseLock::TryTake() {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  // The database directory is locked first, by every holder: its lock stays
  // whatever becomes of the lock file's name, so a lock file deleted or
  // replaced while held lets no second writer in through a new one.
  files::Descriptor dir = FailuresAs<LockError>([&] { return files::OpenDirectory(directory_); });
  if (!TryLock(dir, path_)) return false;
  // A lock file deleted or replaced between its open and its lock is opened
  // and locked again, as the name shows it now. This decides nothing about
  // who may write: every program of this system takes the directory's lock
  // first, so none can be let in or kept out by the lock file, and only
  // something outside the system (an operator's rm) can replace it. What it
  // keeps right is the holder's name: written into the file that waiters
  // read, not into one that no name leads to any more.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    files::Descriptor file = FailuresAs<LockError>([&] { return files::OpenLockFile(path_); });
    if (!TryLock(file, path_)) return false;
    if (!files::SameFile(file.get(), path_)) continue;
    WriteHolder(file.get(), program_ + " " + std::to_string(::getpid()) + "\n");
    fd_ = std::move(file);
    directoryFd_ = std::move(dir);
    depth_ = 1;
    return true;
  }
  throw LockError(kPathFileAccessError, path_);
}

bool DatabaseLock::Take(const std::function<void(const std::string&)>& waiting, const std::function<bool()>& giveUp) {
  bool told = false;
  while (!TryTake()) {
    if (!told) {
      waiting(Holder());
      told = true;
      seam::Reached(platform::stop::kLockWait);
    }
    if (giveUp()) return false;
  }
  return true;
}

void DatabaseLock::Release() {
  if (depth_ == 0 || --depth_ > 0) return;
  // The holder's name goes before the lock, so that no waiter reads a stale one.
  WriteHolder(fd_.get(), "");
  ::flock(fd_.get(), LOCK_UN);
  fd_.Close();
  directoryFd_.Close();
}

std::string DatabaseLock::Holder() const {
  // Read without following a link and without blocking: what the name shows may be anything.
  std::string text(64, '\0');
  const files::Descriptor fd(::open(files::ResolvePath(path_).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const ssize_t got = fd.valid() ? ::pread(fd.get(), text.data(), text.size(), 0) : -1;
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  const size_t blank = text.find(' ');
  const size_t end = text.find('\n');
  if (blank == std::string::npos || end == std::string::npos || end < blank) return kAnotherProgram;
  const std::string program = text.substr(0, blank);
  const std::string pid = text.substr(blank + 1, end - blank - 1);
  if (!IsOwnProgram(program) || !RunsAs(pid, program)) return kAnotherProgram;
  return program + " (pid " + pid + ")";
}

std::string LockWaitMessage(const std::string& holder) {
  return "Database in use by " + holder + ", waiting - any key gives up";
}

bool TakeLockAtConsole(DatabaseLock& lock, Console& console, const std::function<void(const std::string&)>& show) {
  return lock.Take([&](const std::string& holder) { show(LockWaitMessage(holder)); },
                   [&] {
                     console.Flush();
                     if (console.PauseFor(kPollMs)) {
                       console.TakeWaitingKey();
                       return true;
                     }
                     return false;
                   });
}

bool TakeLockWithin(DatabaseLock& lock, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return lock.Take([](const std::string&) {},
                   [&] {
                     if (std::chrono::steady_clock::now() >= deadline || StopSignal()) return true;
                     std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                     return false;
                   });
}

}  // namespace platform
