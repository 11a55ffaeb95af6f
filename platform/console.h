// The console as the programs use it: the screen model, the keyboard, tones
// and the bell. The terminal backend and the scripted test console implement it.
#pragma once
#include <optional>
#include <string>

#include "platform/screen.h"

namespace platform {

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyBackspace = 8;
// What a key that gives no character (cursor and function keys) arrives as.
inline constexpr int kKeyNone = 0;

class Console {
 public:
  Console();
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }

  // Waits for one key and returns its byte (code page 437). Draws the screen first.
  virtual int ReadKey() = 0;
  // Never blocks: takes and returns a key when one is waiting.
  virtual std::optional<int> TakeWaitingKey() = 0;
  // Waits up to `ms` milliseconds or until a key is pressed, and leaves that key
  // waiting. Returns true when a key is waiting.
  virtual bool PauseFor(int ms) = 0;
  // Sounds a tone of `hz` for `ticks` clock ticks of 1/18.2 second.
  virtual void Tone(int hz, double ticks) = 0;
  virtual void Bell() = 0;
  // Pushes the screen to the display now, if the backend has one.
  virtual void Flush() {}

  // Waits for one key as ReadKey does, except that a stop signal (a typed
  // Ctrl-C too) noted before or during the wait gives no key instead of ending
  // the program: for a run that must log how it ended. A console without
  // signals reads its key.
  virtual std::optional<int> ReadKeyUnlessStopped() { return ReadKey(); }

  // ReadKey with a lower-case ASCII letter given as its upper case, as every
  // answer to a prompt is compared.
  int ReadKeyUpper();
  // ReadKeyUnlessStopped, its letter given in upper case in the same way.
  std::optional<int> ReadKeyUpperUnlessStopped();

  // One second, or until a key is pressed; the key stays waiting.
  bool PauseOneSecond() { return PauseFor(1000); }

  // Reads one typed line at the cursor, echoing it; Backspace removes the last
  // character; Enter ends it and the cursor stays on the line. With
  // `questionMark`, "? " is shown first.
  std::string ReadLine(bool questionMark);

 private:
  Screen screen_;
};

}  // namespace platform
