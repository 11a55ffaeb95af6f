// The in-memory WP files of a merge run and their checkpoints.
#include "merge/wp_store.h"

#include <optional>

#include "common/lines.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/test_seam.h"

namespace merge {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

template <typename Visit>
void KeyIndex::EachWord(std::string_view piece, size_t offset, Visit visit) {
  for (size_t at = piece.find("C~"); at != std::string_view::npos; at = piece.find("C~", at + 2)) {
    size_t end = at + 2;
    while (end < piece.size() && piece[end] != ' ' && piece[end] != '\r' && piece[end] != '\n' && piece[end] != '~')
      ++end;
    // Only a word ended by a blank can be a key.
    if (end < piece.size() && piece[end] == ' ') visit(piece.substr(at, end - at), offset + at);
  }
}

void KeyIndex::Build(std::string_view text) {
  ids_.clear();
  first_.clear();
  count_.clear();
  Add(0, text);
}

size_t KeyIndex::Find(std::string_view text, std::string_view key) const {
  // A key that no word of the index can be is looked for in the text.
  if (key.size() < 3 || key.back() != ' ' || !key.starts_with("C~") ||
      key.substr(2, key.size() - 3).find_first_of(" \r\n~") != std::string_view::npos)
    return common::FindFirst(text, key);
  const auto it = ids_.find(std::string(key.substr(0, key.size() - 1)));
  if (it == ids_.end() || first_[it->second] == kNone) return std::string_view::npos;
  return first_[it->second];
}

void KeyIndex::Add(size_t at, std::string_view line) {
  EachWord(line, at, [&](std::string_view word, size_t pos) {
    auto [it, made] = ids_.try_emplace(std::string(word), static_cast<uint32_t>(first_.size()));
    if (made) {
      first_.push_back(kNone);
      count_.push_back(0);
    }
    const uint32_t id = it->second;
    ++count_[id];
    if (first_[id] == kNone || pos < first_[id]) first_[id] = static_cast<uint32_t>(pos);
  });
}

void KeyIndex::Replace(std::string_view text, size_t at, size_t next, std::string_view line) {
  // The words of the bytes that go, and where a word that stood first there stands next.
  std::vector<std::pair<uint32_t, std::string>> lostFirst;
  EachWord(text.substr(at, next - at), at, [&](std::string_view word, size_t pos) {
    const uint32_t id = ids_.at(std::string(word));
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

WpStore::WpStore() : lastCheckpoint_(std::chrono::steady_clock::now()) {}

std::string WpStore::PathOf(const std::string& dosName) {
  const auto it = paths_.find(dosName);
  if (it != paths_.end()) return it->second;
  return paths_[dosName] = platform::files::WritePath(dosName);
}

WpStore::File& WpStore::Open(const std::string& dosName) {
  if (const auto it = files_.find(dosName); it != files_.end()) return it->second;
  const std::string path = PathOf(dosName);
  const std::string dir = DirectoryOf(path);
  const std::string text = platform::files::ReadForRewrite(path, dosName);
  if (swept_.insert(dir).second) platform::files::SweepTemporaryFiles(path);
  File file{dosName, path, {}, text.size(), false, {}};
  file.text = common::WithCrLfLineEnds(text);
  file.keys.Build(file.text);
  return files_.emplace(dosName, std::move(file)).first->second;
}

void WpStore::Change(File& file, std::string text) {
  file.size = text.size();
  file.text = std::move(text);
  file.keys.Build(file.text);
  file.changed = true;
}

void WpStore::ReplaceRecord(File& file, size_t at, std::string_view line) {
  const common::LineSpan old = common::RecordSpan(file.text, at);
  file.keys.Replace(file.text, at, old.next, line);
  common::ReplaceRecordIn(file.text, at, line);
  file.size = file.text.size();
  file.changed = true;
}

void WpStore::AppendRecord(File& file, std::string_view line) {
  const size_t before = file.text.size();
  common::AppendLineTo(file.text, line);
  file.keys.Add(before, std::string_view(file.text).substr(before));
  file.size = file.text.size();
  file.changed = true;
}

bool WpStore::HasChanges() const {
  for (const auto& [name, file] : files_)
    if (file.changed) return true;
  return false;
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
      written.insert(DirectoryOf(file.path));
    } catch (const platform::RunError& e) {
      if (!first) {
        first = e;
        failedName = name;
      }
    }
  }
  platform::seam::Reached("checkpoint-renamed");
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
  platform::seam::Reached("checkpoint");
  // A second of filing counts from the end of this checkpoint.
  lastCheckpoint_ = std::chrono::steady_clock::now();
  if (first) throw *first;
}

}  // namespace merge
