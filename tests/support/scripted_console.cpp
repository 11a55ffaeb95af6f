// The scripted test console.
#include "support/scripted_console.h"

namespace platform {

ScriptedConsole& ScriptedConsole::Keys(std::string_view keys) {
  // The cast keeps bytes above 127 positive where char is signed: 0x82 becomes 130, not -126.
  for (char c : keys) script_.push_back({static_cast<unsigned char>(c), false});
  return *this;
}

ScriptedConsole& ScriptedConsole::Waiting(std::string_view keys) {
  for (char c : keys) script_.push_back({static_cast<unsigned char>(c), true});
  return *this;
}

ScriptedConsole& ScriptedConsole::Line(std::string_view text) {
  Keys(text);
  script_.push_back({kKeyEnter, false});
  return *this;
}

int ScriptedConsole::ReadKey() {
  // Taken before the script is checked, so a run that ends in ScriptExhausted still records its
  // last screen.
  snapshots.push_back(screen().Dump());
  if (script_.empty()) throw ScriptExhausted();
  const int key = script_.front().key;
  script_.pop_front();
  return key;
}

std::optional<int> ScriptedConsole::TakeWaitingKey() {
  // Only the front entry counts: a waiting key behind an ordinary one stays hidden until ReadKey
  // takes that one.
  if (script_.empty() || !script_.front().waiting) return std::nullopt;
  const int key = script_.front().key;
  script_.pop_front();
  return key;
}

bool ScriptedConsole::PauseFor(int) {
  ++pauses;
  // The key stays in the script for TakeWaitingKey or ReadKey to take.
  return !script_.empty() && script_.front().waiting;
}

}  // namespace platform
