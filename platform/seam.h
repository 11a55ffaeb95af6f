// The seam through which the tests watch and steer the file layer and the
// programs: an observer that a test installs. Nothing in the programs installs
// one, so every call here is a look at one empty pointer; the faults, the crash
// model and the stop points themselves are built in tests/support.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::files {
// The operations of the file layer a test may make fail: Write every write of
// file content, Flush the flush to disk, Rename the rename of a replacement
// (and RenameNew), Read every whole-file read and every ByteReader::Read,
// DirectoryFlush the flush of a directory by SyncDirectory.
enum class FaultOp { Write, Flush, Rename, Read, DirectoryFlush };
}  // namespace platform::files

namespace platform::seam {

class Observer {
 public:
  virtual ~Observer() = default;
  // Before an operation on a DOS name (the directory's path for
  // DirectoryFlush): throws RunError to make the operation fail.
  virtual void Before(files::FaultOp op, const std::string& name) = 0;
  // The file at `path` is about to be written; its first `flushedLength`
  // bytes are on the disk for sure.
  virtual void Writing(const std::string& path, int64_t flushedLength) = 0;
  // The file at `path` was flushed to the disk.
  virtual void Flushed(const std::string& path) = 0;
  // A file is about to be renamed over `target`; then Renamed says how it went.
  virtual void Renaming(const std::string& target) = 0;
  virtual void Renamed(const std::string& from, const std::string& target, bool done) = 0;
  // The directory `dir` was flushed: the renames into it are on the disk.
  virtual void DirectoryFlushed(const std::string& dir) = 0;
  // The program reached the named point (platform/stop_points.h).
  virtual void Reached(std::string_view point) = 0;
};

namespace detail {
inline Observer* installed = nullptr;
}  // namespace detail

// The observer in force, or null (always, in the programs).
inline Observer* Installed() { return detail::installed; }
// Installs an observer, or none with null; returns the one it replaces.
inline Observer* Install(Observer* observer) {
  Observer* before = detail::installed;
  detail::installed = observer;
  return before;
}

// The program reached a named point: the installed observer, if any, acts.
inline void Reached(std::string_view point) {
  if (Observer* o = Installed()) o->Reached(point);
}

}  // namespace platform::seam
