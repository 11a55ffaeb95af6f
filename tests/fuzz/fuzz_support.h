// Shared by the fuzz targets: one scratch directory per process, emptied before
// every input and removed once the process has ended, however it ended; the input split into parts at marker lines;
// a check that reports the input's fault and aborts, so the fuzzer keeps it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/random_wp.h"

namespace fuzzsupport {

// The directory every input runs in; made on first use, emptied by Reset.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  // Empties the directory and makes it the current directory.
  void Reset() {
    std::error_code ec;
    std::filesystem::current_path(path_, ec);
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wp-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    RemoveWhenEnded(path_);
  }

  // The directory is removed by a child that waits for this process to end,
  // however it ends: libFuzzer leaves by _Exit after a finding, a timeout or a
  // stop signal, where no exit handler runs, and SIGKILL runs nothing. The
  // child holds the reading end of a pipe whose writing end only this process
  // has; it sees the end of the file once this process is gone. This process
  // may have threads, so the child only makes calls that are safe after fork.
  static void RemoveWhenEnded(const std::filesystem::path& path) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    const std::string dir = path.string();
    const char* const argv[] = {"rm", "-rf", "--", dir.c_str(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[1]);
      // A stop signal for the terminal's process group reaches the child too: it stays to clean up.
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      // Holds none of the output pipes of whoever runs the target.
      const int devNull = ::open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
      char byte;
      while (::read(pipeFds[0], &byte, 1) != 0 && errno == EINTR) {
      }
      ::execv("/bin/rm", const_cast<char* const*>(argv));
      ::execv("/usr/bin/rm", const_cast<char* const*>(argv));
      ::_exit(1);
    }
    ::close(pipeFds[0]);
    if (child < 0) ::close(pipeFds[1]);
    // Otherwise the writing end stays open until this process ends.
  }

  std::filesystem::path path_;
};

inline void Write(const std::string& name, std::string_view text) {
  const std::filesystem::path p = Scratch::Get().path() / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline bool Has(const std::string& name) { return std::filesystem::exists(Scratch::Get().path() / name); }

inline std::string Read(const std::string& name) {
  std::ifstream in(Scratch::Get().path() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parts of an input, separated by lines of "=====" (LF before and after):
// seed files stay readable, and the fuzzer can still mix the parts.
inline constexpr std::string_view kMarker = "\n=====\n";
inline std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const size_t at = rest.find(kMarker);
    if (at == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + kMarker.size());
  }
  parts.emplace_back(rest);
  parts.resize(count);
  return parts;
}

inline std::string Shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "PROPERTY FAILED: %s\n", what.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, what)                          \
  do {                                                  \
    if (!(cond)) ::fuzzsupport::Fail(std::string(what)); \
  } while (0)

// True when `sub` appears in `all` in order (not necessarily together).
inline bool InOrder(const std::vector<std::string>& sub, const std::vector<std::string>& all) {
  size_t j = 0;
  for (const auto& s : sub) {
    while (j < all.size() && all[j] != s) ++j;
    if (j == all.size()) return false;
    ++j;
  }
  return true;
}

// The lines of a text that do not hold the key.
inline std::vector<std::string> OtherLines(const std::string& text, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& l : testsupport::ReadLines(text))
    if (l.find(key) == std::string::npos) out.push_back(l);
  return out;
}

}  // namespace fuzzsupport
