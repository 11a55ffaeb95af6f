// The WP files of one merge run, held in memory: each read once, filed into
// there, and written to disk at checkpoints, each file atomically and each
// directory flushed once per checkpoint.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wp/lines.h"

namespace merge {

// Where a text first holds each record key ("C~" + callsign + " "), kept true
// as records are replaced and appended, so that a lookup costs no search of
// the text. Every "C~" of the text is counted under its word (up to the next
// blank); a word holding a line end or a "~" after its tag is no key and is not kept.
// Korndale's bulk scan counts its words more loosely, each to the next blank
// whatever it holds: it only asks whether a callsign's word stands once, and a
// word counted there that is no key can only send it to search the text.
class KeyIndex {
 public:
  void Build(std::string_view text);
  // Where `key` first stands in the text; npos when nowhere. `text` is the indexed one.
  size_t Find(std::string_view text, std::string_view key) const;
  // The text's bytes [at, next) are about to become `line`: `text` as it still is.
  void Replace(std::string_view text, size_t at, size_t next, std::string_view line);
  // `line` now stands at `at` at the end of the text.
  void Add(size_t at, std::string_view line);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // The keys' words of the "C~" in `piece`, which starts at `offset` of the text.
  template <typename Visit>
  static void EachWord(std::string_view piece, size_t offset, Visit visit);
  static bool SameWords(std::string_view a, std::string_view b);

  // The number of a word; kNone for a word never seen, unless `make` adds it.
  uint32_t IdOf(std::string_view word, bool make);

  // An open-addressing table of the words' hashes: a lookup costs one probe of
  // memory, and the text at the word's place confirms it.
  struct Slot {
    uint64_t hash = 0;
    uint32_t id = kNone;
  };
  std::vector<Slot> slots_;         // a power of two long, at most half full
  std::vector<std::string> words_;  // per number: the word, to tell two words of one hash apart
  bool sameHash_ = false;           // two words had one hash: lookups search the text instead
  std::vector<uint32_t> first_;                    // per number: where the word first stands, or kNone
  std::vector<uint32_t> count_;                    // per number: how often it stands in the text
};

class WpStore {
 public:
  struct File {
    std::string dosName;  // the name as built from the settings
    std::string path;     // where its writes go, resolved once for the run
    std::string text;     // its lines with CR LF line ends, as filing searches them
    uint64_t size = 0;    // its length as the disk holds it, or will once written
    bool changed = false; // filed into since the last checkpoint
    KeyIndex keys;        // where text holds each record key
  };

  // The file of a name, read on its first use since the run began or since
  // Forget. A missing file is empty. Throws what the open of the file for
  // filing would: 76 when its directory is missing, 70 when the file or its
  // directory may not be written, 75 when a directory has its name, or the
  // error of its read. Nothing is kept for a name that failed.
  File& Open(const std::string& dosName);
  // Gives a file its new content.
  void Change(File& file, std::string text);
  // Where the file's text first holds a record key; npos when nowhere.
  static size_t FindKey(const File& file, std::string_view key) { return file.keys.Find(file.text, key); }
  // The record at `at` and its line end replaced by `line` (with its own line end).
  void ReplaceRecord(File& file, size_t at, std::string_view line);
  // The same, for a record whose span common::RecordSpan gave.
  void ReplaceRecord(File& file, const common::LineSpan& record, std::string_view line);
  // `line` appended on a line of its own.
  void AppendRecord(File& file, std::string_view line);

  // Writes every changed file: the first failure is thrown after all the
  // others were written and their directories flushed, and its file stays
  // changed. `failedName` names that file until the next checkpoint.
  void Checkpoint();
  // How many files changed since the last checkpoint.
  size_t ChangedCount() const { return changedFiles_; }
  // The files changed since the last checkpoint, in name order, for a caller
  // that writes them itself; then MarkWritten once they are on disk.
  std::vector<const File*> ChangedFiles() const;
  void MarkWritten();
  // Drops every text, so that the next Open reads its file afresh: for when
  // others may have written the database. Call it after a checkpoint.
  void Forget() {
    files_.clear();
    byName_.clear();
    changedFiles_ = 0;
  }

  std::string failedName;

 private:
  std::string PathOf(const std::string& dosName);
  void MarkChanged(File& file);

  std::map<std::string, File> files_;          // by name, so that checkpoints write in name order
  std::unordered_map<std::string, File*> byName_;  // the same files, found by one hash for every line
  std::map<std::string, std::string> paths_;   // resolved paths, kept for the run
  std::set<std::string> swept_;                // directories cleared of leftover temporary files
  size_t changedFiles_ = 0;                    // files of files_ with changed set
};

}  // namespace merge
