// The console of the tests: keys come from a script, tones and bells are
// recorded, and the screen is read row by row. A key asked for that the script
// does not have ends the run with ScriptExhausted instead of hanging.
#pragma once
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

class ScriptExhausted : public std::runtime_error {
 public:
  ScriptExhausted() : std::runtime_error("the program asked for a key the script does not have") {}
};

struct ToneRecord {
  int hz;
  double ticks;
  bool operator==(const ToneRecord&) const = default;
};

class ScriptedConsole : public Console {
 public:
  // Keys answered when the program waits for a key, one per byte.
  ScriptedConsole& Keys(std::string_view keys);
  // Keys that are already waiting when the program next tests the keyboard.
  ScriptedConsole& Waiting(std::string_view keys);
  // Typed text followed by Enter.
  ScriptedConsole& Line(std::string_view text);

  int ReadKey() override;
  std::optional<int> TakeWaitingKey() override;
  bool PauseFor(int ms) override;
  void Tone(int hz, double ticks) override { tones.push_back({hz, ticks}); }
  void Bell() override { ++bells; }

  bool ScriptDone() const { return script_.empty(); }

  std::vector<ToneRecord> tones;
  int bells = 0;
  int pauses = 0;
  // The screen as it stood each time the program waited for a key.
  std::vector<std::string> snapshots;

 private:
  struct Entry {
    int key;
    bool waiting;
  };
  std::deque<Entry> script_;
};

}  // namespace platform
