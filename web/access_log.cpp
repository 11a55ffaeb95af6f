// The access log's lines and its writer thread.
#include "web/access_log.h"

#include <cstdio>

namespace web {
namespace {
// Formats one line per answer and passes lines from the server's threads to one writer thread
// through a vector under a mutex. Once 100000 lines wait, Add counts further ones instead of
// storing them, so a slow disk cannot use up memory, and Run adds that count to the next batch. On
// destruction the writer is woken and joined; it ends only when the queue is empty, so lines still
// waiting get their write.
constexpr size_t kQueueLimit = 100000;
}

std::string AccessLine(const std::string& stamp, const std::string& client, const std::string& method,
                       const std::string& path, int status, size_t bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safePath;
  for (const char c : path.substr(0, 1000)) {
    const auto byte = static_cast<unsigned char>(c);
    // The percent sign is escaped too, so that %41 in a path is logged as %2541 and cannot be
    // taken for an escape made here. A blank becomes %20, which keeps the fields apart.
    if (byte > 0x20 && byte < 0x7F && c != '%') {
      safePath += c;
    } else {
      safePath += '%';
      safePath += kHex[byte >> 4];
      safePath += kHex[byte & 15];
    }
  }
  std::string safeMethod;
  for (const char c : method.substr(0, 20)) safeMethod += (c >= 'A' && c <= 'Z') ? c : '?';
  return stamp + " " + client + " " + safeMethod + " " + safePath + " " + std::to_string(status) + " " +
         std::to_string(bytes) + "\r\n";
}

AccessLog::AccessLog(std::string fileName, platform::files::KeptFiles kept)
    : fileName_(std::move(fileName)), kept_(std::move(kept)) {
  if (!fileName_.empty()) writer_ = std::thread([this] { Run(); });
}

AccessLog::~AccessLog() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void AccessLog::Add(std::string line) {
  if (fileName_.empty()) return;
  {
    std::lock_guard guard(mutex_);
    if (queued_.size() >= kQueueLimit) {
      ++dropped_;
      return;
    }
    queued_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void AccessLog::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
    if (queued_.empty() && stopping_) return;
    std::vector<std::string> batch;
    batch.swap(queued_);
    const size_t dropped = dropped_;
    dropped_ = 0;
    // The lock is off during the write, so Add never waits for the disk; the batch and the drop
    // count were taken out under it.
    lock.unlock();
    std::string text;
    for (const auto& line : batch) text += line;
    if (dropped > 0) text += "(" + std::to_string(dropped) + " lines not logged: the log fell behind)\r\n";
    try {
      platform::files::AppendSideFile(fileName_, text, kept_);
    } catch (const platform::RunError& e) {
      if (!failed_) std::fprintf(stderr, "korndale-web: %s cannot be written (error %d)\n", fileName_.c_str(), e.number());
      failed_ = true;
    }
    lock.lock();
  }
}

}  // namespace web
