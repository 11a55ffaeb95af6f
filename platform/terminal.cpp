// The ncurses terminal backend: draws the Screen model lazily as code page 437
// glyphs, reads keys as single bytes, and restores the terminal at the end and
// on the signals that end a program. The only file that includes ncurses.
#include "platform/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "platform/cp437.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDrawInterval = std::chrono::milliseconds(33);
// How long a lone Escape waits for the rest of a key sequence.
constexpr int kEscapeDelayMs = 100;
constexpr int kMinRows = 25;
constexpr int kMinCols = 80;

// What the signal handlers use: plain data, filled before the terminal is changed.
struct termios gSavedTty;
char gResetSequence[256];
size_t gResetLength = 0;
volatile sig_atomic_t gTerminalChanged = 0;
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[std::size(kEndingSignals)];

// Puts the terminal back as it was and lets the signal end the program.
// Only async-signal-safe calls.
void RestoreAndEnd(int sig) {
  if (gTerminalChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTty);
    const ssize_t written = write(STDOUT_FILENO, gResetSequence, gResetLength);
    (void)written;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RestoreAndEnd;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &action, &gOldActions[i]);
}

void RestoreSignalHandlers() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &gOldActions[i], nullptr);
}

// Appends a terminfo string without its padding marks ("$<5>").
void AppendCapability(std::string& out, const char* name) {
  const char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  for (const char* p = cap; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
}

void PrepareResetSequence() {
  std::string seq;
  for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(seq, name);
  gResetLength = std::min(seq.size(), sizeof gResetSequence);
  std::memcpy(gResetSequence, seq.data(), gResetLength);
}

// The glyphs are written as UTF-8, whatever character set the locale names.
void UseUtf8Characters() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

// The terminal's size as the kernel knows it, else from LINES and COLUMNS; 0 when unknown.
void TerminalSize(int& rows, int& cols) {
  rows = cols = 0;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows == 0 || cols == 0) {
    const char* l = std::getenv("LINES");
    const char* c = std::getenv("COLUMNS");
    rows = l ? std::atoi(l) : 0;
    cols = c ? std::atoi(c) : 0;
  }
}

std::string TermName() {
  const char* type = std::getenv("TERM");
  return type ? type : "";
}

std::string TooSmall(int rows, int cols) {
  return "needs a terminal of at least " + std::to_string(kMinCols) + " by " + std::to_string(kMinRows) +
         " (this one is " + std::to_string(cols) + " by " + std::to_string(rows) + ")";
}

class NcursesConsole final : public TerminalConsole {
 public:
  explicit NcursesConsole(SCREEN* term) : term_(term) {
    if (has_colors()) {
      start_color();
      colours_ = true;
    }
  }
  ~NcursesConsole() override { Close(false); }

  int ReadKey() override {
    if (pending_) return TakePending();
    Draw(false);
    return *ReadByte(-1);
  }

  std::optional<int> TakeWaitingKey() override {
    if (pending_) return TakePending();
    if (screen().version() != drawnVersion_ && Clock::now() - lastDraw_ > kDrawInterval) Draw(false);
    return ReadByte(0);
  }

  bool PauseFor(int ms) override {
    if (pending_) return true;
    Draw(false);
    pending_ = ReadByte(ms < 0 ? 0 : ms);
    return pending_.has_value();
  }

  void Tone(int, double) override { Bell(); }

  void Bell() override {
    if (!closed_) beep();
  }

  void Flush() override {
    if (!closed_) Draw(false);
  }

  void Close(bool printScreen) override {
    if (closed_) return;
    Draw(false);
    endwin();
    delscreen(term_);
    gTerminalChanged = 0;
    RestoreSignalHandlers();
    closed_ = true;
    if (printScreen) PrintRows();
  }

 private:
  int TakePending() {
    const int key = *pending_;
    pending_.reset();
    return key;
  }

  // Pushes the model to the terminal: the cells when they changed (or when
  // `allCells`), and the cursor always.
  void Draw(bool allCells) {
    const Screen& s = screen();
    if (allCells || s.version() != drawnVersion_) {
      cchar_t row[Screen::kCols];
      for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kCols; ++c) {
          const Cell& cell = s.At(r, c);
          const wchar_t glyph[2] = {static_cast<wchar_t>(cp437::ToUnicode(cell.ch)), 0};
          attr_t attrs = A_NORMAL;
          const short pair = ColourPair(cell.fg, cell.bg, attrs);
          setcchar(&row[c - 1], glyph, attrs, pair, nullptr);
        }
        mvwadd_wchnstr(stdscr, r - 1, 0, row, Screen::kCols);
      }
      drawnVersion_ = s.version();
    }
    wmove(stdscr, s.row() - 1, s.col() - 1);
    wrefresh(stdscr);
    lastDraw_ = Clock::now();
  }

  // The curses pair of a DOS colour pair, made on first use; bright foregrounds
  // are bold where the terminal has only eight colours.
  short ColourPair(uint8_t fg, uint8_t bg, attr_t& attrs) {
    fg &= 15;
    bg &= 15;
    const bool eight = !colours_ || COLORS < 16;
    if (eight && (fg & 8)) attrs |= A_BOLD;
    if (!colours_) {
      if ((bg & 7) != 0 && (fg & 7) == 0) attrs |= A_REVERSE;
      return 0;
    }
    short& pair = pairs_[fg][bg];
    if (pair == 0) {
      static constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
      const short cf = kCursesColour[fg & 7] + (!eight && (fg & 8) ? 8 : 0);
      const short cb = kCursesColour[bg & 7] + (!eight && (bg & 8) ? 8 : 0);
      if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, cf, cb) == OK) {
        pair = nextPair_++;
      } else {
        pair = -1;
      }
    }
    return pair < 0 ? 0 : pair;
  }

  // Waits up to `waitMs` (-1: for ever) for a key and returns its byte. Keys
  // without a code page 437 byte are dropped and the wait goes on.
  std::optional<int> ReadByte(int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    int failures = 0;
    for (;;) {
      int left = -1;
      if (waitMs >= 0) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
      }
      wtimeout(stdscr, left);
      wint_t ch = 0;
      const int got = wget_wch(stdscr, &ch);
      if (got == ERR) {
        if (waitMs >= 0) {
          if (Clock::now() >= deadline) return std::nullopt;
        } else if (++failures > 100) {
          TerminalLost();
        }
        continue;
      }
      failures = 0;
      if (got == KEY_CODE_YES) {
        if (ch == KEY_RESIZE) {
          Draw(true);
          continue;
        }
        if (ch == KEY_BACKSPACE) return kKeyBackspace;
        if (ch == KEY_ENTER) return kKeyEnter;
        return kKeyNone;
      }
      if (ch == 127 || ch == 8) return kKeyBackspace;
      if (ch < 128) return static_cast<int>(ch);
      if (const auto byte = cp437::FromUnicode(static_cast<char32_t>(ch))) return *byte;
    }
  }

  // Standard input has ended for good: nobody can answer, so the program ends.
  [[noreturn]] void TerminalLost() {
    Close(false);
    std::fputs("the terminal has gone away\n", stderr);
    std::_Exit(1);
  }

  // The screen's rows from the first to the last non-empty one, as ordinary text.
  void PrintRows() {
    const Screen& s = screen();
    int first = 1;
    int last = Screen::kRows;
    while (first <= last && s.RowTrimmed(first).empty()) ++first;
    while (last >= first && s.RowTrimmed(last).empty()) --last;
    std::string out;
    for (int r = first; r <= last; ++r) out += cp437::ToUtf8(s.RowTrimmed(r)) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

  SCREEN* term_;
  bool closed_ = false;
  bool colours_ = false;
  short pairs_[16][16] = {};
  short nextPair_ = 1;
  uint64_t drawnVersion_ = ~uint64_t{0};
  Clock::time_point lastDraw_{};
  std::optional<int> pending_;
};

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(std::string& whyNot) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    whyNot = "standard input and output must be a terminal";
    return nullptr;
  }
  int rows = 0;
  int cols = 0;
  TerminalSize(rows, cols);
  if (rows > 0 && cols > 0 && (rows < kMinRows || cols < kMinCols)) {
    whyNot = TooSmall(rows, cols);
    return nullptr;
  }
  UseUtf8Characters();
  tcgetattr(STDIN_FILENO, &gSavedTty);
  InstallSignalHandlers();
  gTerminalChanged = 1;
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) {
    gTerminalChanged = 0;
    RestoreSignalHandlers();
    whyNot = "cannot use a terminal of type \"" + TermName() + "\"";
    return nullptr;
  }
  PrepareResetSequence();
  const char* placeCursor = tigetstr("cup");
  const bool addressable = placeCursor != nullptr && placeCursor != reinterpret_cast<char*>(-1);
  if (!addressable || LINES < kMinRows || COLS < kMinCols) {
    endwin();
    delscreen(term);
    gTerminalChanged = 0;
    RestoreSignalHandlers();
    whyNot = addressable ? TooSmall(LINES, COLS) : "needs a terminal that can place the cursor (TERM=" + TermName() + ")";
    return nullptr;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  return std::make_unique<NcursesConsole>(term);
}

TerminalConsole::~TerminalConsole() = default;

}  // namespace platform
