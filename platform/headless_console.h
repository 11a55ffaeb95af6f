// A console without a terminal, for runs from a schedule: no key is ever
// waiting, pauses end at once and tones are silent. A key asked for ends the
// run with error 62, as reading past the end of the input would.
#pragma once
#include <cstdio>

#include "platform/console.h"

namespace platform {

class HeadlessConsole : public Console {
 public:
  int ReadKey() override;
  std::optional<int> TakeWaitingKey() override { return std::nullopt; }
  bool PauseFor(int) override { return false; }
  void Tone(int, double) override {}
  void Bell() override {}
};

// Prints the non-blank rows of a screen, trailing blanks removed, as UTF-8
// lines: the text of a fatal error report for a run without a terminal.
void PrintScreenRows(const Screen& screen, std::FILE* out);

}  // namespace platform
