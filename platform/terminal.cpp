// The ncurses terminal backend: draws the Screen model lazily as code page 437
// glyphs (UTF-8, or line-drawing and ASCII where the locale is not UTF-8), reads
// keys as single bytes, ends on Ctrl-C as a clean quit, and restores the terminal
// at the end and on the signals that end a program. The only file that includes ncurses.
#include "platform/terminal.h"
#include "platform/stop_signal.h"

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
#include <term.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDrawInterval = std::chrono::milliseconds(33);
// How often "is a key waiting" asks the terminal: a run that tests the keyboard
// after every line so spends a system call on few of them, and a key is still
// seen within a millisecond.
constexpr auto kKeyLookInterval = std::chrono::milliseconds(1);
// How long a lone Escape waits for the rest of a key sequence.
constexpr int kEscapeDelayMs = 100;
constexpr int kMinRows = 25;
constexpr int kMinCols = 80;
// The byte a typed Ctrl-C arrives as in raw mode.
constexpr int kCtrlC = 3;
// How often a wait for a key looks whether SIGINT has come.
constexpr int kInterruptPollMs = 100;

// What the signal handlers use: plain data, filled before the terminal is changed.
struct termios gSavedTty;
char gResetSequence[256];
size_t gResetLength = 0;
volatile sig_atomic_t gTerminalChanged = 0;
// A second stop signal: puts the terminal back as it was and lets the signal
// end the program at once. Only async-signal-safe calls.
void RestoreAndEnd(int sig) {
  if (gTerminalChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTty);
    const ssize_t written = write(STDOUT_FILENO, gResetSequence, gResetLength);
    (void)written;
  }
  EndAsSignalDoes(sig);
}

// SIGTERM, SIGINT and SIGHUP, and a typed Ctrl-C, only note the stop
// (platform/stop_signal.h): whatever the program is writing finishes, a run
// stops between two lines, and the next key read ends the program.
void InstallSignalHandlers() { CatchStopSignals(RestoreAndEnd); }

void RestoreSignalHandlers() { RestoreStopSignals(); }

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

// Whether the terminal takes UTF-8, as the locale's character set says. A
// locale that names UTF-8 but is not installed still means a UTF-8 terminal.
bool UseLocaleCharacters() {
  if (std::setlocale(LC_CTYPE, "")) {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
  }
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name && *name) break;
  }
  if (!name || !(std::strstr(name, "UTF-8") || std::strstr(name, "utf-8") || std::strstr(name, "UTF8") ||
                 std::strstr(name, "utf8")))
    return false;
  return std::setlocale(LC_CTYPE, "C.UTF-8") || std::setlocale(LC_CTYPE, "C.utf8");
}

// How a code page 437 byte is drawn on a terminal without UTF-8: a line or
// block glyph as the letter of the terminal's alternate character set (double
// lines as single ones), anything else as its nearest ASCII character.
struct NarrowGlyph {
  char ascii;  // also the stand-in where the terminal lacks the line glyph
  char acs;    // the alternate character set letter, or 0
};

constexpr NarrowGlyph kNarrowGlyphs[256] = {
    // 0x00: null, faces, suits, bullets, circles, gender signs, notes, sun
    {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'*', 0},
    {'?', 0}, {'o', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'*', 0},
    // 0x10: triangles, arrows, double exclamation, pilcrow, section, bar
    {'>', 0}, {'<', 0}, {'|', 0}, {'!', 0}, {'?', 0}, {'?', 0}, {'-', 0}, {'|', 0},
    {'^', 0}, {'v', 0}, {'>', 0}, {'<', 0}, {'?', 0}, {'-', 0}, {'^', 0}, {'v', 0},
    // 0x20 to 0x7E: ASCII itself, filled in below; 0x7F the house
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {'?', 0},
    // 0x80: accented letters
    {'C', 0}, {'u', 0}, {'e', 0}, {'a', 0}, {'a', 0}, {'a', 0}, {'a', 0}, {'c', 0},
    {'e', 0}, {'e', 0}, {'e', 0}, {'i', 0}, {'i', 0}, {'i', 0}, {'A', 0}, {'A', 0},
    // 0x90: accented letters, currency signs
    {'E', 0}, {'?', 0}, {'?', 0}, {'o', 0}, {'o', 0}, {'o', 0}, {'u', 0}, {'u', 0},
    {'y', 0}, {'O', 0}, {'U', 0}, {'c', 0}, {'?', 0}, {'Y', 0}, {'P', 0}, {'f', 0},
    // 0xA0: accented letters, ordinals, inverted marks, fractions, guillemets
    {'a', 0}, {'i', 0}, {'o', 0}, {'u', 0}, {'n', 0}, {'N', 0}, {'a', 0}, {'o', 0},
    {'?', 0}, {'-', 0}, {'-', 0}, {'?', 0}, {'?', 0}, {'!', 0}, {'<', 0}, {'>', 0},
    // 0xB0: shades, then box drawing: vertical lines, right tees, upper right and lower right corners
    {'#', 'a'}, {'#', 'a'}, {'#', 'a'}, {'|', 'x'}, {'+', 'u'}, {'+', 'u'}, {'+', 'u'}, {'+', 'k'},
    {'+', 'k'}, {'+', 'u'}, {'|', 'x'}, {'+', 'k'}, {'+', 'j'}, {'+', 'j'}, {'+', 'j'}, {'+', 'k'},
    // 0xC0: box drawing: corners, tees, lines and crosses
    {'+', 'm'}, {'+', 'v'}, {'+', 'w'}, {'+', 't'}, {'-', 'q'}, {'+', 'n'}, {'+', 't'}, {'+', 't'},
    {'+', 'm'}, {'+', 'l'}, {'+', 'v'}, {'+', 'w'}, {'+', 't'}, {'-', 'q'}, {'+', 'n'}, {'+', 'v'},
    // 0xD0: box drawing, then the full block and the half blocks
    {'+', 'v'}, {'+', 'w'}, {'+', 'w'}, {'+', 'm'}, {'+', 'm'}, {'+', 'l'}, {'+', 'l'}, {'+', 'n'},
    {'+', 'n'}, {'+', 'j'}, {'+', 'l'}, {'#', '0'}, {'#', 0}, {'#', 0}, {'#', 0}, {'#', 0},
    // 0xE0: Greek letters and mathematical signs
    {'a', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'u', 0}, {'?', 0},
    {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0}, {'?', 0},
    // 0xF0: mathematical signs, degree, dots, root, superscripts, square, no-break space
    {'=', 0}, {'?', 0}, {'>', 0}, {'<', 0}, {'?', 0}, {'?', 0}, {'/', 0}, {'~', 0},
    {'o', 0}, {'.', 0}, {'.', 0}, {'?', 0}, {'n', 0}, {'2', 0}, {'#', 0}, {' ', 0},
};

static_assert(kNarrowGlyphs[0x7F].ascii == '?' && kNarrowGlyphs[0x80].ascii == 'C' && kNarrowGlyphs[0xC9].acs == 'l' &&
              kNarrowGlyphs[0xFF].ascii == ' ', "one entry per byte, in order");

NarrowGlyph NarrowGlyphOf(uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) return {static_cast<char>(byte), 0};
  return kNarrowGlyphs[byte];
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
  NcursesConsole(SCREEN* term, bool utf8) : term_(term), utf8_(utf8) {
    if (has_colors()) {
      start_color();
      colours_ = true;
    }
  }
  ~NcursesConsole() override { Close(false); }

  int ReadKey() override {
    const auto key = ReadKeyUnlessStopped();
    if (!key) EndOnInterrupt();
    return *key;
  }

  std::optional<int> ReadKeyUnlessStopped() override {
    if (StopSignal()) return std::nullopt;
    if (pending_) return TakePending();
    Draw(false);
    const int key = *ReadByte(-1);
    if (StopSignal()) return std::nullopt;
    return key;
  }

  // After Ctrl-C these hand out one Ctrl-C key and then report no key, so that
  // a running operation stops the way any key stops it and reaches its next key read.
  std::optional<int> TakeWaitingKey() override {
    if (pending_) return TakePending();
    if (StopSignal()) return InterruptKey();
    const auto now = Clock::now();
    if (screen().version() != drawnVersion_ && now - lastDraw_ > kDrawInterval) Draw(false);
    if (now - lastKeyLook_ < kKeyLookInterval) return std::nullopt;
    lastKeyLook_ = now;
    return ReadByte(0);
  }

  bool PauseFor(int ms) override {
    if (pending_) return true;
    if (StopSignal()) {
      pending_ = InterruptKey();
      return pending_.has_value();
    }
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
  std::optional<int> InterruptKey() {
    if (interruptHandedOut_) return std::nullopt;
    interruptHandedOut_ = true;
    return kCtrlC;
  }

  // A stop at a key read: a clean quit, with nothing half-written, since every
  // write of the program is done before it asks for a key. Ctrl-C (SIGINT)
  // exits with 130; SIGTERM and SIGHUP end the program as the signal does once
  // the terminal is restored.
  [[noreturn]] void EndOnInterrupt() {
    const int sig = StopSignal();
    Close(false);
    if (sig != SIGINT) EndAsSignalDoes(sig);
    std::exit(kInterruptedExitStatus);
  }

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
          wchar_t glyph[2] = {static_cast<wchar_t>(cp437::ToUnicode(cell.ch)), 0};
          attr_t attrs = A_NORMAL;
          if (!utf8_) NarrowCell(cell.ch, glyph[0], attrs);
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

  // A glyph for a terminal without UTF-8: the alternate character set's line
  // glyph (ncurses puts in an ASCII stand-in where the terminal lacks it), or ASCII.
  static void NarrowCell(uint8_t byte, wchar_t& glyph, attr_t& attrs) {
    const NarrowGlyph g = NarrowGlyphOf(byte);
    const chtype acs = g.acs ? NCURSES_ACS(g.acs) : 0;
    if ((acs & A_CHARTEXT) == 0) {
      glyph = static_cast<unsigned char>(g.ascii);
      return;
    }
    glyph = static_cast<wchar_t>(acs & A_CHARTEXT);
    attrs |= acs & A_ALTCHARSET;
  }

  // The curses pair of a screen colour pair, made on first use; bright foregrounds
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
  // without a code page 437 byte are dropped and the wait goes on. Ctrl-C, typed
  // or as SIGINT, sets the interrupt and comes back as its byte at once.
  std::optional<int> ReadByte(int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs < 0 ? 0 : waitMs);
    int failures = 0;
    for (;;) {
      if (StopSignal()) {
        interruptHandedOut_ = true;
        return kCtrlC;
      }
      int slice = kInterruptPollMs;
      if (waitMs >= 0) {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        slice = std::clamp(static_cast<int>(rest.count()), 0, kInterruptPollMs);
      }
      wtimeout(stdscr, slice);
      const auto asked = Clock::now();
      wint_t ch = 0;
      const int got = wget_wch(stdscr, &ch);
      if (got == ERR) {
        // No key well before the time was up: standard input has ended.
        if (Clock::now() - asked < std::chrono::milliseconds(slice / 2)) {
          if (++failures > 100) TerminalLost();
        } else {
          failures = 0;
        }
        if (waitMs >= 0 && Clock::now() >= deadline) return std::nullopt;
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
      if (ch == kCtrlC) {
        NoteStopSignal(SIGINT);
        continue;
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
    for (int r = first; r <= last; ++r) {
      const std::string row = s.RowTrimmed(r);
      if (utf8_) {
        out += cp437::ToUtf8(row);
      } else {
        for (const char b : row) out += NarrowGlyphOf(static_cast<uint8_t>(b)).ascii;
      }
      out += "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  }

  SCREEN* term_;
  bool utf8_;  // the terminal takes UTF-8; else line glyphs and ASCII
  bool interruptHandedOut_ = false;  // the Ctrl-C key went to a look for a waiting key
  bool closed_ = false;
  bool colours_ = false;
  short pairs_[16][16] = {};
  short nextPair_ = 1;
  uint64_t drawnVersion_ = ~uint64_t{0};
  Clock::time_point lastDraw_{};
  Clock::time_point lastKeyLook_{};  // when TakeWaitingKey last asked the terminal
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
  const bool utf8 = UseLocaleCharacters();
  // The terminal type is checked before the screen library starts: a refusal
  // then leaves nothing behind, neither on the terminal nor in memory.
  int found = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
    whyNot = "cannot use a terminal of type \"" + TermName() + "\"";
    return nullptr;
  }
  const char* placeCursor = tigetstr("cup");
  const bool addressable = placeCursor != nullptr && placeCursor != reinterpret_cast<char*>(-1);
  del_curterm(set_curterm(nullptr));
  if (!addressable) {
    whyNot = "needs a terminal that can place the cursor (TERM=" + TermName() + ")";
    return nullptr;
  }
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
  if (LINES < kMinRows || COLS < kMinCols) {
    endwin();
    delscreen(term);
    gTerminalChanged = 0;
    RestoreSignalHandlers();
    whyNot = TooSmall(LINES, COLS);
    return nullptr;
  }
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  return std::make_unique<NcursesConsole>(term, utf8);
}

TerminalConsole::~TerminalConsole() = default;

}  // namespace platform
