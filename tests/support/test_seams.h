// The test seams over platform/seam.h: file faults, the crash model and the
// stop points. Linked by the tests alone, and by the programs only in a build
// with WP_STOP_POINTS on, where WP_STOP_AT arms a point from the environment.
//
//   platform::files::FaultGuard full(platform::files::FaultOp::Write, 2, platform::kDiskFull);
//   platform::seam::StopHook hook(platform::stop::kCheckpoint, 1, [&] { ... });
#pragma once
#include <functional>
#include <string>

#include "platform/seam.h"
#include "platform/stop_points.h"

namespace platform::files {

// While a guard lives, the nth (1-based) operation of its kind fails with a
// chosen error number, counting from the guard's making; with `onlyName`,
// only the operations on that DOS name count. The guard's end clears every
// armed fault.
class FaultGuard {
 public:
  FaultGuard(FaultOp op, int nth, int errorNumber, std::string onlyName = "");
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

// The crash model: while a stop point is armed, the file layer's writes since
// their last flush are kept; this takes all of them back, as a crash of the
// machine would: a file written since its flush returns to its flushed length,
// and a rename into a directory not flushed since is undone.
void DropUnflushed();
// Lets go of what the crash model kept (the end of a StopHook calls it).
void ForgetUnflushed();

}  // namespace platform::files

namespace platform::seam {

// True while a point is armed, from the environment or by a StopHook; the
// crash model then keeps what DropUnflushed needs.
bool Armed();

// Arms a point in this process (the unit tests): `action` runs the nth time
// the point is reached while the hook lives; the end of the hook disarms it.
//
// Armed from the environment instead (the end-to-end tests, in a build with
// stop points): WP_STOP_AT=<point> or <point>:<n>. The nth time (default the
// first) the program reaches the point, the writes since their last flush are
// dropped (DropUnflushed) and the program stops itself with SIGSTOP, for the
// test to kill it.
class StopHook {
 public:
  StopHook(std::string point, int nth, std::function<void()> action);
  ~StopHook();
  StopHook(const StopHook&) = delete;
  StopHook& operator=(const StopHook&) = delete;
};

}  // namespace platform::seam
