// The in-memory WP files of a merge run and their checkpoints.
#include "merge/wp_store.h"

#include <optional>

#include "common/lines.h"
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
  File file{dosName, path, {}, text.size(), false};
  file.text = common::WithCrLfLineEnds(text);
  return files_.emplace(dosName, std::move(file)).first->second;
}

void WpStore::Change(File& file, std::string text) {
  file.size = text.size();
  file.text = std::move(text);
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
