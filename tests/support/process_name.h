// Gives this process another command name for a scope, as /proc shows it, so
// that a lock it holds counts as held by the program of that name.
#pragma once
#include <sys/prctl.h>

namespace testsupport {

class ProcessNamed {
 public:
  explicit ProcessNamed(const char* name) {
    ::prctl(PR_GET_NAME, old_);
    ::prctl(PR_SET_NAME, name);
  }
  ~ProcessNamed() { ::prctl(PR_SET_NAME, old_); }
  ProcessNamed(const ProcessNamed&) = delete;
  ProcessNamed& operator=(const ProcessNamed&) = delete;

 private:
  char old_[17] = {};  // the name before, at most 15 characters and a NUL
};

}  // namespace testsupport
