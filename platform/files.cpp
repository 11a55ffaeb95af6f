// The file layer over POSIX calls. errno becomes an error number in exactly one
// place, ErrorNumberFromErrno; everything else throws through Fail.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/run_error.h"
#include "platform/seam.h"

namespace platform::files {
namespace {

// The test seam's look before an operation: an installed observer may make it fail.
void CheckFault(FaultOp op, const std::string& name) {
  if (seam::Observer* o = seam::Installed()) o->Before(op, name);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithSeparator(std::string_view dosDirectory) {
  const std::string dir(dosDirectory);
  return dir.ends_with('/') || dir.ends_with('\\') ? dir : dir + "/";
}

namespace {

// What the crash model of the test seam is told; nothing without an observer.
void NoteWriting(const std::string& path, off_t flushedLength) {
  if (seam::Observer* o = seam::Installed()) o->Writing(path, flushedLength);
}

void NoteFlushed(const std::string& path) {
  if (seam::Observer* o = seam::Installed()) o->Flushed(path);
}

void NoteRenaming(const std::string& target) {
  if (seam::Observer* o = seam::Installed()) o->Renaming(target);
}

void NoteRenamed(const std::string& from, const std::string& target, bool done) {
  if (seam::Observer* o = seam::Installed()) o->Renamed(from, target, done);
}

void NoteDirectoryFlushed(const std::string& dir) {
  if (seam::Observer* o = seam::Installed()) o->DirectoryFlushed(dir);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a failed call named: a file, whose absence is 53 and 76 only when its
// directory is missing too, or a directory, whose absence is always 76.
enum class Named { File, Directory };

// Throws the failure errno `err` means for a call on `path` (`dosName` to the programs).
[[noreturn]] void Fail(int err, const std::string& path, std::string_view dosName, Named named = Named::File) {
  int number = ErrorNumberFromErrno(err);
  if (err == ENOENT && (named == Named::Directory || !IsDirectory(DirOf(path)))) number = kPathNotFound;
  throw RunError(number, std::string(dosName));
}

void WriteAllBytes(int fd, std::string_view content, const std::string& path, std::string_view dosName) {
  CheckFault(FaultOp::Write, std::string(dosName));
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, path, dosName);
    }
    done += static_cast<size_t>(n);
  }
}

// Reads an open file to its end into `out`, straight into it when its size is
// known; `out` keeps the memory it already has, so a reused string costs no
// allocation and no clearing.
void ReadFdInto(int fd, const std::string& path, std::string_view dosName, std::string& out) {
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const size_t size = known ? static_cast<size_t>(st.st_size) : 0;
  size_t done = 0;
  for (;;) {
    if (out.size() < done + 1) out.resize(std::max(done + 65536, size + 1));
    if (known && out.size() < size + 1) out.resize(size + 1);
    const size_t room = out.size() - done;
    const ssize_t n = ::read(fd, out.data() + done, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      Fail(err, path, dosName);
    }
    done += static_cast<size_t>(n);
    // A short read that reaches the known size is the end: no read of nothing after it.
    if (n == 0 || (known && done >= size && static_cast<size_t>(n) < room)) break;
  }
  out.resize(done);
}

std::string ReadFd(int fd, const std::string& path, std::string_view dosName) {
  std::string out;
  ReadFdInto(fd, path, dosName, out);
  return out;
}

// The whole content of a file just opened for reading (`fd` negative: the open
// failed, errno says why); a directory is refused. The file is closed.
// The seam's read fault, for a file opened for reading: closed, and the fault thrown.
void CheckReadFault(int fd, std::string_view dosName) {
  try {
    CheckFault(FaultOp::Read, std::string(dosName));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

std::string ReadOpened(int fd, const std::string& path, std::string_view dosName) {
  if (fd < 0) Fail(errno, path, dosName);
  CheckReadFault(fd, dosName);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    Fail(EISDIR, path, dosName);
  }
  std::string content = ReadFd(fd, path, dosName);
  ::close(fd);
  return content;
}

// The name with both separators as "/": the path to try before any search for
// letter case, since a name that opens as written needs none.
std::string AsWritten(std::string_view dosName) {
  std::string path(dosName);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path.empty() ? "." : path;
}

// Opens a file for reading by its name as written or, when that fails for a
// missing part, by its resolved path; `path` receives the path used.
int OpenForReading(std::string_view dosName, std::string& path) {
  path = AsWritten(dosName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    path = ResolvePath(dosName);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  return fd;
}

// Removes temporary files that a run killed in the middle of a replace left behind.
// A temporary file's name carries the process id of its writer; only files of
// processes that no longer run are removed.
void RemoveLeftoverTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.substr(0, kTempPrefix.size()) != kTempPrefix) continue;
    const std::string rest(name.substr(kTempPrefix.size()));
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    if (pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& name : stale) ::unlink((dir + "/" + name).c_str());
}

// The file a write goes to: a symbolic link is followed to the file it names.
std::string WriteTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved)) return resolved;
  // A dangling link: write the file it names.
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n <= 0) return path;
  target[n] = '\0';
  if (target[0] == '/') return target;
  return DirOf(path) + "/" + target;
}

}  // namespace

void ReportSizeLimitAsFullDisk() { ::signal(SIGXFSZ, SIG_IGN); }

int ErrorNumberFromErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return kBadFileName;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EISDIR:
    case ELOOP: return kPathFileAccessError;
    case EEXIST: return kFileAlreadyExists;
    case EXDEV: return kRenameAcrossDisks;
    default: return kDeviceIoError;
  }
}

std::string ResolvePath(std::string_view dosName) {
  std::string path;
  std::vector<std::string> parts;
  std::string part;
  const bool absolute = !dosName.empty() && (dosName[0] == '/' || dosName[0] == '\\');
  for (char c : dosName) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);

  if (absolute) path = "/";
  bool searching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.empty() || p == ".") continue;
    std::string chosen = p;
    const std::string base = path.empty() ? "." : path;
    if (searching && p != "..") {
      struct stat st {};
      const std::string exact = (path.empty() ? "" : (path == "/" ? "/" : path + "/")) + p;
      if (::lstat(exact.c_str(), &st) != 0) {
        searching = false;
        if (DIR* d = ::opendir(base.c_str())) {
          while (const dirent* e = ::readdir(d)) {
            if (SameIgnoringCase(e->d_name, p)) {
              chosen = e->d_name;
              searching = true;
              break;
            }
          }
          ::closedir(d);
        }
      }
    }
    if (path.empty()) path = chosen;
    else if (path == "/") path += chosen;
    else path += "/" + chosen;
  }
  if (path.empty()) path = ".";
  return path;
}

bool Exists(std::string_view dosName) {
  struct stat st {};
  return ::stat(ResolvePath(dosName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view dosName) { return IsDirectory(ResolvePath(dosName)); }

std::optional<uint64_t> Length(std::string_view dosName) {
  struct stat st {};
  if (::stat(ResolvePath(dosName).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string ReadAll(std::string_view dosName) {
  std::string path;
  const int fd = OpenForReading(dosName, path);
  return ReadOpened(fd, path, dosName);
}

void ReadOrCreateInto(std::string_view dosName, std::string& content) {
  std::string path;
  const int fd = OpenForReading(dosName, path);
  if (fd < 0 && errno == ENOENT) {
    const std::string target = WriteTarget(path);
    const int created = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (created < 0) Fail(errno, target, dosName);
    ::close(created);
    content.clear();
    return;
  }
  if (fd < 0) Fail(errno, path, dosName);
  CheckReadFault(fd, dosName);
  ReadFdInto(fd, path, dosName, content);
  ::close(fd);
}

std::string ReadOrCreate(std::string_view dosName) {
  std::string content;
  ReadOrCreateInto(dosName, content);
  return content;
}

std::string WritePath(std::string_view dosName) { return WriteTarget(ResolvePath(dosName)); }

std::string ReadPath(const std::string& path, std::string_view dosName) {
  return ReadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, dosName);
}

void SweepTemporaryFiles(const std::string& path) { RemoveLeftoverTemps(DirOf(path)); }

Replacement::Replacement(std::string path, std::string dosName)
    : path_(std::move(path)), dosName_(std::move(dosName)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    mode_ = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  temp_ = DirOf(path_) + "/" + std::string(kTempPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    temp_.clear();
    Fail(errno, path_, dosName_);
  }
  NoteWriting(temp_, 0);
}

Replacement::~Replacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void Replacement::Write(std::string_view bytes) { WriteAllBytes(fd_, bytes, path_, dosName_); }

void Replacement::Commit() {
  if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) Fail(errno, path_, dosName_);
  CheckFault(FaultOp::Flush, dosName_);
  if (::fsync(fd_) != 0) Fail(errno, path_, dosName_);
  NoteFlushed(temp_);
  if (::close(std::exchange(fd_, -1)) != 0) Fail(errno, path_, dosName_);
  CheckFault(FaultOp::Rename, dosName_);
  NoteRenaming(path_);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    NoteRenamed(temp_, path_, false);
    Fail(err, path_, dosName_);
  }
  NoteRenamed(temp_, path_, true);
  temp_.clear();
}

void ReplaceAtPath(const std::string& path, std::string_view dosName, std::string_view content) {
  // The rename would replace a file its user may not write: refuse it as
  // opening that file for writing would be refused.
  if (::access(path.c_str(), F_OK) == 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    Fail(errno, path, dosName);
  Replacement replacement(path, std::string(dosName));
  replacement.Write(content);
  replacement.Commit();
}

void SyncDirectory(const std::string& path) {
  const std::string dir = DirOf(path);
  CheckFault(FaultOp::DirectoryFlush, dir);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) Fail(errno, dir, dir);
  if (::fsync(dirFd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(dirFd);
    Fail(err, dir, dir);
  }
  ::close(dirFd);
  NoteDirectoryFlushed(dir);
}

std::string ReadForRewrite(const std::string& path, std::string_view dosName) {
  const std::string dir = DirOf(path);
  std::string text;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) Fail(errno, path, dosName);
    // A missing file in a directory that is there is no error: the rewrite makes it.
    if (!IsDirectory(dir)) Fail(ENOENT, path, dosName);
  } else if (S_ISDIR(st.st_mode)) {
    Fail(EISDIR, path, dosName);
  } else {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno, path, dosName);
    if (S_ISREG(st.st_mode)) text = ReadPath(path, dosName);
  }
  // The new file is made in its directory, so that directory must take it.
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) Fail(errno, path, dosName);
  return text;
}

void ReplaceAll(std::string_view dosName, std::string_view content) {
  const std::string path = WritePath(dosName);
  RemoveLeftoverTemps(DirOf(path));
  ReplaceAtPath(path, dosName, content);
  SyncDirectory(path);
}

void KeptFiles::Add(std::string_view dosName) {
  if (dosName.empty()) return;
  const std::string path = WritePath(dosName);
  Kept k;
  k.dosName = std::string(dosName);
  k.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    k.exists = true;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
  }
  struct stat dir {};
  if (::stat(DirOf(path).c_str(), &dir) == 0) {
    k.placed = true;
    k.dirDev = dir.st_dev;
    k.dirIno = dir.st_ino;
    k.base = BaseOf(path);
  }
  files_.push_back(std::move(k));
}

const std::string* KeptFiles::Match(const std::string& path) const {
  if (files_.empty()) return nullptr;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  struct stat dir {};
  const bool placed = ::stat(DirOf(path).c_str(), &dir) == 0;
  const std::string base = BaseOf(path);
  for (const Kept& k : files_) {
    // The number of a kept file deleted since is free for another file.
    struct stat now {};
    if (exists && k.exists && k.dev == st.st_dev && k.ino == st.st_ino && ::stat(k.path.c_str(), &now) == 0 &&
        now.st_dev == k.dev && now.st_ino == k.ino)
      return &k.dosName;
    if (placed && k.placed && k.dirDev == dir.st_dev && k.dirIno == dir.st_ino && SameIgnoringCase(k.base, base))
      return &k.dosName;
  }
  return nullptr;
}

namespace {

// What a file that is not a regular one is, for the refusal of a side file.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

[[noreturn]] void RefuseSideFile(std::string_view dosName, const std::string& why) {
  throw RefusedSideFile(std::string(dosName), std::string(dosName) + " " + why);
}

[[noreturn]] void RefuseNotPlain(std::string_view dosName, mode_t mode) {
  RefuseSideFile(dosName, "is " + KindOf(mode) + ", not a plain file");
}

[[noreturn]] void RefuseKept(std::string_view dosName, const std::string& keptName) {
  RefuseSideFile(dosName, "leads to " + keptName + ", a file the programs keep");
}

// The side file's checks on the file at `path` as it stands now: `st` its
// status when it is there. Refusals first, then the rights to write it.
void CheckSideFileAt(const std::string& path, std::string_view dosName, const KeptFiles& kept, const struct stat* st) {
  if (st && !S_ISREG(st->st_mode)) RefuseNotPlain(dosName, st->st_mode);
  if (const std::string* keptName = kept.Match(path)) RefuseKept(dosName, *keptName);
  if (st) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno, path, dosName);
    return;
  }
  const std::string dir = DirOf(path);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) Fail(errno, path, dosName);
}

// The side file's path and, when it is there, its status; throws the error of
// a status that cannot be had for any other reason than its absence.
std::string SideFilePath(std::string_view dosName, struct stat& st, bool& exists) {
  const std::string path = WritePath(dosName);
  exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Fail(errno, path, dosName);
  return path;
}

// True when the file open at `fd`, `length` bytes long, ends in the middle of
// a line: its last byte is neither CR nor LF.
bool EndsInsideLine(int fd, off_t length) {
  if (length <= 0) return false;
  char last = 0;
  return ::pread(fd, &last, 1, length - 1) == 1 && last != '\r' && last != '\n';
}

}  // namespace

void CheckSideFile(std::string_view dosName, const KeptFiles& kept) {
  struct stat st {};
  bool exists = false;
  const std::string path = SideFilePath(dosName, st, exists);
  CheckSideFileAt(path, dosName, kept, exists ? &st : nullptr);
}

void AppendSideFile(std::string_view dosName, std::string_view text, const KeptFiles& kept) {
  struct stat st {};
  bool exists = false;
  const std::string path = SideFilePath(dosName, st, exists);
  CheckSideFileAt(path, dosName, kept, exists ? &st : nullptr);
  // Without blocking: a FIFO put in its place since the check never holds the run.
  // Opened for reading too, for its last byte; a file its user may only write is written all the same.
  constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0666);
  if (fd < 0) {
    if (errno == ENXIO) RefuseNotPlain(dosName, S_IFIFO);
    Fail(errno, path, dosName);
  }
  // The file opened is the one checked: a regular file, none of those kept.
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Fail(err, path, dosName);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    RefuseNotPlain(dosName, st.st_mode);
  }
  if (const std::string* keptName = kept.Match(path)) {
    ::close(fd);
    RefuseKept(dosName, *keptName);
  }
  const off_t before = st.st_size;
  try {
    NoteWriting(path, before);
    if (EndsInsideLine(fd, before)) {
      std::string ended = "\r\n";
      ended.append(text);
      WriteAllBytes(fd, ended, path, dosName);
    } else {
      WriteAllBytes(fd, text, path, dosName);
    }
    CheckFault(FaultOp::Flush, std::string(dosName));
    if (::fsync(fd) != 0) Fail(errno, path, dosName);
    NoteFlushed(path);
  } catch (...) {
    // A part of the text written before a full disk stopped it is taken back.
    if (::ftruncate(fd, before) == 0) ::fsync(fd);
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) Fail(errno, path, dosName);
}

void WriteAt(std::string_view dosName, uint64_t offset, std::string_view bytes) {
  const std::string path = WriteTarget(ResolvePath(dosName));
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno, path, dosName);
  try {
    NoteWriting(path, static_cast<off_t>(offset));
    if (::ftruncate(fd, static_cast<off_t>(offset)) != 0 || ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
      Fail(errno, path, dosName);
    WriteAllBytes(fd, bytes, path, dosName);
    CheckFault(FaultOp::Flush, std::string(dosName));
    if (::fsync(fd) != 0) Fail(errno, path, dosName);
    NoteFlushed(path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) Fail(errno, path, dosName);
  if (!existed) SyncDirectory(path);
}

void Remove(std::string_view dosName) {
  const std::string path = ResolvePath(dosName);
  if (::unlink(path.c_str()) != 0) Fail(errno, path, dosName);
}

void RemoveIfExists(std::string_view dosName) {
  const std::string path = ResolvePath(dosName);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, path, dosName);
}

std::string FindName(std::string_view dosName) {
  const std::string path = ResolvePath(dosName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return UpperAscii(BaseOf(path));
}

Descriptor OpenLockFile(std::string_view dosName) {
  const std::string path = ResolvePath(dosName);
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) Fail(errno, path, dosName);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw RunError(kPathFileAccessError, std::string(dosName));
  return fd;
}

Descriptor OpenDirectory(std::string_view dosDirectory) {
  const std::string path = dosDirectory.empty() ? std::string(".") : ResolvePath(dosDirectory);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) Fail(errno, path, dosDirectory, Named::Directory);
  return fd;
}

bool SameFile(int fd, std::string_view dosName) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::lstat(ResolvePath(dosName).c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void RenameNew(std::string_view fromDosName, std::string_view toDosName) {
  const std::string from = ResolvePath(fromDosName);
  const std::string to = ResolvePath(toDosName);
  CheckFault(FaultOp::Rename, std::string(fromDosName));
  // A hard link cannot replace a file; where links are not to be had, the
  // rename follows a check, since only this program makes such names.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) Fail(errno, from, fromDosName);
  } else if (errno == EEXIST) {
    Fail(EEXIST, to, toDosName);
  } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) Fail(EEXIST, to, toDosName);
    if (::rename(from.c_str(), to.c_str()) != 0) Fail(errno, from, fromDosName);
  } else {
    Fail(errno, from, fromDosName);
  }
  SyncDirectory(to);
}

std::vector<std::string> FileNamesIn(std::string_view dosDirectory) {
  const std::string dir = ResolvePath(dosDirectory);
  DIR* d = ::opendir(dir.c_str());
  if (!d) Fail(errno, dir + "/.", dosDirectory);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

ByteReader::ByteReader(std::string_view dosName) : name_(dosName), path_(ResolvePath(dosName)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) Fail(errno, path_, dosName);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    Fail(err, path_, dosName);
  }
  length_ = static_cast<uint64_t>(st.st_size);
}

ByteReader::~ByteReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ByteReader::Read(uint64_t offset, size_t count) {
  CheckFault(FaultOp::Read, name_);
  std::string out(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno, path_, name_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

}  // namespace platform::files
