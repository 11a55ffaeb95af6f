// Line input and the upper-case key read, shared by every console backend.
#include "platform/console.h"

#include "platform/ascii.h"

namespace platform {

Console::Console() {
  screen_.onBell = [this] { Bell(); };
}

namespace {

int UpperKey(int key) { return key >= 0 && key < 128 ? UpperAscii(static_cast<char>(key)) : key; }

}  // namespace

int Console::ReadKeyUpper() { return UpperKey(ReadKey()); }

std::optional<int> Console::ReadKeyUpperUnlessStopped() {
  const auto key = ReadKeyUnlessStopped();
  if (!key) return std::nullopt;
  return UpperKey(*key);
}

std::string Console::ReadLine(bool questionMark) {
  if (questionMark) screen_.Print("? ");
  const int startRow = screen_.row();
  std::string typed;
  for (;;) {
    const int key = ReadKey();
    if (key == kKeyEnter) return typed;
    if (key == kKeyBackspace || key == 127) {
      if (typed.empty()) continue;
      typed.pop_back();
      // Step back over the echoed character and blank it, unless it sits on another row.
      if (screen_.col() > 1 && screen_.row() == startRow) {
        const int row = screen_.row();
        const int col = screen_.col() - 1;
        screen_.PrintAt(row, col, " ");
        screen_.Locate(row, col);
      }
      continue;
    }
    if (key < 32 || key == kKeyNone) continue;  // other control keys type nothing
    typed += static_cast<char>(key);
    screen_.Print(std::string(1, static_cast<char>(key)));
  }
}

}  // namespace platform
