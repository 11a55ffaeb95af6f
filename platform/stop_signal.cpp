// The stop signals' handlers, which only note the signal.
#include "platform/stop_signal.h"

#include <csignal>
#include <iterator>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t gStopSignal = 0;  // the first stop signal noted, 0 for none
struct sigaction gOldActions[std::size(kStopSignals)];
bool gCaught = false;  // the noting handlers are installed
void (*gSecondSignal)(int) = nullptr;  // what a second stop signal does, when set

void HandleSignal(int sig) {
  if (gStopSignal == 0) {
    gStopSignal = sig;
    return;
  }
  if (gSecondSignal) gSecondSignal(sig);
  else EndAsSignalDoes(sig);
}

}  // namespace

void CatchStopSignals(void (*secondSignal)(int)) {
  gSecondSignal = secondSignal;
  if (gCaught) return;
  struct sigaction action {};
  action.sa_handler = HandleSignal;
  // Restarting system calls keeps a signal from failing a file operation half-way.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &action, &gOldActions[i]);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (gOldActions[i].sa_handler == SIG_IGN) sigaction(kStopSignals[i], &gOldActions[i], nullptr);
  }
  gCaught = true;
}

void RestoreStopSignals() {
  if (!gCaught) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &gOldActions[i], nullptr);
  gCaught = false;
}

void EndAsSignalDoes(int number) {
  signal(number, SIG_DFL);
  raise(number);
}

int StopSignal() { return gStopSignal; }

void NoteStopSignal(int number) {
  if (gStopSignal == 0) gStopSignal = number;
}

void StopOnSignal() {
  if (const int number = gStopSignal) throw StopRequested{number};
}

StopSignalGuard::StopSignalGuard(int number) { gStopSignal = number; }

StopSignalGuard::~StopSignalGuard() { gStopSignal = 0; }

}  // namespace platform
