// The access log WEB.LOG in the station directory: one line per answer with
// the time, the client's address, the method, the path without its query, the
// status and the body's bytes. Lines are queued by the server's threads and
// appended in batches by a thread of the log's own, so that no answer waits
// for the disk.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace web {

inline constexpr const char* kAccessLogName = "WEB.LOG";

// The log line of one answer, CR LF included. Bytes of the path outside
// printable ASCII are written as %XX, so that a path cannot forge a line.
std::string AccessLine(const std::string& stamp, const std::string& client, const std::string& method,
                       const std::string& path, int status, size_t bytes);

class AccessLog {
 public:
  // `fileName` empty: nothing is logged.
  AccessLog(std::string fileName, platform::files::KeptFiles kept);
  ~AccessLog();  // writes what is queued
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Add(std::string line);

 private:
  void Run();

  std::string fileName_;
  platform::files::KeptFiles kept_;  // what the log may never lead to
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queued_;  // lines not yet written, bounded
  size_t dropped_ = 0;               // lines dropped while the queue was full
  bool stopping_ = false;
  bool failed_ = false;  // the log could not be written; said once on standard error
  std::thread writer_;
};

}  // namespace web
