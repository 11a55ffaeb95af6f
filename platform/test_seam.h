// Test seam: named points where a test stops a program to act at that exact
// moment (kill it, change a file) instead of after a guessed delay. Nothing
// happens at a point unless a test armed it.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace platform::seam {

// The points:
//   "lock-wait"           another program holds the database lock; this one begins to wait
//   "checkpoint-renamed"  a checkpoint's files are renamed into place, their directory not yet flushed
//   "checkpoint"          a checkpoint is complete, its directory flushed
//   "scan-rejects-appended"  a bulk run's removed lines of the file in hand are in
//                         KORNDALE.REJ; the file is not yet replaced
//   "scan-file-replaced"  a bulk run's file in hand is replaced, its directory not yet flushed
//   "serve-..."           the steps of a server run, and "update-..." those of the daily update,
//                         each named where merge/serve.cpp reaches it
//
// Armed from the environment (the end-to-end tests; never in a build configured
// with WP_STOP_POINTS off, as make install builds): WP_STOP_AT=<point> or
// <point>:<n>. The nth time (default the first) the program reaches the point,
// the file layer drops what was written since its last flush, as a crash of the
// machine would (files::DropUnflushed), and the program stops itself with
// SIGSTOP, for the test to kill it.
void Reached(std::string_view point);

// True while a point is armed, from the environment or by a StopHook; the file
// layer then keeps what DropUnflushed needs.
bool Armed();

// Arms a point in this process (the unit tests): `action` runs the nth time
// the point is reached while the hook lives; the end of the hook disarms it.
class StopHook {
 public:
  StopHook(std::string point, int nth, std::function<void()> action);
  ~StopHook();
  StopHook(const StopHook&) = delete;
  StopHook& operator=(const StopHook&) = delete;
};

}  // namespace platform::seam
