// Runs a piece of a test as a user other than root, for tests of what the file
// system refuses: root may read and write any file whatever its mode, so such a
// test run as root (as CI runs) would pass without the refusal ever happening.
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// The user the work runs as when the tests run as root.
inline constexpr uid_t kUnprivilegedId = 65534;  // nobody, nogroup

// Exit statuses of the child that are not the work's own.
inline constexpr int kCouldNotDropRoot = 99;
inline constexpr int kDiedBySignal = -1;

// Runs `work` in a forked child process that is not root (as root, the child
// becomes nobody first) and gives the child's exit status: the value `work`
// returned, kCouldNotDropRoot, or kDiedBySignal. The child ends with _exit, so
// no destructor of the parent's objects runs twice; a check inside `work`
// reports through its return value, not through EXPECT.
inline int ExitStatusAsNonRoot(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                             ::setuid(kUnprivilegedId) != 0 || ::setuid(0) == 0))
      ::_exit(kCouldNotDropRoot);
    ::_exit(work());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return kDiedBySignal;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kDiedBySignal;
}

// Whether ExitStatusAsNonRoot can run its work: false only as a root that may
// not become another user (a container without the right to setuid). A test
// of a refusal skips then, with kNoOtherUser as its reason.
inline bool CanRunAsNonRoot() { return ExitStatusAsNonRoot([] { return 0; }) == 0; }
inline constexpr const char* kNoOtherUser =
    "running as root, which may write any file, and no other user can be had: the refusal cannot happen";

}  // namespace testsupport
