// The observer of platform/seam.h that the tests (and a program built with
// stop points) install at their start: the armed faults, the crash model's
// record of what is not yet on the disk, and the armed stop points.
#include "support/test_seams.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/run_error.h"

namespace platform {
namespace {

using files::FaultOp;

struct Fault {
  int nth = 0;  // 0: none armed
  int errorNumber = 0;
  int count = 0;
  std::string only;  // when not empty, only operations on this name count
};

struct ArmedPoint {
  std::string point;
  int nth = 1;
  int count = 0;
  std::function<void()> action;  // empty: drop the unflushed writes and stop
};

// A file written since its last flush.
struct UnflushedFile {
  std::string path;
  int64_t flushedLength = 0;  // the length the disk holds for sure
};
// A rename into a directory not flushed since.
struct UnflushedRename {
  std::string target;
  std::string oldFile;  // a second name of the file it replaced; empty: there was none
};

std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The point WP_STOP_AT names, if any.
std::optional<ArmedPoint> PointFromEnvironment() {
  std::optional<ArmedPoint> a;
  const char* value = std::getenv("WP_STOP_AT");
  if (!value || !*value) return a;
  const std::string text = value;
  const size_t colon = text.find(':');
  a.emplace();
  a->point = text.substr(0, colon);
  if (colon != std::string::npos) a->nth = std::atoi(text.c_str() + colon + 1);
  return a;
}

class TestSeams final : public seam::Observer {
 public:
  Fault faults[static_cast<int>(FaultOp::DirectoryFlush) + 1];  // one per FaultOp, the last one last
  std::optional<ArmedPoint> hook;                                // a StopHook's point
  std::optional<ArmedPoint> fromEnvironment = PointFromEnvironment();
  std::vector<UnflushedFile> unflushedFiles;
  std::vector<UnflushedRename> unflushedRenames;
  std::string keptOld;  // the second name Renaming made for the rename in hand

  bool Armed() const { return hook.has_value() || fromEnvironment.has_value(); }

  void Before(FaultOp op, const std::string& name) override {
    Fault& f = faults[static_cast<int>(op)];
    if (f.nth == 0) return;
    if (!f.only.empty() && f.only != name) return;
    if (++f.count == f.nth) {
      const int number = f.errorNumber;
      f = Fault{};
      throw RunError(number, name);
    }
  }

  void Writing(const std::string& path, int64_t flushedLength) override {
    if (!Armed()) return;
    for (const auto& f : unflushedFiles)
      if (f.path == path) return;
    unflushedFiles.push_back({path, flushedLength});
  }

  void Flushed(const std::string& path) override {
    std::erase_if(unflushedFiles, [&](const UnflushedFile& f) { return f.path == path; });
  }

  // Keeps the file the disk holds for sure under a second name (the first
  // rename since the directory's flush only).
  void Renaming(const std::string& target) override {
    keptOld.clear();
    if (!Armed() || RenamedSinceFlush(target)) return;
    const std::string keep = target + ".unflushed-old";
    if (::link(target.c_str(), keep.c_str()) == 0) keptOld = keep;
  }

  void Renamed(const std::string& from, const std::string& target, bool done) override {
    const std::string oldFile = std::exchange(keptOld, std::string());
    if (!done) {
      if (!oldFile.empty()) ::unlink(oldFile.c_str());
      return;
    }
    if (!Armed()) return;
    for (auto& f : unflushedFiles)
      if (f.path == from) f.path = target;
    if (!RenamedSinceFlush(target)) unflushedRenames.push_back({target, oldFile});
  }

  void DirectoryFlushed(const std::string& dir) override {
    std::erase_if(unflushedRenames, [&](const UnflushedRename& r) {
      if (DirOf(r.target) != dir) return false;
      if (!r.oldFile.empty()) ::unlink(r.oldFile.c_str());
      return true;
    });
  }

  void Reached(std::string_view point) override {
    if (hook && hook->point == point && ++hook->count == hook->nth) {
      const auto action = hook->action;
      action();
      return;
    }
    if (fromEnvironment && fromEnvironment->point == point && ++fromEnvironment->count == fromEnvironment->nth) {
      DropUnflushed();
      ::raise(SIGSTOP);
    }
  }

  void DropUnflushed() {
    for (const auto& f : unflushedFiles) (void)::truncate(f.path.c_str(), static_cast<off_t>(f.flushedLength));
    for (auto r = unflushedRenames.rbegin(); r != unflushedRenames.rend(); ++r) {
      if (r->oldFile.empty()) ::unlink(r->target.c_str());
      else ::rename(r->oldFile.c_str(), r->target.c_str());
    }
    unflushedFiles.clear();
    unflushedRenames.clear();
  }

  void ForgetUnflushed() {
    for (const auto& r : unflushedRenames)
      if (!r.oldFile.empty()) ::unlink(r.oldFile.c_str());
    unflushedFiles.clear();
    unflushedRenames.clear();
  }

 private:
  bool RenamedSinceFlush(const std::string& target) const {
    for (const auto& r : unflushedRenames)
      if (r.target == target) return true;
    return false;
  }
};

TestSeams& Seams() {
  static TestSeams seams;
  return seams;
}

// Installed before main, so that a point the environment arms is armed from
// the program's first write.
[[maybe_unused]] const bool installed = (seam::Install(&Seams()), true);

}  // namespace

namespace files {

void DropUnflushed() { Seams().DropUnflushed(); }
void ForgetUnflushed() { Seams().ForgetUnflushed(); }

FaultGuard::FaultGuard(FaultOp op, int nth, int errorNumber, std::string onlyName) {
  Seams().faults[static_cast<int>(op)] = Fault{nth, errorNumber, 0, std::move(onlyName)};
}

FaultGuard::~FaultGuard() {
  for (auto& f : Seams().faults) f = Fault{};
}

}  // namespace files

namespace seam {

bool Armed() { return Seams().Armed(); }

StopHook::StopHook(std::string point, int nth, std::function<void()> action) {
  Seams().hook = ArmedPoint{std::move(point), nth, 0, std::move(action)};
}

StopHook::~StopHook() {
  Seams().hook.reset();
  files::ForgetUnflushed();
}

}  // namespace seam
}  // namespace platform
