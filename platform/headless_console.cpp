// The console of runs without a terminal.
#include "platform/headless_console.h"

#include "platform/cp437.h"
#include "platform/run_error.h"

namespace platform {

int HeadlessConsole::ReadKey() { throw RunError(kInputPastEnd, ""); }

void PrintScreenRows(const Screen& screen, std::FILE* out) {
  for (int row = 1; row <= Screen::kRows; ++row) {
    const std::string text = screen.RowTrimmed(row);
    // A row of blanks trims to an empty string and is left out, so the rows around it come out
    // with no gap between them.
    if (!text.empty()) std::fprintf(out, "%s\n", cp437::ToUtf8(text).c_str());
  }
}

}  // namespace platform
