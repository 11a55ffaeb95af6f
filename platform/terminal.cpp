// The ncurses terminal backend (being written).
#include "platform/terminal.h"

namespace platform {

std::unique_ptr<TerminalConsole> TerminalConsole::Open(std::string& whyNot) {
  whyNot = "the terminal backend is not built yet";
  return nullptr;
}

TerminalConsole::~TerminalConsole() = default;

}  // namespace platform
