// Reading the licence files: members of a .zip archive are decompressed as
// they are read (nothing is unpacked to disk), files of a directory are read
// directly; names are matched without regard to letter case.
#include "korndale-callbook/licence_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace callbook_tool {
namespace {

// Turns a path into readable licence members. The LicenceInput constructor settles whether the
// path is an archive, a directory or a plain file; Open then hands out one member at a time as a
// ByteStream, backed by a descriptor or a libzip handle. LineReader pulls such a stream through
// one buffer and gives out lines as views into it. An archive's stream reads through the zip
// handle that LicenceInput owns, so it must be gone before the LicenceInput is, and a LineReader
// holds only a reference to its stream. Faults end in ImportError, a member not found in nullptr.
constexpr size_t kChunk = size_t{1} << 20;

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Gives a directory that opendir accepts for each form of path: "data/EN.dat" gives "data",
// "/EN.dat" gives "/", a bare "EN.dat" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

class FileStream : public ByteStream {
 public:
  FileStream(int fd, std::string path, uint64_t length) : fd_(fd), path_(std::move(path)), length_(length) {}
  ~FileStream() override { ::close(fd_); }
  size_t Read(char* data, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n >= 0) return static_cast<size_t>(n);
      // EINTR means a signal came before any byte was read, which is no fault, so the read is
      // tried again.
      if (errno != EINTR) throw ImportError(path_ + ": " + std::strerror(errno));
    }
  }
  uint64_t Length() const override { return length_; }
  std::string Name() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  uint64_t length_;
};

class ZipStream : public ByteStream {
 public:
  ZipStream(zip_file_t* file, std::string name, uint64_t length) : file_(file), name_(std::move(name)), length_(length) {}
  ~ZipStream() override { zip_fclose(file_); }
  size_t Read(char* data, size_t size) override {
    const zip_int64_t n = zip_fread(file_, data, size);
    if (n < 0) throw ImportError(name_ + ": " + zip_error_strerror(zip_file_get_error(file_)));
    return static_cast<size_t>(n);
  }
  uint64_t Length() const override { return length_; }
  std::string Name() const override { return name_; }

 private:
  zip_file_t* file_;
  std::string name_;
  uint64_t length_;
};

bool LooksLikeZip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  // A file of fewer than four bytes cannot match, nor can an archive without members, which starts
  // with another signature.
  const bool zip = ::read(fd, magic, sizeof magic) == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
  ::close(fd);
  return zip;
}

}  // namespace

struct LicenceInput::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);  // opened read-only: nothing to write back
  }
};

LicenceInput::LicenceInput(const std::string& path) : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw ImportError(path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) {
    directory_ = path;
    return;
  }
  if (!S_ISREG(st.st_mode)) throw ImportError(path + ": not a file or directory");
  // Asked before LooksLikeZip, which answers false for a file it cannot open and would lose the
  // reason.
  if (::access(path.c_str(), R_OK) != 0) throw ImportError(path + ": " + std::strerror(errno));
  if (LooksLikeZip(path)) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      // Copied before zip_error_fini, which may free the text that zip_error_strerror points to.
      const std::string why = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw ImportError(path + ": " + why);
    }
    archive_ = std::make_unique<Archive>();
    archive_->zip = zip;
    return;
  }
  // A download that failed (a saved error page) must not stand for the files beside it.
  const std::string base = BaseName(path);
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".zip") == 0)
    throw ImportError(path + ": not a zip archive (a download that failed?)");
  plainFile_ = path;
  directory_ = DirectoryOf(path);
}

// Stands here because unique_ptr needs the complete Archive to delete it, and the header only
// declares that type.
LicenceInput::~LicenceInput() = default;

std::unique_ptr<ByteStream> LicenceInput::Open(std::string_view member) {
  const std::string name(member);
  if (archive_) {
    // ZIP_FL_NODIR compares only the last part of a stored name, so "data/hd.dat" also answers to
    // "HD.dat".
    const zip_int64_t index = zip_name_locate(archive_->zip, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0) return nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    // When the archive gives no size, 0 marks it as unknown and LineReader reports no progress.
    const uint64_t length =
        zip_stat_index(archive_->zip, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            ? st.size
            : 0;
    zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
    if (!file) throw ImportError(path_ + ": " + name + ": " + zip_strerror(archive_->zip));
    return std::make_unique<ZipStream>(file, path_ + ": " + name, length);
  }
  std::string found;
  // The given file comes first, so that a sibling whose name differs only in case cannot take its
  // place; for other names the first match in the directory is used.
  if (plainFile_ && strcasecmp(BaseName(*plainFile_).c_str(), name.c_str()) == 0) {
    found = *plainFile_;
  } else if (DIR* dir = ::opendir(directory_.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (strcasecmp(e->d_name, name.c_str()) == 0) {
        found = directory_ + "/" + e->d_name;
        break;
      }
    }
    ::closedir(dir);
  } else {
    throw ImportError(directory_ + ": " + std::strerror(errno));
  }
  if (found.empty()) return nullptr;
  const int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ImportError(found + ": " + std::strerror(errno));
  struct stat st {};
  const uint64_t length = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return std::make_unique<FileStream>(fd, found, length);
}

// Room for a full chunk behind the longest unfinished record that Next leaves in the buffer.
LineReader::LineReader(ByteStream& stream, std::function<void(double)> progress)
    : stream_(stream), progress_(std::move(progress)), buffer_(new char[kChunk + kMaxRecordLength]) {}

// Moves the unread bytes to the front, which ends the life of views handed out earlier, and reads
// behind them. Next calls it with at most kMaxRecordLength bytes unread, so at least kChunk bytes
// are free; a read of size 0 would look like the end of the stream.
bool LineReader::Fill() {
  if (atEnd_) return false;
  std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  const size_t n = stream_.Read(buffer_.get() + end_, kChunk + kMaxRecordLength - end_);
  if (n == 0) {
    atEnd_ = true;
    return false;
  }
  end_ += n;
  consumed_ += n;
  if (progress_ && stream_.Length() > 0 && (++fills_ % 8 == 0))
    progress_(static_cast<double>(consumed_) / static_cast<double>(stream_.Length()));
  return true;
}

std::optional<std::string_view> LineReader::Next() {
  auto take = [this](size_t at, size_t length, size_t skip) {
    begin_ = at + length + skip;
    ++lineNumber_;
    std::string_view line(buffer_.get() + at, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  overlong_ = false;
  while (skipping_) {  // the rest of a cut line, up to its LF
    const auto* start = buffer_.get() + begin_;
    if (const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_))) {
      begin_ += static_cast<size_t>(lf - start) + 1;
      skipping_ = false;
    } else {
      // No LF yet: everything buffered is dropped, so a line of any length passes through without
      // filling the buffer.
      begin_ = end_;
      if (!Fill()) return std::nullopt;
    }
  }
  for (;;) {
    const size_t available = end_ - begin_;
    const auto* start = buffer_.get() + begin_;
    // An LF counts only within the limit, since the buffer can hold far more than one record. A
    // line of 65,536 bytes passes whole; of one with 65,537 the first 65,536 are handed over, and
    // the next call passes over the last byte and the LF.
    if (const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available)))
      if (static_cast<size_t>(lf - start) <= kMaxRecordLength) return take(begin_, static_cast<size_t>(lf - start), 1);
    // Strictly more, because after exactly kMaxRecordLength bytes the next one may still be the LF
    // that makes the line fit.
    if (available > kMaxRecordLength) {  // an overlong line: its first part, the rest passed over
      overlong_ = true;
      skipping_ = true;
      return take(begin_, kMaxRecordLength, 0);
    }
    if (!Fill()) {
      // Nothing follows the last LF, so a file that ends in one gives no extra empty line.
      if (end_ == begin_) return std::nullopt;
      const size_t length = end_ - begin_;
      return take(begin_, length, 0);  // the last line, without a line end
    }
  }
}

}  // namespace callbook_tool
