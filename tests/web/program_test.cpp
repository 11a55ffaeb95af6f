// The program korndale-web as a station starts it: the line it prints once it
// listens, its end on SIGTERM, the access log, the password set from a pipe,
// and the starts it refuses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// The program run in the current directory with `args`, `input` on its standard input.
class Program {
 public:
  // Forks and runs the program with three pipes as its standard streams. The parent writes `input`
  // in one piece and closes that end, so the program reads end of file after it. If a pipe cannot
  // be made, pid_ stays -1 and nothing is started.
  explicit Program(const std::vector<std::string>& args, const std::string& input = {}) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // The copies on 0, 1 and 2 remain. A child that kept in[1] would hold its own standard input
      // open and never see its end.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
      std::vector<char*> argv{const_cast<char*>(KORNDALE_WEB_PROGRAM)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the arguments by this null pointer. The others point into `args`,
      // which outlives the call.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    [[maybe_unused]] const ssize_t n = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // A test that stops early, at a failed ASSERT for instance, leaves its program running. It is
  // killed and reaped here, so no process outlives the test.
  ~Program() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The first line of standard output, waited for at most 10 seconds.
  std::string FirstLine() {
    // Reads one byte at a time so that nothing after the newline is consumed. If the program ends
    // or goes quiet first, the part received so far is returned.
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Waits for the end; the exit status, or 128 + the signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the process number may be given to another process, so the destructor must no
    // longer send it a signal.
    ended_ = true;
    // A program killed by SIGKILL, signal 9, gives 137; one that could not be executed gives the
    // child's own 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Reads until the program's end of the pipe is closed, so it blocks while the program lives and
  // is best called after Wait. What it returns is consumed: a second call gives an empty string.
  std::string Errors() {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  bool ended_ = false;
};

// Sends one GET and returns the raw answer, status line and headers included, or an empty string
// if the connection fails.
std::string Fetch(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return answer;
}

// Gives each test its own directory with a configuration and one record for Q1ABC. The paths in
// the configuration are relative, so they lead into that directory.
class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n");
    dir.Write("WP/0C.WP", "C~Q1ABC N~Alice \r\n");
  }
  testsupport::TempDir dir;
};

// The port is known only from the printed line, so that line is read before the request. The log
// is read after Wait, when the program can write no more to it.
TEST_F(Station, ListensSaysWhereAndEndsCleanlyOnSigterm) {
  Program web({"--listen", "127.0.0.1:0"});
  std::smatch match;
  // The match refers into this string, so it has to be a named variable that lives as long as
  // `match` is used.
  const std::string line = web.FirstLine();
  ASSERT_TRUE(std::regex_match(line, match, std::regex("korndale-web: listening on http://127\\.0\\.0\\.1:([0-9]+)/")))
      << line << web.Errors();
  const int port = std::stoi(match[1]);
  ASSERT_NE(port, 0);
  const std::string answer = Fetch(port, "/entry/Q1ABC?secret=x");
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("<td>Alice</td>"), std::string::npos);
  ::kill(web.pid(), SIGTERM);
  EXPECT_EQ(web.Wait(), 0);
  const std::string log = dir.Read("WEB.LOG");
  // The request carried "?secret=x", but the pattern has a blank right after /entry/Q1ABC: the log
  // holds the path without its query. The line ends with CR LF.
  EXPECT_TRUE(std::regex_search(log, std::regex("^[0-9-]+ [0-9:]+ 127\\.0\\.0\\.1 GET /entry/Q1ABC 200 [0-9]+\r\n$")))
      << log;
}

// The program reads the password and its repetition as two lines. The differing pair goes first,
// while there is no WEB.PWD yet, so the check that none exists afterwards means something.
TEST_F(Station, SetsThePasswordFromAPipe) {
  Program differ({"--set-password"}, "one\ntwo\n");
  EXPECT_EQ(differ.Wait(), 1);
  EXPECT_FALSE(dir.Has("WEB.PWD"));
  Program set({"--set-password"}, "pw\npw\n");
  EXPECT_EQ(set.Wait(), 0) << set.Errors();
  EXPECT_EQ(dir.Read("WEB.PWD").rfind("$y$", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "WEB.PWD").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A listen address that is refused ends the program with status 2, a missing configuration with 1.
TEST_F(Station, RefusedStarts) {
  {
    Program open({"--listen", "0.0.0.0:0"});
    EXPECT_EQ(open.Wait(), 2);
    const std::string errors = open.Errors();
    EXPECT_NE(errors.find("0.0.0.0:0 is not a loopback address"), std::string::npos) << errors;
    // The refusal is exactly one line, with no usage text or second message after it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  {
    Program bad({"--listen", "somewhere"});
    EXPECT_EQ(bad.Wait(), 2);
  }
  // Removed only now, so the two starts above had a configuration and were refused for their
  // address alone.
  std::filesystem::remove(dir.path() / "KORNDALE.CFG");
  Program none({"--listen", "127.0.0.1:0"});
  EXPECT_EQ(none.Wait(), 1);
  EXPECT_NE(none.Errors().find("no KORNDALE.CFG in " + dir.path().string()), std::string::npos);
}

}  // namespace
