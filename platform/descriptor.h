// An open file descriptor that closes itself: the one owner of what open(2)
// gave, so that no path out of a function, a throw included, leaks it.
//
//   files::Descriptor dir = files::OpenDirectory(directory);
//   if (::flock(dir.get(), LOCK_EX | LOCK_NB) == 0) heldDirectory_ = std::move(dir);
#pragma once
#include <unistd.h>

#include <utility>

namespace platform::files {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now; nothing is held afterwards.
  void Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace platform::files
