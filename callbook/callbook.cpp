// The file callbook: entries sorted by callsign, found by a binary search over
// the file itself; newer-callsign questions go through a sorted index of former
// callsigns kept beside the file and built again whenever the file changes.
#include "callbook/callbook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/numbers.h"

namespace callbook {
namespace {

constexpr size_t kCallLength = 6;
constexpr size_t kMaxLineLength = 512;  // without the line end
constexpr char kIndexMagic[8] = {'K', 'C', 'B', 'I', 'D', 'X', '1', '\0'};

// Room for each text in the lookup answer, its 00h terminator aside.
constexpr size_t kNameRoom = 11;
constexpr size_t kCityRoom = 20;
constexpr size_t kStateRoom = 2;
constexpr size_t kZipRoom = 6;

constexpr uint8_t kLookupKind = 0x04;
constexpr uint8_t kNewCallKind = 0x17;
constexpr uint8_t kOldCallKind = 0x18;

struct IndexHeader {
  char magic[8];
  uint64_t fileSize;
  int64_t mtimeSec;
  int64_t mtimeNsec;
  uint64_t inode;
  uint64_t count;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool IsCallsign(std::string_view text) {
  if (text.empty() || text.size() > kCallLength) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

ParsedLine Bad(std::string why) { return {ParsedLine::Kind::Bad, {}, std::move(why)}; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

IndexHeader HeaderFor(const struct stat& file, uint64_t count) {
  IndexHeader h{};
  std::memcpy(h.magic, kIndexMagic, sizeof h.magic);
  h.fileSize = static_cast<uint64_t>(file.st_size);
  h.mtimeSec = file.st_mtim.tv_sec;
  h.mtimeNsec = file.st_mtim.tv_nsec;
  h.inode = file.st_ino;
  h.count = count;
  return h;
}

FormerIndexEntry IndexEntryFor(std::string_view formerCall, uint64_t offset) {
  FormerIndexEntry e{};
  std::memcpy(e.former, formerCall.data(), std::min(formerCall.size(), sizeof e.former));
  e.offset = offset;
  return e;
}

bool FormerBefore(const FormerIndexEntry& a, const FormerIndexEntry& b) {
  return std::memcmp(a.former, b.former, sizeof a.former) < 0;
}

std::string Where(const std::string& path, uint64_t line) {
  return "callbook " + path + ", line " + std::to_string(line) + ": ";
}

// Reads the whole file line by line, checks every line and the order of the
// entries, and collects the former callsigns with their lines' offsets, sorted.
bool CheckAndIndex(int fd, const std::string& path, std::vector<FormerIndexEntry>& index, std::string& problem) {
  struct Former {
    FormerIndexEntry entry;
    uint64_t line;
    std::string callsign;
  };
  std::vector<Former> formers;
  std::string previous;
  uint64_t previousLine = 0;
  uint64_t lineNumber = 0;
  uint64_t lineStart = 0;

  auto checkLine = [&](std::string_view line) {
    ++lineNumber;
    const uint64_t start = lineStart;
    lineStart += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineLength) {
      problem = Where(path, lineNumber) + "the line is longer than " + std::to_string(kMaxLineLength) + " characters";
      return false;
    }
    ParsedLine parsed = ParseLine(line);
    if (parsed.kind == ParsedLine::Kind::Bad) {
      problem = Where(path, lineNumber) + parsed.why;
      return false;
    }
    if (parsed.kind == ParsedLine::Kind::Skip) return true;
    const std::string& call = parsed.entry.callsign;
    if (previousLine != 0 && call == previous) {
      problem = Where(path, lineNumber) + call + " is given twice (lines " + std::to_string(previousLine) + " and " +
                std::to_string(lineNumber) + ")";
      return false;
    }
    if (previousLine != 0 && call < previous) {
      problem = Where(path, lineNumber) + call + " is out of order: it comes after " + previous + " (line " +
                std::to_string(previousLine) + "); the entries must be sorted by callsign";
      return false;
    }
    previous = call;
    previousLine = lineNumber;
    if (!parsed.entry.formerCall.empty())
      formers.push_back({IndexEntryFor(parsed.entry.formerCall, start), lineNumber, call});
    return true;
  };

  std::string pending;
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = "callbook " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    pending.append(chunk.data(), static_cast<size_t>(n));
    size_t from = 0;
    for (size_t stop; (stop = pending.find('\n', from)) != std::string::npos; from = stop + 1)
      if (!checkLine(std::string_view(pending).substr(from, stop - from))) return false;
    pending.erase(0, from);
    if (pending.size() > kMaxLineLength + 1) return checkLine(pending);  // reports the overlong line
  }
  if (!pending.empty() && !checkLine(pending)) return false;

  std::sort(formers.begin(), formers.end(),
            [](const Former& a, const Former& b) { return FormerBefore(a.entry, b.entry); });
  for (size_t i = 1; i < formers.size(); ++i) {
    const auto& a = formers[i - 1];
    const auto& b = formers[i];
    if (FormerBefore(a.entry, b.entry)) continue;
    problem = Where(path, std::max(a.line, b.line)) + "former callsign " + std::string(b.entry.former) +
              " is given for both " + a.callsign + " (line " + std::to_string(a.line) + ") and " + b.callsign +
              " (line " + std::to_string(b.line) + ")";
    return false;
  }
  index.clear();
  index.reserve(formers.size());
  for (const auto& f : formers) index.push_back(f.entry);
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the index beside the file through a temporary file and a rename, so
// that a reader never sees half an index.
bool WriteIndex(const std::string& indexPath, const IndexHeader& header, const std::vector<FormerIndexEntry>& entries) {
  std::string temp = indexPath + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, &header, sizeof header) &&
                       WriteAll(fd, entries.data(), entries.size() * sizeof(FormerIndexEntry)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && closed && ::rename(temp.c_str(), indexPath.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

void PutText(std::span<uint8_t> answer, size_t offset, size_t room, std::string_view text) {
  if (offset + room + 1 > answer.size()) return;
  std::fill_n(answer.begin() + static_cast<std::ptrdiff_t>(offset), room + 1, uint8_t{0});
  const size_t n = std::min(text.size(), room);
  std::memcpy(answer.data() + offset, text.data(), n);
}

// A callsign in a six-byte field, padded with blanks.
void PutCall(std::span<uint8_t> answer, size_t offset, std::string_view call) {
  if (offset + kCallLength > answer.size()) return;
  std::fill_n(answer.begin() + static_cast<std::ptrdiff_t>(offset), kCallLength, uint8_t{' '});
  std::memcpy(answer.data() + offset, call.data(), std::min(call.size(), kCallLength));
}

// The callsign a request carries from `offset`: up to six bytes, ending at a
// 00h or a blank.
std::string RequestCall(std::span<const uint8_t> request, size_t offset, size_t most) {
  std::string call;
  for (size_t i = offset; i < request.size() && call.size() < most; ++i) {
    if (request[i] == 0 || request[i] == ' ') break;
    call += static_cast<char>(request[i]);
  }
  return call;
}

}  // namespace

ParsedLine ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == '#') return {};
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return Bad("the line holds a control character");
  std::vector<std::string_view> fields;
  for (size_t from = 0;;) {
    const size_t bar = line.find('|', from);
    fields.push_back(TrimBlanks(line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  if (fields.size() != 6)
    return Bad("found " + std::to_string(fields.size()) +
               " fields; an entry has six, separated by |: callsign|first name|city|state|zip code|former callsign");
  for (const auto field : fields) {
    if (field.find('\t') != std::string_view::npos) return Bad("a field holds a tab inside it");
    if (field.find('~') != std::string_view::npos) return Bad("a field holds a ~, which a WP entry cannot carry");
  }
  const auto call = fields[0];
  const auto name = fields[1];
  const auto zip = fields[4];
  const auto former = fields[5];
  if (call.empty()) return Bad("the entry has no callsign");
  if (!IsCallsign(call)) return Bad("callsign " + Quoted(call) + " is not 1 to 6 letters and digits");
  if (name.find(' ') != std::string_view::npos) return Bad("first name " + Quoted(name) + " is more than one word");
  if (zip.find(' ') != std::string_view::npos) return Bad("zip code " + Quoted(zip) + " holds a blank");
  if (!former.empty() && !IsCallsign(former))
    return Bad("former callsign " + Quoted(former) + " is not 1 to 6 letters and digits");
  ParsedLine parsed;
  parsed.kind = ParsedLine::Kind::Entry;
  parsed.entry = {UpperAscii(call), std::string(name),    std::string(fields[2]),
                  std::string(fields[3]), std::string(zip), UpperAscii(former)};
  if (parsed.entry.formerCall == parsed.entry.callsign) return Bad("the former callsign is the callsign itself");
  return parsed;
}

std::optional<uint8_t> MultiplexNumber() {
  const char* value = std::getenv("SAMAPI");
  const double n = common::ReadNumber(value ? value : "");
  if (n <= 0) return 0x99;
  const int64_t number = common::RoundHalfEven(n);
  if (number < 1 || number > 255) return std::nullopt;
  return static_cast<uint8_t>(number);
}

std::unique_ptr<FileCallbook> FileCallbook::Open(const std::string& path, uint8_t multiplexNumber,
                                                 std::string& problem) {
  std::unique_ptr<FileCallbook> book(new FileCallbook(path));
  book->multiplexNumber_ = multiplexNumber;
  problem.clear();
  if (!book->Load(problem)) return nullptr;
  return book;
}

FileCallbook::~FileCallbook() { Unload(); }

void FileCallbook::Unload() {
  if (mapped_) ::munmap(mapped_, mappedSize_);
  mapped_ = nullptr;
  mappedSize_ = 0;
  held_.clear();
  former_ = nullptr;
  formerCount_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  sound_ = false;
}

bool FileCallbook::Load(std::string& problem) {
  Unload();
  loaded_ = {};
  problem.clear();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (::fstat(fd_, &loaded_) != 0 || !S_ISREG(loaded_.st_mode)) {
    Unload();
    return false;
  }
  const std::string indexPath = path_ + ".idx";
  auto mapIndex = [&] {
    const int fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    IndexHeader h{};
    bool fits = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof h &&
                ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
    const IndexHeader want = HeaderFor(loaded_, h.count);
    fits = fits && std::memcmp(&h, &want, sizeof h) == 0 &&
           static_cast<uint64_t>(st.st_size) == sizeof h + h.count * sizeof(FormerIndexEntry);
    if (fits) {
      void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map == MAP_FAILED) {
        fits = false;
      } else {
        mapped_ = map;
        mappedSize_ = static_cast<size_t>(st.st_size);
        former_ = reinterpret_cast<const FormerIndexEntry*>(static_cast<const char*>(map) + sizeof h);
        formerCount_ = h.count;
      }
    }
    ::close(fd);
    return fits;
  };
  if (!mapIndex()) {
    std::vector<FormerIndexEntry> entries;
    if (!CheckAndIndex(fd_, path_, entries, problem)) {
      const struct stat kept = loaded_;
      Unload();
      loaded_ = kept;  // the same file is not checked again until it changes
      return false;
    }
    if (!WriteIndex(indexPath, HeaderFor(loaded_, entries.size()), entries) || !mapIndex()) {
      held_ = std::move(entries);  // no index beside the file: keep it for this run
      former_ = held_.data();
      formerCount_ = held_.size();
    }
  }
  sound_ = true;
  return true;
}

bool FileCallbook::Current() {
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
  if (SameFile(now, loaded_)) return sound_;
  sound_ = Load(problem_);
  return sound_;
}

std::optional<std::string> FileCallbook::LineAt(uint64_t offset, uint64_t* next) {
  char buffer[kMaxLineLength + 2];
  const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(offset));
  if (n < 0) return std::nullopt;
  const auto got = static_cast<size_t>(n);
  const void* lf = std::memchr(buffer, '\n', got);
  if (lf) {
    const auto length = static_cast<size_t>(static_cast<const char*>(lf) - buffer);
    *next = offset + length + 1;
    return std::string(buffer, length);
  }
  if (offset + got != static_cast<uint64_t>(loaded_.st_size)) return std::nullopt;  // the file has changed
  *next = offset + got;
  return std::string(buffer, got);
}

std::optional<Entry> FileCallbook::Find(std::string_view callsign) {
  const std::string key = UpperAscii(callsign);
  if (!sound_ || !IsCallsign(key)) return std::nullopt;
  uint64_t lo = 0;
  uint64_t hi = static_cast<uint64_t>(loaded_.st_size);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    // The first line that starts at or after mid.
    uint64_t at = mid;
    if (mid > 0) {
      char buffer[kMaxLineLength + 2];
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(mid - 1));
      if (n < 0) return std::nullopt;
      const void* lf = std::memchr(buffer, '\n', static_cast<size_t>(n));
      at = lf ? mid + static_cast<uint64_t>(static_cast<const char*>(lf) - buffer) : hi;
    }
    // The first entry from there that starts before hi, skipping comments.
    std::optional<Entry> entry;
    uint64_t next = at;
    while (at < hi) {
      const auto text = LineAt(at, &next);
      if (!text) return std::nullopt;
      ParsedLine parsed = ParseLine(*text);
      if (parsed.kind == ParsedLine::Kind::Bad) return std::nullopt;
      if (parsed.kind == ParsedLine::Kind::Entry) {
        entry = std::move(parsed.entry);
        break;
      }
      at = next;
    }
    if (!entry || entry->callsign > key) {
      hi = mid;
    } else if (entry->callsign < key) {
      lo = next;
    } else {
      return entry;
    }
  }
  return std::nullopt;
}

std::optional<Entry> FileCallbook::FindByFormer(std::string_view formerCall) {
  const std::string key = UpperAscii(formerCall);
  if (!sound_ || !IsCallsign(key)) return std::nullopt;
  const FormerIndexEntry probe = IndexEntryFor(key, 0);
  const FormerIndexEntry* end = former_ + formerCount_;
  const FormerIndexEntry* at = std::lower_bound(former_, end, probe, FormerBefore);
  if (at == end || FormerBefore(probe, *at)) return std::nullopt;
  uint64_t next = 0;
  const auto text = LineAt(at->offset, &next);
  if (!text) return std::nullopt;
  ParsedLine parsed = ParseLine(*text);
  if (parsed.kind != ParsedLine::Kind::Entry || parsed.entry.formerCall != key) return std::nullopt;
  return parsed.entry;
}

uint16_t FileCallbook::Interrupt2F(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) {
  if ((ax >> 8) != multiplexNumber_) return ax;
  const int function = ax & 0xFF;
  if (function != 0 && function != 1) return ax;
  if (!Current()) return ax;
  if (function == 0) return static_cast<uint16_t>((multiplexNumber_ << 8) | 0x01);
  if (request.empty()) return ax;
  switch (request[0]) {
    case kLookupKind: {
      const auto entry = Find(RequestCall(request, 6, kMaxLineLength));
      if (!entry) break;
      PutCall(answer, 40, entry->callsign);
      PutText(answer, 70, kNameRoom, entry->name);
      PutText(answer, 120, kCityRoom, entry->city);
      PutText(answer, 141, kStateRoom, entry->state);
      PutText(answer, 144, kZipRoom, entry->zipCode);
      break;
    }
    case kNewCallKind: {
      if (answer.size() < 10) break;
      const auto entry = FindByFormer(RequestCall(request, 4, kCallLength));
      answer[0] = entry ? 0x00 : 0x01;
      if (entry) PutCall(answer, 4, entry->callsign);
      break;
    }
    case kOldCallKind: {
      if (answer.size() < 14) break;
      const auto entry = Find(RequestCall(request, 6, kCallLength));
      const bool known = entry && !entry->formerCall.empty();
      answer[0] = known ? 0x00 : 0x01;
      if (known) PutCall(answer, 8, entry->formerCall);
      break;
    }
    default: break;
  }
  return ax;
}

std::unique_ptr<FileCallbook> FromEnvironment(std::string* problem) {
  if (problem) problem->clear();
  const char* path = std::getenv("SAMDATA");
  if (!path || !*path) return nullptr;
  const auto number = MultiplexNumber();
  if (!number) return nullptr;
  std::string why;
  auto book = FileCallbook::Open(path, *number, why);
  if (!book && problem) *problem = why;
  return book;
}

}  // namespace callbook
