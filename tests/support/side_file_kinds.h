// The kinds of side file (the reject file, the logs) that every run refuses
// before it changes anything, made in a test directory, with the reason the
// report gives for each.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct RefusedSideFileKind {
  const char* name;
  // Makes `side` (a file name in `dir`) of this kind; `kept` is the kept file
  // a link into the database leads to.
  void (*make)(const std::filesystem::path& dir, const std::string& side, const std::string& kept);
  // The report's reason: the side file's name, then this.
  const char* why;
};

inline const std::vector<RefusedSideFileKind>& RefusedSideFileKinds() {
  namespace fs = std::filesystem;
  static const std::vector<RefusedSideFileKind> kinds = {
      {"link into a kept file",
       [](const fs::path& dir, const std::string& side, const std::string& kept) {
         fs::create_symlink(kept, dir / side);
       },
       "leads to "},
      {"FIFO",
       [](const fs::path& dir, const std::string& side, const std::string&) {
         ::mkfifo((dir / side).c_str(), 0644);
       },
       "is a FIFO, not a plain file"},
      {"directory",
       [](const fs::path& dir, const std::string& side, const std::string&) { fs::create_directory(dir / side); },
       "is a directory, not a plain file"},
  };
  return kinds;
}

// The whole reason the report gives for `side` of `kind`, leading to `kept`.
inline std::string RefusalReason(const RefusedSideFileKind& kind, const std::string& side, const std::string& kept) {
  std::string why = side + " " + kind.why;
  if (why.ends_with("leads to ")) why += kept + ", a file the programs keep";
  return why;
}

}  // namespace testsupport
