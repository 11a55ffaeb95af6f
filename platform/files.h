// The file layer: DOS file names mapped to Linux paths, whole-file reads,
// atomic whole-file replacement, appends and directory searches. Every failure
// is thrown as a RunError carrying the error number of the programs' tables.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"
#include "platform/run_error.h"

namespace platform::files {

// Maps a DOS name to a Linux path: `\` and `/` both separate directories, and
// each part that does not exist under exactly its name is looked up without
// regard to letter case. Parts that match nothing stay as written.
std::string ResolvePath(std::string_view dosName);

// The directory of a resolved path without its last "/": "." for a bare
// name, "/" for a name in the root.
std::string DirOf(const std::string& path);
// The last part of a resolved path, after its last "/".
std::string BaseOf(const std::string& path);
// A DOS name of a directory ending with a separator, "/" added when it ends
// with neither "/" nor "\", so that a file's name can follow it.
std::string WithSeparator(std::string_view dosDirectory);

// True when the name resolves to an existing regular file.
bool Exists(std::string_view dosName);
// True when the name resolves to an existing directory.
bool DirectoryExists(std::string_view dosName);

// The length of an existing file; nullopt when there is none.
std::optional<uint64_t> Length(std::string_view dosName);

// The whole content of an existing file. Throws 53 when missing, 76 when its
// directory is missing, 70 when access is refused, 57 on a read fault.
std::string ReadAll(std::string_view dosName);

// As ReadAll, but a missing file is first created empty (the DOS open for
// byte access). Throws 76 when the directory is missing.
std::string ReadOrCreate(std::string_view dosName);
// As ReadOrCreate, into a string whose memory is reused.
void ReadOrCreateInto(std::string_view dosName, std::string& content);

// Replaces the whole content of a file, or creates it: a Replacement of the
// file its name resolves to, then the flush of its directory. A file its user
// may not write is not replaced: 70, as its open for writing would fail. On
// any failure before the rename the old file stays as it was, the temporary
// file is removed, and the error is thrown; a failed flush of the directory
// after it is thrown as well. A symbolic link is written through to the file
// it names. Leftover temporary files of an earlier, killed run in that
// directory are removed first.
void ReplaceAll(std::string_view dosName, std::string_view content);

// The path that writes of a name go to: the name resolved, a symbolic link
// followed to the file it names. A run that writes the same files many times
// resolves each name once.
std::string WritePath(std::string_view dosName);

// As ReadAll, for a path already resolved; `dosName` names the file in errors.
std::string ReadPath(const std::string& path, std::string_view dosName);

// Removes the temporary files that killed runs left in the directory of
// `path` (a file's path). ReplaceAll does so at every call; a run that
// rewrites many files with ReplaceAtPath calls it once per directory.
void SweepTemporaryFiles(const std::string& path);

// One atomic replacement of the file at `path` (a Linux path, taken as it
// is): the new content is written to a temporary file beside it, and Commit
// flushes that to disk, gives it the old file's permissions (a new file those
// of a file created now) and renames it over `path`. Nothing changes before
// the rename; a failure at any point, or the end of the object before Commit,
// removes the temporary file and leaves the old file as it was. Failures are
// thrown as RunError naming `dosName`. The caller flushes the directory with
// SyncDirectory after the rename: at once for one file, once after the last
// file of a batch.
class Replacement {
 public:
  // Makes the temporary file. Throws the error of its creation.
  Replacement(std::string path, std::string dosName);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Appends bytes to the new content.
  void Write(std::string_view bytes);
  // Flushes the new content and renames it over the old file.
  void Commit();

 private:
  std::string path_;
  std::string dosName_;
  std::string temp_;  // the temporary file's path; empty once renamed
  int fd_ = -1;
  unsigned mode_ = 0;  // the permissions the new file gets
};

// A Replacement of a file that the programs write by its DOS name, for a path
// from WritePath, without the sweep for leftover temporary files and without
// the flush of the directory, which the caller makes once after the last file
// of a batch; until then a crash may leave the old file in place of the new
// one, each of them whole. A file its user may not write is not replaced: 70,
// as its open for writing would fail. Throws as ReplaceAll.
void ReplaceAtPath(const std::string& path, std::string_view dosName, std::string_view content);

// Flushes the directory of `path` (a file's path) to disk, so that the renames
// into it survive a crash. Throws the error's number (57 for a device fault).
void SyncDirectory(const std::string& path);

// The content of a file that a run is about to rewrite at `path` (a path from
// WritePath), checked as its open for writing would be: empty when the file
// is missing, or is no plain file (a pipe or a device would never end). Throws
// 76 when its directory is missing, 75 when a directory has its name, 70 when
// the file or its directory may not be written, or the error of its read.
std::string ReadForRewrite(const std::string& path, std::string_view dosName);

// The files the programs keep (the WP files, the configuration, the lookup
// file ...), which a side file may never lead to. Each is known as the file its
// name resolves to (device and inode, a symbolic link followed) and by its
// place (its directory's device and inode, and its name, letter case aside),
// so that a file made at that place after the set was made counts as well.
class KeptFiles {
 public:
  // Adds the file a DOS name stands for; an empty name adds nothing.
  void Add(std::string_view dosName);
  // The DOS name of the kept file that the file at `path` is, or would be once
  // made there; nullptr when it is none of them.
  const std::string* Match(const std::string& path) const;

 private:
  struct Kept {
    std::string dosName;
    std::string path;        // where its name led when it was added
    bool exists = false;     // the file was there then: dev and ino say which it is, while it is there
    uint64_t dev = 0, ino = 0;
    bool placed = false;     // its directory was there: dirDev, dirIno and base say where it goes
    uint64_t dirDev = 0, dirIno = 0;
    std::string base;
  };
  std::vector<Kept> files_;
};

// A side file: a file beside the database that the programs only ever append
// to (the reject file, the logs). It may be absent, or a regular file or a
// symbolic link to one, written through; anything else is refused (75, a
// RefusedSideFile naming it), nothing written: a FIFO, a directory or a device (never opened,
// so that nothing blocks or reacts), or a file that is one of `kept`. Also
// throws 70 when it, or the directory it would be made in, may not be
// written, 76 when that directory is missing. The check a run makes before it
// removes anything whose record goes to the side file.
void CheckSideFile(std::string_view dosName, const KeptFiles& kept);

// Appends text to a side file, checked as CheckSideFile and opened without
// blocking, creating it when missing, and flushes it. A last line without a
// line end (a CR or an LF: an append cut short) is ended with CR LF first, so
// that the text starts a line of its own. A failed append leaves the file as
// long as it was.
void AppendSideFile(std::string_view dosName, std::string_view text, const KeptFiles& kept);

// Why a side file is refused, in the error the checks throw: "KORNDALE.REJ
// is a FIFO, not a plain file", "ERROR.LOG leads to WP/1A.WP, a file the
// programs keep".
class RefusedSideFile : public RunError {
 public:
  RefusedSideFile(std::string dosName, std::string why)
      : RunError(kPathFileAccessError, std::move(dosName)), why_(std::move(why)) {}
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

// Sets a file's length to `offset` and writes `bytes` there, creating the file
// when missing, and flushes it (and, for a new file, its directory) to disk.
// Done again with the same arguments it gives the same file, which a redo of
// an interrupted batch of writes needs. Throws the error of the open, write or
// flush; the file then holds its first `offset` bytes at least.
void WriteAt(std::string_view dosName, uint64_t offset, std::string_view bytes);

// Deletes a file. Throws 53 when it does not exist.
void Remove(std::string_view dosName);

// Deletes a file when it exists; a missing file is no error.
void RemoveIfExists(std::string_view dosName);

// The DOS directory search for one name: the file-name part of the match in
// upper case, or empty when no file of that name exists (letter case aside).
std::string FindName(std::string_view dosName);

// Renames a file to a name that must not exist yet, and flushes the
// directory. Throws 58 when the new name exists, 53 when the file is missing,
// or the error of the rename; the file then keeps its name.
void RenameNew(std::string_view fromDosName, std::string_view toDosName);

// The names of the regular files in a directory, sorted by byte order.
// Throws 76 when the directory is missing, 70 when it may not be read.
std::vector<std::string> FileNamesIn(std::string_view dosDirectory);

// Reads parts of a file at given offsets, for files searched piece by piece.
class ByteReader {
 public:
  // Opens an existing file; throws as ReadAll.
  explicit ByteReader(std::string_view dosName);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  uint64_t Length() const { return length_; }
  // Up to `count` bytes from `offset` (0-based); fewer at the end of the file.
  std::string Read(uint64_t offset, size_t count);

 private:
  std::string name_;
  std::string path_;  // name_ as a Linux path
  int fd_ = -1;
  uint64_t length_ = 0;
};

// Opens the lock file of a name for reading and writing, creating it when
// missing, without following a symbolic link and without blocking (a FIFO of
// that name never stops the caller). Returns the open descriptor. Throws 76
// when its directory is missing, 70 when it may not be opened or made, 75 when
// the name is a directory, a symbolic link or any other file that is not a
// regular one.
Descriptor OpenLockFile(std::string_view dosName);

// Opens a directory (a DOS prefix ending with a separator, or empty for the
// current directory) for reading, for a lock on the directory itself. Returns
// the descriptor. Throws 76 when it is missing or not a directory, 70 when it
// may not be opened.
Descriptor OpenDirectory(std::string_view dosDirectory);

// True when the open descriptor and the name (a symbolic link not followed)
// are still the same file: false once the file was deleted or replaced.
bool SameFile(int fd, std::string_view dosName);

// Maps an errno value to the error number of the programs' error table.
int ErrorNumberFromErrno(int err);

// A write past the process's file size limit then fails with EFBIG, a full
// disk (61) to the programs, instead of SIGXFSZ killing the program half way
// through a file. Each program calls it once at its start.
void ReportSizeLimitAsFullDisk();

// The prefix of the temporary files of a Replacement.
inline constexpr std::string_view kTempPrefix = ".wp-tmp-";

}  // namespace platform::files
