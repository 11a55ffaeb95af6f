// The redo record: each step as a line "KIND OFFSET LENGTH PATHLENGTH
// NAMELENGTH", then its path, name and bytes; the record ends with "END" and a
// hash of everything before it, so that only a whole record is redone.
#include "server/server_batch.h"

#include <cinttypes>
#include <cstdio>
#include <set>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/seam.h"
#include "platform/stop_points.h"

namespace merge {
namespace {

// Collects file replacements and offset writes as steps in memory; no file changes until Commit.
// Commit puts the steps into one record on disk, carries them out through Apply and removes the
// record. RedoLeftOver parses a record still on disk and runs the same Apply, so both routes make
// the same writes in the same order.
constexpr std::string_view kEnd = "END ";

constexpr uint64_t kHashStart = 1469598103934665603ULL;

// Takes the hash so far as `h`, so text may be hashed in pieces: Hash("b", Hash("a")) equals
// Hash("ab").
uint64_t Hash(std::string_view text, uint64_t h = kHashStart) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Fixed width, since FromRecord compares the line character for character: 255 becomes
// "00000000000000FF" and a newline.
std::string HashLine(uint64_t hash) {
  char end[32];
  std::snprintf(end, sizeof end, "%016" PRIX64 "\n", hash);
  return end;
}

}  // namespace

void ServerBatch::Replace(const std::string& path, const std::string& dosName, std::string text) {
  steps_.push_back({'R', path, dosName, 0, std::move(text), nullptr});
}

void ServerBatch::ReplaceWithKept(const std::string& path, const std::string& dosName, const std::string& text) {
  steps_.push_back({'R', path, dosName, 0, {}, &text});
}

void ServerBatch::WriteAt(const std::string& dosName, uint64_t offset, std::string bytes) {
  steps_.push_back({'W', platform::files::WritePath(dosName), dosName, offset, std::move(bytes), nullptr});
}

void ServerBatch::WriteRecord(const std::string& path, const std::string& dosName) const {
  platform::files::Replacement record(path, dosName);
  uint64_t hash = kHashStart;
  // Chaining the pieces gives the hash that FromRecord computes over the whole text at once,
  // without building that text in memory here.
  const auto write = [&](std::string_view piece) {
    hash = Hash(piece, hash);
    record.Write(piece);
  };
  for (const Step& s : steps_) {
    char head[96];
    // The lengths let paths and bytes hold newlines or "END ". A replacement of 3 bytes with a
    // path of 9 characters and a name of 5 starts "R 0 3 9 5", then 17 bytes follow.
    std::snprintf(head, sizeof head, "%c %" PRIu64 " %zu %zu %zu\n", s.kind, s.offset, s.bytes().size(),
                  s.path.size(), s.dosName.size());
    write(head);
    write(s.path);
    write(s.dosName);
    write(s.bytes());
  }
  record.Write(std::string(kEnd) + HashLine(hash));
  record.Commit();
}

ServerBatch ServerBatch::FromRecord(std::string_view text, const std::string& recordName) {
  const auto damaged = [&]() { return platform::RunError(platform::kInputPastEnd, recordName); };
  // Searched from the end because a step's own bytes may contain "END "; the hash digits after the
  // last one cannot.
  const size_t endAt = text.rfind(kEnd);
  if (endAt == std::string_view::npos) throw damaged();
  if (text.substr(endAt + kEnd.size()) != HashLine(Hash(text.substr(0, endAt)))) throw damaged();
  ServerBatch batch;
  size_t at = 0;
  while (at < endAt) {
    const size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos || eol >= endAt) throw damaged();
    const std::string head(text.substr(at, eol - at));
    Step s;
    uint64_t offset = 0;
    size_t bytes = 0, path = 0, name = 0;
    if (std::sscanf(head.c_str(), "%c %" SCNu64 " %zu %zu %zu", &s.kind, &offset, &bytes, &path, &name) != 5 ||
        (s.kind != 'R' && s.kind != 'W'))
      throw damaged();
    at = eol + 1;
    // `eol` lies before `endAt`, so `at` is at most `endAt` and the subtraction cannot wrap.
    if (endAt - at < path + name + bytes) throw damaged();
    s.offset = offset;
    s.path = std::string(text.substr(at, path));
    s.dosName = std::string(text.substr(at + path, name));
    s.owned = std::string(text.substr(at + path + name, bytes));
    at += path + name + bytes;
    batch.steps_.push_back(std::move(s));
  }
  return batch;
}

void ServerBatch::Apply() const {
  std::set<std::string> directories;  // of the files replaced, each flushed once
  for (const Step& s : steps_) {
    // Repeating this is harmless: 20 bytes at offset 100 leave a file of 120 bytes after one pass
    // or two.
    if (s.kind == 'W') {
      platform::files::WriteAt(s.dosName, s.offset, s.bytes());
      continue;
    }
    const std::string dir = platform::files::DirOf(s.path);
    if (directories.insert(dir).second) platform::files::SweepTemporaryFiles(s.path);
    platform::files::ReplaceAtPath(s.path, s.dosName, s.bytes());
    platform::seam::Reached(platform::stop::kServeBatchFile);
  }
  // The flush comes before the caller removes the record; otherwise a power loss could undo a
  // replacement with nothing left to redo it.
  for (const std::string& dir : directories) platform::files::SyncDirectory(dir + "/.");
}

void ServerBatch::Commit(const std::string& databaseDir) const {
  if (steps_.empty()) return;
  const std::string record = databaseDir + kRedoFileName;
  const std::string path = platform::files::WritePath(record);
  platform::files::SweepTemporaryFiles(path);
  WriteRecord(path, record);
  // The record's directory entry must be on disk before Apply changes the first file, or a crash
  // could leave half a batch and no record.
  platform::files::SyncDirectory(path);
  platform::seam::Reached(platform::stop::kServeBatchRecorded);
  Apply();
  platform::seam::Reached(platform::stop::kServeBatchApplied);
  platform::files::Remove(record);
  platform::files::SyncDirectory(platform::files::WritePath(record));
}

bool ServerBatch::RedoLeftOver(const std::string& databaseDir) {
  const std::string record = databaseDir + kRedoFileName;
  if (!platform::files::Exists(record)) return false;
  // FromRecord throws before Apply starts, so a damaged record changes no file and stays in place.
  FromRecord(platform::files::ReadAll(record), record).Apply();
  platform::files::Remove(record);
  platform::files::SyncDirectory(platform::files::WritePath(record));
  return true;
}

}  // namespace merge
