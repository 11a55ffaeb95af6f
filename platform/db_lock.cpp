// The database lock over flock(2).
#include "platform/db_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

constexpr int kPollMs = 50;
constexpr const char* kLockFileName = "KORNDALE.LCK";

// Writes the holder's name, or none. A failure leaves the lock held all the
// same; only the waiters' message then lacks the name.
void WriteHolder(int fd, const std::string& holder) {
  if (::ftruncate(fd, 0) == 0 && !holder.empty()) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
}

}  // namespace

DatabaseLock::DatabaseLock(std::string directory, std::string program)
    : path_(std::move(directory) + kLockFileName), program_(std::move(program)) {}

DatabaseLock::~DatabaseLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool DatabaseLock::TryTake() {
  if (depth_ > 0) {
    ++depth_;
    return true;
  }
  const std::string path = files::ResolvePath(path_);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    throw RunError(err == ENOENT ? kPathNotFound : files::ErrorNumberFromErrno(err), path_);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    throw RunError(files::ErrorNumberFromErrno(err), path_);
  }
  WriteHolder(fd, program_ + " " + std::to_string(::getpid()) + "\n");
  fd_ = fd;
  depth_ = 1;
  return true;
}

bool DatabaseLock::Take(const std::function<void(const std::string&)>& waiting, const std::function<bool()>& giveUp) {
  bool told = false;
  while (!TryTake()) {
    if (!told) {
      waiting(Holder());
      told = true;
      seam::Reached("lock-wait");
    }
    if (giveUp()) return false;
  }
  return true;
}

void DatabaseLock::Release() {
  if (depth_ == 0 || --depth_ > 0) return;
  // The holder's name goes before the lock, so that no waiter reads a stale one.
  WriteHolder(fd_, "");
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

std::string DatabaseLock::Holder() const {
  std::string text;
  try {
    text = files::ReadAll(path_);
  } catch (const RunError&) {
  }
  const size_t blank = text.find(' ');
  const size_t end = text.find('\n');
  if (blank == std::string::npos || end == std::string::npos || end < blank) return "another program";
  return text.substr(0, blank) + " (pid " + text.substr(blank + 1, end - blank - 1) + ")";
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
                     if (std::chrono::steady_clock::now() >= deadline) return true;
                     std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                     return false;
                   });
}

}  // namespace platform
