// The in-memory WP files of a merge run and their checkpoints.
#include "merge/wp_store.h"

#include <algorithm>
#include <optional>

#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/seam.h"
#include "platform/stop_points.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace merge {
namespace {

using platform::files::DirOf;

}  // namespace

template <typename Visit>
void KeyIndex::EachWord(std::string_view piece, size_t offset, Visit visit) {
  // The search resumes just after the tag, not after the word, so in "C~AC~B " the first word is
  // dropped at its "~" and "C~B" is still visited. A "C~" inside other text counts too, as a plain
  // search for the key would find it there.
  for (size_t at = piece.find("C~"); at != std::string_view::npos; at = piece.find("C~", at + 2)) {
    size_t end = at + 2;
    while (end < piece.size() && piece[end] != ' ' && piece[end] != '\r' && piece[end] != '\n' && piece[end] != '~')
      ++end;
    // Only a word ended by a blank can be a key.
    if (end < piece.size() && piece[end] == ' ') visit(piece.substr(at, end - at), offset + at);
  }
}

// For 64,000 bytes the loop stops at 2,048 slots, which hold 1,024 different words before IdOf has
// to double the table.
void KeyIndex::Build(std::string_view text) {
  // Sized for about one record per 64 bytes of text at half full, so that a
  // file's index is not rebuilt several times while it is made.
  size_t slots = 64;
  while (slots < text.size() / 32) slots *= 2;
  slots_.assign(slots, Slot{});
  words_.clear();
  first_.clear();
  count_.clear();
  sameHash_ = false;
  Add(0, text);
}

// Linear probing from the hash's slot. Words are never removed, even when their count falls to 0,
// so no gap can cut a probe chain short.
uint32_t KeyIndex::IdOf(std::string_view word, bool make) {
  if (slots_.empty()) slots_.assign(64, Slot{});
  const uint64_t hash = std::hash<std::string_view>{}(word);
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (; slots_[i].id != kNone; i = (i + 1) & mask) {
    if (slots_[i].hash != hash) continue;
    if (words_[slots_[i].id] != word) {
      // From here until the next Build, Find no longer relies on hashes alone to tell words apart.
      sameHash_ = true;
      continue;
    }
    return slots_[i].id;
  }
  if (!make) return kNone;
  // The id is the word's index in words_, first_ and count_, which must therefore grow together.
  const uint32_t id = static_cast<uint32_t>(words_.size());
  words_.emplace_back(word);
  first_.push_back(kNone);
  count_.push_back(0);
  slots_[i] = Slot{hash, id};
  // Checked after each insertion: the 33rd word turns 64 slots into 128. The free slots this
  // leaves are what ends every probe loop.
  if (words_.size() * 2 > slots_.size()) {
    // The table doubles and every word takes its place in it again.
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t wider = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.id == kNone) continue;
      size_t j = slot.hash & wider;
      while (slots_[j].id != kNone) j = (j + 1) & wider;
      slots_[j] = slot;
    }
  }
  return id;
}

size_t KeyIndex::Find(std::string_view text, std::string_view key) const {
  // A key that no word of the index can be is looked for in the text.
  if (key.size() < 3 || key.back() != ' ' || !key.starts_with("C~") ||
      std::any_of(key.begin() + 2, key.end() - 1, [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '~'; }))
    return common::FindFirst(text, key);
  if (sameHash_ || slots_.empty()) return common::FindFirst(text, key);
  const std::string_view word = key.substr(0, key.size() - 1);
  const uint64_t hash = std::hash<std::string_view>{}(word);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].id != kNone; i = (i + 1) & mask) {
    if (slots_[i].hash != hash) continue;
    const uint32_t at = first_[slots_[i].id];
    if (at == kNone) return std::string_view::npos;
    // The word's place confirms it; the record there is read next anyway.
    if (text.compare(at, key.size(), key) == 0) return at;
    return common::FindFirst(text, key);
  }
  return std::string_view::npos;
}

void KeyIndex::Add(size_t at, std::string_view line) {
  EachWord(line, at, [&](std::string_view word, size_t pos) {
    const uint32_t id = IdOf(word, true);
    ++count_[id];
    // The comparison matters when Replace puts a line ahead of a later record with the same word:
    // the earlier place must win.
    if (first_[id] == kNone || pos < first_[id]) first_[id] = static_cast<uint32_t>(pos);
  });
}

// True when `a` and `b` hold the same "C~" words at the same places, each
// with the character that ends it: their keys' words are then the same.
bool KeyIndex::SameWords(std::string_view a, std::string_view b) {
  size_t i = a.find("C~"), j = b.find("C~");
  for (; i == j && i != std::string_view::npos; i = a.find("C~", i + 2), j = b.find("C~", j + 2)) {
    size_t end = i + 2;
    while (end < a.size() && a[end] != ' ' && a[end] != '\r' && a[end] != '\n' && a[end] != '~') ++end;
    const size_t length = std::min(end + 1, a.size()) - i;
    if (a.compare(i, length, b, j, length) != 0) return false;
  }
  return i == j;
}

void KeyIndex::Replace(std::string_view text, size_t at, size_t next, std::string_view line) {
  // Nearly every replacement gives a record the same length and callsign: the index stays as it is.
  if (next - at == line.size() && SameWords(text.substr(at, next - at), line)) return;
  // The words of the bytes that go, and where a word that stood first there stands next.
  std::vector<std::pair<uint32_t, std::string>> lostFirst;
  EachWord(text.substr(at, next - at), at, [&](std::string_view word, size_t pos) {
    const uint32_t id = IdOf(word, false);
    if (id == kNone) return;
    --count_[id];
    if (first_[id] == pos) {
      first_[id] = kNone;
      if (count_[id] > 0) lostFirst.emplace_back(id, std::string(word) + " ");
    }
  });
  const int64_t delta = static_cast<int64_t>(line.size()) - static_cast<int64_t>(next - at);
  if (delta != 0)
    for (uint32_t& pos : first_)
      if (pos != kNone && pos >= next) pos = static_cast<uint32_t>(static_cast<int64_t>(pos) + delta);
  // A word that stood first in the bytes that went stands first later on.
  for (const auto& [id, key] : lostFirst) {
    const size_t later = common::FindFirst(text.substr(next), key);
    if (later != std::string_view::npos) first_[id] = static_cast<uint32_t>(static_cast<int64_t>(next + later) + delta);
  }
  Add(at, line);
}

void WpStore::MarkChanged(File& file) {
  if (!file.changed && byName_.contains(file.dosName)) ++changedFiles_;
  file.changed = true;
}

std::string WpStore::PathOf(const std::string& dosName) {
  const auto it = paths_.find(dosName);
  if (it != paths_.end()) return it->second;
  // Kept across Forget, so a name goes on resolving to the same path for the whole run.
  return paths_[dosName] = platform::files::WritePath(dosName);
}

WpStore::File& WpStore::Open(const std::string& dosName) {
  if (const auto it = byName_.find(dosName); it != byName_.end()) return *it->second;
  const std::string path = PathOf(dosName);
  const std::string dir = DirOf(path);
  const std::string text = platform::files::ReadForRewrite(path, dosName);
  if (swept_.insert(dir).second) platform::files::SweepTemporaryFiles(path);
  File file{dosName, path, {}, text.size(), false, {}};
  file.text = common::WithCrLfLineEnds(text);
  file.keys.Build(file.text);
  File& kept = files_.emplace(dosName, std::move(file)).first->second;
  byName_.emplace(dosName, &kept);
  return kept;
}

void WpStore::Change(File& file, std::string text) {
  file.size = text.size();
  file.text = std::move(text);
  file.keys.Build(file.text);
  MarkChanged(file);
}

void WpStore::ReplaceRecord(File& file, size_t at, std::string_view line) {
  ReplaceRecord(file, common::RecordSpan(file.text, at), line);
}

void WpStore::ReplaceRecord(File& file, const common::LineSpan& record, std::string_view line) {
  const size_t at = record.start;
  file.keys.Replace(file.text, at, record.next, line);
  // The record and its line end, as common::ReplaceRecordIn takes them.
  file.text.replace(at, record.next - at, line);
  file.size = file.text.size();
  MarkChanged(file);
}

void WpStore::AppendRecord(File& file, std::string_view line) {
  const size_t before = file.text.size();
  common::AppendLineTo(file.text, line);
  file.keys.Add(before, std::string_view(file.text).substr(before));
  file.size = file.text.size();
  MarkChanged(file);
}

std::vector<const WpStore::File*> WpStore::ChangedFiles() const {
  std::vector<const File*> changed;
  for (const auto& [name, file] : files_)
    if (file.changed) changed.push_back(&file);
  return changed;
}

void WpStore::MarkWritten() {
  for (auto& [name, file] : files_) file.changed = false;
  changedFiles_ = 0;
}

void WpStore::Checkpoint() {
  failedName.clear();
  std::optional<platform::RunError> first;
  std::set<std::string> written;
  for (auto& [name, file] : files_) {
    if (!file.changed) continue;
    try {
      platform::files::ReplaceAtPath(file.path, file.dosName, file.text);
      file.changed = false;
      --changedFiles_;
      written.insert(DirOf(file.path));
    } catch (const platform::RunError& e) {
      if (!first) {
        first = e;
        failedName = name;
      }
    }
  }
  platform::seam::Reached(platform::stop::kCheckpointRenamed);
  for (const std::string& dir : written) {
    try {
      platform::files::SyncDirectory(dir + "/.");
    } catch (const platform::RunError& e) {
      if (!first) {
        first = e;
        failedName = e.file();
      }
    }
  }
  platform::seam::Reached(platform::stop::kCheckpoint);
  if (first) throw *first;
}

}  // namespace merge
