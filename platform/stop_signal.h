// The signals that ask a program to stop: SIGTERM, SIGINT and SIGHUP. Their
// handlers only note the signal; a run looks at it between two lines and stops
// there, with its files whole, and a key read ends the interactive programs.
#pragma once

namespace platform {

// Installs the noting handlers for the three signals (system calls restart);
// a signal that the program was started ignoring (nohup) stays ignored.
// A second stop signal while one is noted calls `secondSignal` (async-signal-
// safe code only), or without one ends the program as the signal does by
// default: a program that does not come to its stop can still be ended. The
// actions they replace are kept for RestoreStopSignals.
void CatchStopSignals(void (*secondSignal)(int) = nullptr);
// Puts back the actions that CatchStopSignals replaced.
void RestoreStopSignals();

// The first stop signal noted since the program started, 0 when none.
int StopSignal();
// Notes a stop as if the signal had come: a Ctrl-C typed at the terminal is SIGINT.
void NoteStopSignal(int number);

// Ends the program as signal `number` does by default. Async-signal-safe: in
// its handler, the signal ends the program as the handler returns.
void EndAsSignalDoes(int number);

// The exit status of a program that a stop signal ended: 128 + its number.
inline int StopExitStatus(int number) { return 128 + number; }

// Thrown where a run stops between two lines for a stop signal; the run's end
// writes what was filed, logs the stop and ends the program with StopExitStatus.
struct StopRequested {
  int signal = 0;
};

// Throws StopRequested when a stop signal was noted.
void StopOnSignal();

// For tests: notes signal `number` for the guard's life and clears it at its end.
class StopSignalGuard {
 public:
  explicit StopSignalGuard(int number);
  ~StopSignalGuard();
  StopSignalGuard(const StopSignalGuard&) = delete;
  StopSignalGuard& operator=(const StopSignalGuard&) = delete;
};

}  // namespace platform
