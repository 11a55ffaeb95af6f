// One batch of the server's writes that reaches the disk whole or not at all:
// the WP files, the routes file, the queue and the state files that whole
// messages changed. The batch is first written as one redo record,
// SERVER.RDO in the database directory (an atomic replace), then each write
// is made, then the record is removed; a start that finds a record redoes it,
// and redoing one gives the same files however often it is done.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wp/kept_files.h"

namespace merge {

inline constexpr const char* kRedoFileName = common::kServerRedoFileName;

class ServerBatch {
 public:
  // The file of `dosName` (written at `path`, as files::WritePath gives it) replaced by `text`.
  void Replace(const std::string& path, const std::string& dosName, std::string text);
  // The same with a text the caller keeps unchanged until Commit returns, which is not copied.
  void ReplaceWithKept(const std::string& path, const std::string& dosName, const std::string& text);
  // The file of `dosName` cut to `offset` bytes and `bytes` written there.
  void WriteAt(const std::string& dosName, uint64_t offset, std::string bytes);
  bool empty() const { return steps_.empty(); }

  // Writes the record in `databaseDir`, makes every write, and removes the
  // record. Throws the RunError of a write; a record on disk then stays for
  // the next start to redo.
  void Commit(const std::string& databaseDir) const;

  // Redoes the record a killed run left in `databaseDir`, then removes it;
  // false when there is none. Throws 62 naming the record when it is not
  // whole, and the RunError of a write.
  static bool RedoLeftOver(const std::string& databaseDir);

 private:
  struct Step {
    char kind;            // 'R' replace, 'W' write at an offset
    std::string path;     // where the write goes
    std::string dosName;  // the file's name, for the errors
    uint64_t offset = 0;  // for 'W'
    std::string owned;    // the bytes, unless the caller keeps them
    const std::string* kept = nullptr;  // the bytes the caller keeps
    const std::string& bytes() const { return kept ? *kept : owned; }
  };
  // Writes the record at `path` piece by piece, its hash made on the way.
  void WriteRecord(const std::string& path, const std::string& dosName) const;
  static ServerBatch FromRecord(std::string_view text, const std::string& recordName);
  void Apply() const;

  std::vector<Step> steps_;
};

}  // namespace merge
