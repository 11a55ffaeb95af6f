// The licence files as they are given: a .zip archive read in place through
// libzip, an unpacked directory, or one unpacked file; each member is read as
// lines, with the share read so far for the progress display.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace callbook_tool {

// A fault that stops an import (missing file, broken archive, read or write
// error); its text names the file.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of one member, in order.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `size` bytes; 0 at the end. Throws ImportError on a read fault.
  virtual size_t Read(char* data, size_t size) = 0;
  // The member's full length, 0 when not known.
  virtual uint64_t Length() const = 0;
  // The file or member, as messages name it.
  virtual std::string Name() const { return {}; }
};

// Where the licence files of one source are.
class LicenceInput {
 public:
  // A .zip file (recognised by its content), a directory, or a plain file.
  // Throws ImportError when the path cannot be read.
  explicit LicenceInput(const std::string& path);
  ~LicenceInput();
  LicenceInput(const LicenceInput&) = delete;
  LicenceInput& operator=(const LicenceInput&) = delete;

  // The member of that name (letter case and folders inside an archive
  // aside); nullptr when there is none. A plain file stands for the member
  // of its own name and for the other files in its directory.
  std::unique_ptr<ByteStream> Open(std::string_view member);
  // The path as given, for messages.
  const std::string& path() const { return path_; }
  // The plain file given, when the path is one.
  std::optional<std::string> plainFile() const { return plainFile_; }

 private:
  std::string path_;
  std::string directory_;                // for a directory or a plain file
  std::optional<std::string> plainFile_; // the plain file given
  struct Archive;
  std::unique_ptr<Archive> archive_;     // for a .zip
};

// Reads a stream as lines without their CR LF or LF. Of a line longer than
// kMaxRecordLength only its first kMaxRecordLength bytes are handed over
// (overlong() tells), the rest is passed over.
class LineReader {
 public:
  static constexpr size_t kMaxRecordLength = 1 << 16;
  // `progress`, when given, is told the share read so far (0 to 1) now and then.
  explicit LineReader(ByteStream& stream, std::function<void(double)> progress = {});
  // The next line, valid until the next call; nullopt at the end.
  std::optional<std::string_view> Next();
  // Whether the line last handed over was cut at kMaxRecordLength.
  bool overlong() const { return overlong_; }
  // The number of the line last handed over, from 1.
  uint64_t lineNumber() const { return lineNumber_; }
  // The stream's full length, 0 when not known.
  uint64_t length() const { return stream_.Length(); }
  // The stream's name, for messages.
  std::string name() const { return stream_.Name(); }

 private:
  bool Fill();
  ByteStream& stream_;
  std::function<void(double)> progress_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  bool atEnd_ = false;
  uint64_t consumed_ = 0;  // bytes read from the stream
  unsigned fills_ = 0;
  bool overlong_ = false;      // the last line handed over was cut
  bool skipping_ = false;      // the rest of a cut line is still to be passed over
  uint64_t lineNumber_ = 0;    // lines handed over
};

}  // namespace callbook_tool
