// The WP files of one merge run, held in memory: each read once, filed into
// there, and written to disk at checkpoints, each file atomically and each
// directory flushed once per checkpoint.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace merge {

class WpStore {
 public:
  struct File {
    std::string dosName;  // the name as built from the settings
    std::string path;     // where its writes go, resolved once for the run
    std::string text;     // its lines with CR LF line ends, as filing searches them
    uint64_t size = 0;    // its length as the disk holds it, or will once written
    bool changed = false; // filed into since the last checkpoint
  };

  WpStore();

  // The file of a name, read on its first use since the run began or since
  // Forget. A missing file is empty. Throws what the open of the file for
  // filing would: 76 when its directory is missing, 70 when the file or its
  // directory may not be written, 75 when a directory has its name, or the
  // error of its read. Nothing is kept for a name that failed.
  File& Open(const std::string& dosName);
  // Gives a file its new content.
  void Change(File& file, std::string text);

  // Writes every changed file: the first failure is thrown after all the
  // others were written and their directories flushed, and its file stays
  // changed. `failedName` names that file until the next checkpoint.
  void Checkpoint();
  // True when a second passed since the last checkpoint (or the run's start).
  bool Due() const { return std::chrono::steady_clock::now() - lastCheckpoint_ >= std::chrono::seconds(1); }
  bool HasChanges() const;
  // Drops every text, so that the next Open reads its file afresh: for when
  // others may have written the database. Call it after a checkpoint.
  void Forget() { files_.clear(); }

  std::string failedName;

 private:
  std::string PathOf(const std::string& dosName);

  std::map<std::string, File> files_;          // by name, so that checkpoints write in name order
  std::map<std::string, std::string> paths_;   // resolved paths, kept for the run
  std::set<std::string> swept_;                // directories cleared of leftover temporary files
  std::chrono::steady_clock::time_point lastCheckpoint_;
};

}  // namespace merge
