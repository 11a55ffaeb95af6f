// The pseudo-terminal harness: forkpty, a libvterm screen fed with the
// program's output, and polling waits with both screens shown on a mismatch.
#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) platform::cp437::AppendUtf8(out, c);
  return out;
}

// Decodes by the lead byte: the mask 0x3F >> extra keeps its payload bits, and each following byte
// adds six more. For C3 A9, extra is 1, C3 & 0x1F gives 3, and (3 << 6) | 0x29 gives U+00E9. A
// sequence cut off by the end of the text yields what was read so far.
std::u32string FromUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out += c;
    i += 1 + extra;
  }
  return out;
}

std::u32string TrimRight(std::u32string s) {
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return s;
}

// Gives exactly one character per cell, so an index into a row's string is also its column. An
// untouched cell holds 0 and the right half of a double-width glyph holds 0xFFFFFFFF; both count
// as a blank. Combining marks after the first code point are dropped.
char32_t CellChar(const VTermScreenCell& cell) {
  const uint32_t c = cell.chars[0];
  return c == 0 || c == 0xFFFFFFFF ? U' ' : static_cast<char32_t>(c);
}

// The environment of a run: a fixed base plus the run's own entries.
std::vector<std::string> Environment(const ProgramRun& run) {
  std::map<std::string, std::string> env = {
      {"TERM", "xterm-256color"},
      {"LANG", "C.UTF-8"},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"HOME", run.workDir.string()},
  };
  // Assigning lets an entry of the run replace a base entry of the same name, for instance another
  // TERM.
  for (const auto& [name, value] : run.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// In a forked child: enters the work directory, takes on the file size limit
// and becomes the program.
[[noreturn]] void ExecProgram(const ProgramRun& run, std::vector<std::string>& env) {
  // The arrays hold bare pointers into env, program and args, so those strings must stay alive and
  // unchanged until execve has copied them. Both arrays must end in a null pointer.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = run.program;
  std::vector<std::string> args = run.args;
  std::vector<char*> argv = {program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Comes before execve, so a relative program path is looked up from the work directory. A failed
  // step leaves through _exit, which skips the exit handlers and stream buffers copied from the
  // test process; perror's text lands on the terminal or in the error pipe.
  if (::chdir(run.workDir.c_str()) != 0) {
    std::perror("chdir");
    ::_exit(126);
  }
  // Only the soft limit is lowered, and it survives execve. A write past it raises SIGXFSZ, or
  // fails with EFBIG when the program ignores that signal.
  if (run.fileSizeLimit > 0) {
    const struct rlimit limit {static_cast<rlim_t>(run.fileSizeLimit), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::perror("setrlimit");
      ::_exit(126);
    }
  }
  ::execve(program.c_str(), argv.data(), envp.data());
  std::perror("execve");
  ::_exit(127);
}

}  // namespace

// Stands outside the unnamed namespace because the friend declaration in PtySession names
// e2e::VtermCallbacks. The user pointer of each callback is the session itself, so a session must
// stay at its address while the emulator lives.
struct VtermCallbacks {
  static int PushLine(int cols, const VTermScreenCell* cells, void* user) {
    auto* self = static_cast<PtySession*>(user);
    std::u32string line;
    for (int c = 0; c < cols; ++c) line += CellChar(cells[c]);
    // Lines arrive as they leave the top of the screen, so scrollback_ runs from oldest to newest,
    // the order TerminalText prints.
    self->scrollback_.push_back(TrimRight(line));
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) static_cast<PtySession*>(user)->altScreen_ = value->boolean;
    return 1;
  }
  // Answers of the emulator (status reports) go back to the program.
  static void Output(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    // The callback is registered before forkpty has set master_, so an answer produced during
    // setup has nowhere to go and is dropped.
    if (self->master_ >= 0) {
      const ssize_t written = ::write(self->master_, bytes, len);
      (void)written;
    }
  }
};

namespace {
// Filled in by position, so the entries must keep the order of libvterm's struct. A null entry
// leaves that event without a handler.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, VtermCallbacks::TermProp, VtermCallbacks::Bell, nullptr, VtermCallbacks::PushLine, nullptr,
};
}  // namespace

std::string KorndalePath() { return KORNDALE_PROGRAM; }

std::string FallowbyPath() {
#ifdef FALLOWBY_PROGRAM
  return FALLOWBY_PROGRAM;
#else
  return "";
#endif
}

std::filesystem::path SourcePath(const std::string& relative) {
  return std::filesystem::path(WP_SOURCE_DIR) / relative;
}

// The code is packed inside the wait status: on Linux an exit with 2 arrives as 512 and becomes 2
// here, while death by a signal gives -1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

::testing::AssertionResult ExitsWith(PtySession& session, int code) {
  // WaitForExit also reads the remaining output, so a dump after a wrong exit code includes the
  // program's last words.
  const auto status = session.WaitForExit();
  if (!status) return ::testing::AssertionFailure() << "the program still runs:\n" << session.Dump();
  if (ExitCode(*status) != code)
    return ::testing::AssertionFailure() << "exit code " << ExitCode(*status) << " (wait status " << *status
                                         << "), not " << code << ":\n" << session.Dump();
  return ::testing::AssertionSuccess();
}

// Sets the emulator up completely before forking, with the same size as the kernel's window, so
// that the program's layout and the screen read by the tests agree from the first byte.
PtySession::PtySession(const ProgramRun& run) : rows_(run.rows), cols_(run.cols) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VtermCallbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  // Gives the screen a second buffer, so that the normal screen's contents come back when the
  // program leaves the alternate one.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  auto env = Environment(run);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
  // With pid_ at -1, Running is false and Kill and Signal do nothing, so the session can still be
  // destroyed after this failure.
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
    return;
  }
  // The child does not return from this call. The parent goes on and marks the master
  // close-on-exec, so that programs started later do not inherit this terminal.
  if (pid_ == 0) ExecProgram(run, env);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
  Kill();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  vterm_free(vt_);
}

void PtySession::Send(std::string_view bytes) {
  // A write may take only part of the bytes: if 3 of 5 are accepted, the last 2 go out on the next
  // turn.
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "cannot send keys: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtySession::Pump(int waitMs) {
  // Once the output has ended, poll would report the hangup at once and the waiting loops would
  // spin; sleeping keeps their pace while they wait for the exit.
  if (master_ < 0 || outputEnded_) {
    if (waitMs > 0) ::usleep(static_cast<useconds_t>(waitMs) * 1000);
    return;
  }
  struct pollfd p {master_, POLLIN, 0};
  // A timeout and an interrupted poll both simply return, because the callers loop on a deadline
  // of their own.
  if (::poll(&p, 1, waitMs) <= 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<size_t>(n));
      // Runs the callbacks before it returns, so the screen, scrollback_, bells_ and altScreen_
      // are up to date when Pump ends.
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      struct pollfd more {master_, POLLIN, 0};
      // Goes on without waiting while more is there, so a repaint that arrived in several pieces
      // is taken in before a condition is tested. A hangup counts as readiness too, and the next
      // read then sets outputEnded_.
      if (::poll(&more, 1, 0) > 0) continue;
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    outputEnded_ = true;  // EIO: the program and everything it started closed the terminal
    return;
  }
}

void PtySession::Reap(bool block) {
  // A process can be collected only once, after which its number may be reused, so a stored
  // status_ must stop further waitpid calls.
  if (pid_ <= 0 || status_) return;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == pid_) status_ = status;
}

bool PtySession::Running() {
  Reap(false);
  return pid_ > 0 && !status_;
}

// Calls waitpid itself because Reap does not ask for stops and would see a stopped program as
// still running.
bool PtySession::WaitForStop(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (pid_ > 0 && !status_ && Clock::now() < deadline) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (r == pid_ && WIFSTOPPED(status)) return true;
    // An exit noticed here has been collected, so its status must be kept for WaitForExit and
    // Running.
    if (r == pid_) status_ = status;
    else Pump(20);
  }
  return false;
}

void PtySession::Kill() {
  if (!Running()) return;
  ::kill(pid_, SIGKILL);
  // Blocking is brief, since SIGKILL ends even a stopped program, and it leaves no zombie behind.
  Reap(true);
}

void PtySession::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Changing the size makes the kernel send SIGWINCH to the terminal's foreground process group.
  // The emulator has the new size by then, so the repaint fits it.
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::Signal(int sig) {
  // Asking Running first collects a finished program, so that the signal cannot reach a stranger
  // that got the same process number.
  if (Running()) ::kill(pid_, sig);
}

bool PtySession::InLineMode() const {
  struct termios modes {};
  if (master_ < 0 || ::tcgetattr(master_, &modes) != 0) return false;
  return (modes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

// Two waits share one deadline: first for the exit, then for the end of the output. If a process
// left behind keeps the terminal open, the second wait runs to the deadline and the status is
// returned all the same.
std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running() && Clock::now() < deadline) Pump(20);
  if (Running()) return std::nullopt;
  // The last output may still be on its way.
  while (!outputEnded_ && Clock::now() < deadline) Pump(20);
  return status_;
}

std::u32string PtySession::Row(int row) const {
  std::u32string line;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell{};
    // Rows count from 1 here and from 0 in libvterm, so row 25 is read as 24. Blanks stay in,
    // which gives TextAt a full cols_ characters to index.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    line += CellChar(cell);
  }
  return line;
}

std::string PtySession::RowUtf8(int row) const { return Utf8(TrimRight(Row(row))); }

std::string PtySession::RowCp437(int row) const {
  std::string out;
  for (const char32_t c : TrimRight(Row(row))) {
    const auto byte = platform::cp437::FromUnicode(c);
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

std::string PtySession::TextAt(int row, int col, int length) const {
  // Column 5 with length 3 takes indices 4 to 6. A length past the right edge is cut short, but a
  // column more than one past the edge makes substr throw.
  return Utf8(Row(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(length)));
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int PtySession::CursorCol() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::string PtySession::Dump() const {
  std::string out = "cursor at row " + std::to_string(CursorRow()) + ", column " + std::to_string(CursorCol()) +
                    (altScreen_ ? ", alternate screen" : ", normal screen") + "\n";
  out += "    |" + std::string(static_cast<size_t>(cols_), '-') + "|\n";
  for (int r = 1; r <= rows_; ++r) {
    char number[16];
    // Three digits and a blank make four characters, which lines the bar up with the ruler above.
    std::snprintf(number, sizeof number, "%3d ", r);
    out += number + std::string("|") + Utf8(Row(r)) + "|\n";
  }
  return out;
}

std::string PtySession::TerminalText() const {
  std::vector<std::string> lines;
  // Scrolled-off lines come first, then the rows of the screen. Only empty lines at the very end
  // are dropped; those in between stay.
  for (const auto& line : scrollback_) lines.push_back(Utf8(line));
  for (int r = 1; r <= rows_; ++r) lines.push_back(RowUtf8(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool PtySession::WaitUntil(const std::function<bool()>& holds, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Takes in what has already arrived before the first test, so a zero timeout still tests the
    // condition once. When the deadline passes during the longer Pump below, the condition gets
    // one last test before the wait gives up.
    Pump(0);
    if (holds()) return true;
    if (Clock::now() >= deadline) return false;
    Pump(20);
  }
}

::testing::AssertionResult PtySession::Await(const std::function<bool()>& holds, const std::string& expected) {
  if (WaitUntil(holds)) return ::testing::AssertionSuccess();
  // Dump runs only after the wait has failed, so it shows the screen as it stood at the timeout.
  return ::testing::AssertionFailure() << "waited " << kWaitTimeout.count() << " ms for " << expected
                                       << "\nactual screen:\n"
                                       << Dump();
}

::testing::AssertionResult PtySession::WaitForRow(int row, std::string_view utf8) {
  const std::string want(utf8);
  return Await([&] { return RowUtf8(row) == want; },
               "row " + std::to_string(row) + " to be\n    |" + want + "|");
}

::testing::AssertionResult PtySession::WaitForRowBytes(int row, std::string_view bytes) {
  return WaitForRow(row, platform::cp437::ToUtf8(bytes));
}

::testing::AssertionResult PtySession::WaitForRowContains(int row, std::string_view utf8) {
  const std::string want(utf8);
  return Await([&] { return RowUtf8(row).find(want) != std::string::npos; },
               "row " + std::to_string(row) + " to contain \"" + want + "\"");
}

::testing::AssertionResult PtySession::WaitForTextAt(int row, int col, std::string_view utf8) {
  const std::string want(utf8);
  // TextAt counts characters, not bytes: an accented letter of two UTF-8 bytes has length 1.
  const int length = static_cast<int>(FromUtf8(want).size());
  return Await([&] { return TextAt(row, col, length) == want; },
               "\"" + want + "\" at row " + std::to_string(row) + ", column " + std::to_string(col));
}

::testing::AssertionResult PtySession::WaitForCursor(int row, int col) {
  return Await([&] { return CursorRow() == row && CursorCol() == col; },
               "the cursor at row " + std::to_string(row) + ", column " + std::to_string(col));
}

::testing::AssertionResult PtySession::WaitForScreenContains(std::string_view utf8) {
  const std::string want(utf8);
  return Await(
      [&] {
        // Each row is searched by itself without its trailing blanks, so a text wrapped over two
        // rows is not found.
        for (int r = 1; r <= rows_; ++r)
          if (RowUtf8(r).find(want) != std::string::npos) return true;
        return false;
      },
      "a row containing \"" + want + "\"");
}

PlainRun RunWithoutTerminal(const ProgramRun& run, std::chrono::milliseconds timeout) {
  // The default status of -1 is not a normal exit, so ExitCode gives -1 when the pipes could not
  // be made.
  PlainRun result;
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  auto env = Environment(run);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::setsid();  // no controlling terminal
    ExecProgram(run, env);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  const auto deadline = Clock::now() + timeout;
  // Both pipes are watched together, since a program blocked on one full pipe would never finish
  // the other. The parent has closed its write ends by now; otherwise end of file would not come.
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && Clock::now() < deadline) {
    // Slices of 50 ms let the loop look at the deadline even when the program is silent.
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hangup must be accepted as well, because end of file can be reported without POLLIN.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  // The program may close its outputs and run on, so the exit is awaited separately under the same
  // deadline. After a kill the status names the signal, and ExitCode gives -1.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program still runs after " << timeout.count() << " ms; killed";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(10000);
  }
  result.status = status;
  return result;
}

}  // namespace e2e
