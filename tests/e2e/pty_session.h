// Runs a built program in an 80 by 25 pseudo-terminal and reads its screen
// through libvterm, a real terminal emulator; or runs it without a terminal.
// Every wait polls the program's output until its condition holds or a timeout passes.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

namespace e2e {

inline constexpr std::chrono::milliseconds kWaitTimeout{10000};

// True when the programs under test carry the stop points (WP_STOP_AT), as a
// build with WP_STOP_POINTS on makes them.
#ifdef WP_PROGRAMS_HAVE_STOP_POINTS
inline constexpr bool kStopPoints = true;
#else
inline constexpr bool kStopPoints = false;
#endif
// The first line of a test that needs a stop point: without them it skips, saying why.
#define E2E_NEEDS_STOP_POINTS() \
  if (!e2e::kStopPoints) GTEST_SKIP() << "the programs are built without stop points (WP_STOP_POINTS=OFF)"

// Keys as a terminal sends them (the programs switch the keypad to application mode).
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCursorUp = "\x1bOA";
inline constexpr std::string_view kF1 = "\x1bOP";

// A row that shows `text` from column `col` (from 1).
inline std::string At(int col, const std::string& text) { return std::string(static_cast<size_t>(col - 1), ' ') + text; }

// A prompt-line text where row 25 shows it: centred, halves to the even column,
// trailing blanks removed as the row compares.
inline std::string PromptRow(const std::string& text) {
  std::string row = At(static_cast<int>(std::nearbyint(40 - text.size() / 2.0)), text);
  return row.erase(row.find_last_not_of(' ') + 1);
}

// The built programs and the source tree, as the build names them.
std::string KorndalePath();
std::string FallowbyPath();
std::filesystem::path SourcePath(const std::string& relative);

struct ProgramRun {
  std::string program;
  std::filesystem::path workDir;
  // Added to the environment every run gets (TERM, LANG, PATH, HOME); nothing
  // else of the test's own environment is passed on, so SAMAPI and SAMDATA are
  // unset unless given here.
  std::map<std::string, std::string> env = {};
  int rows = 25;
  int cols = 80;
  // The program's arguments, after its name.
  std::vector<std::string> args = {};
  // The size in bytes a file the program writes may grow to, as a full disk
  // would stop it (RLIMIT_FSIZE); 0 for no limit.
  uint64_t fileSizeLimit = 0;
};

class PtySession {
 public:
  explicit PtySession(const ProgramRun& run);
  ~PtySession();  // kills the program when it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes as keys.
  void Send(std::string_view bytes);

  // A row (from 1) as UTF-8, trailing blanks removed.
  std::string RowUtf8(int row) const;
  // A row with every glyph turned back into its code page 437 byte ('?' where
  // there is none), trailing blanks removed.
  std::string RowCp437(int row) const;
  // `length` characters from (row, col), as UTF-8.
  std::string TextAt(int row, int col, int length) const;
  // All rows, numbered, with the cursor position: for failure messages.
  std::string Dump() const;
  int CursorRow() const;
  int CursorCol() const;
  bool OnAlternateScreen() const { return altScreen_; }
  // The bells the terminal has rung so far (tones ring it too).
  int Bells() const { return bells_; }
  // Every byte the program has written to the terminal so far.
  const std::string& Output() const { return output_; }

  // Reads output until `holds` is true; false when the timeout passed first.
  bool WaitUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout = kWaitTimeout);
  // The row equals `utf8` (trailing blanks aside).
  ::testing::AssertionResult WaitForRow(int row, std::string_view utf8);
  // The row equals the code page 437 bytes `bytes`, compared as glyphs.
  ::testing::AssertionResult WaitForRowBytes(int row, std::string_view bytes);
  ::testing::AssertionResult WaitForRowContains(int row, std::string_view utf8);
  // `utf8` stands at (row, col).
  ::testing::AssertionResult WaitForTextAt(int row, int col, std::string_view utf8);
  ::testing::AssertionResult WaitForCursor(int row, int col);
  // Some row contains `utf8`.
  ::testing::AssertionResult WaitForScreenContains(std::string_view utf8);

  // Waits for the program to end and for its last output; the wait status, or
  // nothing when it still runs after the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = kWaitTimeout);
  bool Running();
  // Waits until the program stops itself at a point of the test seam
  // (WP_STOP_AT, support/test_seams.h); false when it ended or the timeout passed first.
  bool WaitForStop(std::chrono::milliseconds timeout = kWaitTimeout);
  void Kill();
  // Gives the terminal a new size, as a window that is resized.
  void Resize(int rows, int cols);
  // Sends a signal to the program.
  void Signal(int sig);
  // Whether the terminal echoes and edits lines again, as a shell leaves it.
  bool InLineMode() const;
  // What the terminal shows after the program: the lines scrolled off the top,
  // then the screen rows, trailing blanks and trailing empty rows removed.
  std::string TerminalText() const;

 private:
  // Reads what the program wrote, waiting up to `waitMs` for the first bytes.
  void Pump(int waitMs);
  void Reap(bool block);
  std::u32string Row(int row) const;
  ::testing::AssertionResult Await(const std::function<bool()>& holds, const std::string& expected);

  friend struct VtermCallbacks;

  pid_t pid_ = -1;
  int master_ = -1;
  bool outputEnded_ = false;
  std::optional<int> status_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  bool altScreen_ = false;
  int bells_ = 0;
  std::vector<std::u32string> scrollback_;
  std::string output_;
};

// The exit code of a wait status, or -1 when the program did not exit normally.
int ExitCode(int status);
// The program ends within the wait's timeout with exit code `code`; the
// failure shows the screen.
::testing::AssertionResult ExitsWith(PtySession& session, int code);

struct PlainRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the program as a scheduler does: in a session of its own without a
// controlling terminal, standard input from /dev/null, its output into pipes.
PlainRun RunWithoutTerminal(const ProgramRun& run, std::chrono::milliseconds timeout = kWaitTimeout);

}  // namespace e2e
