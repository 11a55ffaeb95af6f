// The real console: draws the Screen model in an ncurses terminal (code page 437
// glyphs, lazy drawing), reads keys as single code page 437 bytes, and ends the
// program on Ctrl-C at a key read.
#pragma once
#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

// The exit status of a program that Ctrl-C (the key, or SIGINT) ended: the
// terminal is restored and the program ends at its next key read.
inline constexpr int kInterruptedExitStatus = 130;

class TerminalConsole : public Console {
 public:
  // Opens the terminal. Returns nullptr and fills `whyNot` with a one-line
  // message when standard input or output is not a terminal or the terminal is
  // smaller than 80 by 25; nothing is changed on the terminal then.
  static std::unique_ptr<TerminalConsole> Open(std::string& whyNot);
  ~TerminalConsole() override;

  // Restores the terminal. With `printScreen`, the screen's non-empty rows are
  // printed afterwards to the ordinary terminal, so that a report stays readable.
  virtual void Close(bool printScreen) = 0;
};

}  // namespace platform
