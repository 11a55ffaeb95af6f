// The file callbook: entries sorted by callsign, found by a binary search over
// the file itself; newer-callsign questions go through a sorted index of former
// callsigns kept beside the file and built again whenever the file changes.
#include "callbook/callbook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "platform/sam_layout.h"
#include "wp/callsign.h"
#include "wp/numbers.h"
#include "wp/settings.h"
#include "wp/text.h"

namespace callbook {

// The fields of a line as views into it, blanks around them removed; the
// check of a whole file splits every line this way without copying it.
struct LineFields {
  std::string_view field[6];  // callsign, first name, city, state, zip code, former callsign
};
// Splits and checks one line. `why`, when given, says the fault of a Bad line.
ParsedLine::Kind SplitLine(std::string_view line, LineFields& fields, std::string* why);
// The checks of the six fields of a line split at its bars, blanks around
// them removed, none holding a tab or a "~": Entry or Bad.
ParsedLine::Kind CheckFields(const LineFields& fields, std::string* why);

// An entry of the index of former callsigns: the former callsign as a number
// that sorts as its text does (FormerKey), and the offset of its entry's line
// in the callbook file in six bytes; ten bytes in all, as in the index file.
#pragma pack(push, 1)
struct FormerIndexEntry {
  uint32_t key;
  uint16_t offsetHigh;
  uint32_t offsetLow;
  uint64_t offset() const { return (uint64_t{offsetHigh} << 32) | offsetLow; }
};
#pragma pack(pop)
static_assert(sizeof(FormerIndexEntry) == 10);

// A callsign of 1 to 6 letters and digits (either case) as a number: digits
// before letters, a shorter callsign before a longer one that begins with it.
uint32_t FormerKey(std::string_view callsign);

// The former callsigns of a file while it is checked, in memory that grows in
// place (mremap) so that the check needs no more than the index's own size.
class FormerList {
 public:
  FormerList() = default;
  ~FormerList();
  FormerList(FormerList&& other) noexcept;
  FormerList& operator=(FormerList&& other) noexcept;

  // False when no more memory could be had.
  bool Add(uint32_t key, uint64_t offset);
  // Sorts by former callsign and keeps, of a former callsign that several
  // entries give, the one of the latest line.
  void SortKeepingLatest();
  const FormerIndexEntry* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  FormerIndexEntry* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // entries the mapping has room for
};

// Room for a longest line with its CR LF.
inline constexpr size_t kLineBufferSize = 514;

namespace {

constexpr size_t kCallLength = 6;
constexpr size_t kMaxLineLength = 512;  // without the line end
constexpr char kIndexMagic[8] = {'K', 'C', 'B', 'I', 'D', 'X', '2', '\0'};
constexpr size_t kReadChunk = size_t{1} << 16;  // with its marks, within a core's own cache

using namespace platform::sam;

struct IndexHeader {
  char magic[8];
  uint64_t fileSize;
  int64_t mtimeSec;
  int64_t mtimeNsec;
  uint64_t inode;
  uint64_t count;
};

// A plain loop: the fields are short, shorter than a library search is worth.
bool Holds(std::string_view text, char c) { return std::find(text.begin(), text.end(), c) != text.end(); }

using common::TrimBlanks;

using platform::UpperAscii;

using common::IsCallsign;

bool SameCallsign(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

// Byte order of two callsigns, letter case aside: below, equal or above zero.
int CompareCallsigns(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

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

bool KeyBefore(const FormerIndexEntry& a, const FormerIndexEntry& b) { return a.key < b.key; }

Entry MakeEntry(const LineFields& f) {
  return {UpperAscii(f.field[0]), std::string(f.field[1]), std::string(f.field[2]),
          std::string(f.field[3]), std::string(f.field[4]), UpperAscii(f.field[5])};
}

std::string Where(const std::string& path, uint64_t line) {
  return "callbook " + path + ", line " + std::to_string(line) + ": ";
}

// A callsign of 1 to 6 letters and digits in upper case, its bytes from the
// highest down in one number, 0 past its end: numbers compare as
// CompareCallsigns compares the texts. 0 for no callsign.
uint64_t UpperWord(std::string_view call) {
  uint64_t word = 0;
  for (size_t i = 0; i < kCallLength; ++i)
    word = word << 8 | static_cast<unsigned char>(i < call.size() ? UpperAscii(call[i]) : '\0');
  return word;
}

// The callsign that a number of UpperWord stands for.
std::string WordText(uint64_t word) {
  std::string text;
  for (size_t i = kCallLength; i-- > 0;)
    if (const char c = static_cast<char>(word >> (8 * i) & 0xFF)) text += c;
  return text;
}

// FormerKey of the callsign a number of UpperWord stands for: each byte's
// rank (0 past the end, digits from 1, letters from 11) a digit in base 37.
uint32_t WordFormerKey(uint64_t word) {
  uint32_t key = 0;
  for (size_t i = kCallLength; i-- > 0;) {
    const auto c = static_cast<uint32_t>(word >> (8 * i) & 0xFF);
    const uint32_t rank = c == 0 ? 0 : c - ('0' - 1) - (c > '9' ? ('A' - 11) - ('0' - 1) : 0);
    key = key * 37 + rank;
  }
  return key;
}

// A bit per byte of a buffer, 64 bytes a word: where it holds an LF, a bar,
// a byte that a line's check must look at one by one (a control character
// other than LF, DEL or "~"), a blank, and a byte that is no letter or digit.
// The five marks of a word's bytes lie together, so that a line's check
// reads them from one place; a word of no marks follows the last.
struct ByteMarks {
  enum Kind : size_t { kLineEnd, kBar, kSpecial, kBlank, kNotWord, kKinds };
  using Word = std::array<uint64_t, kKinds>;
  std::vector<Word> words;
  size_t count = 0;           // the words that mark bytes
  bool anySpecial = false;    // whether any byte of them is special

  void Mark(const char* data, size_t size) {
    count = (size + 63) / 64;
    words.resize(count + 1);
    words[count] = Word{};
    uint64_t special = 0;
    for (size_t w = 0; w < count; ++w) {
      const size_t base = w * 64;
      uint64_t lf = 0, bar = 0, odd = 0, blank = 0, other = 0;
#if defined(__SSE2__)
      if (base + 64 <= size) {
        // Bytes from lo to hi: (v - lo) no more than hi - lo, unsigned.
        const auto within = [](__m128i v, char lo, char hi) {
          const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
          return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(hi - lo))), d);
        };
        const auto bits = [](__m128i m) { return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(m))}; };
        for (int part = 0; part < 4; ++part) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 16 * part));
          const __m128i isLf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
          // "~" (7Eh) and DEL (7Fh) alike with their lowest bit set; a letter
          // of either case in lower case with 20h set.
          const __m128i tildeOrDel = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x7F));
          const __m128i odd16 = _mm_or_si128(within(v, 0, 0x1F), tildeOrDel);
          const __m128i word = _mm_or_si128(within(v, '0', '9'), within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'));
          const int shift = 16 * part;
          lf |= bits(isLf) << shift;
          bar |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('|'))) << shift;
          odd |= bits(_mm_andnot_si128(isLf, odd16)) << shift;
          blank |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))) << shift;
          other |= bits(_mm_xor_si128(word, _mm_set1_epi8(-1))) << shift;
        }
        words[w] = {lf, bar, odd, blank, other};
        special |= odd;
        continue;
      }
#endif
      for (size_t i = base; i < std::min(size, base + 64); ++i) {
        const char c = data[i];
        const auto u = static_cast<unsigned char>(c);
        const uint64_t bit = uint64_t{1} << (i - base);
        if (c == '\n') lf |= bit;
        else if (u < 0x20 || u == 0x7F || c == '~') odd |= bit;
        if (c == '|') bar |= bit;
        if (c == ' ') blank |= bit;
        if (!platform::IsLetterOrDigit(c)) other |= bit;
      }
      words[w] = {lf, bar, odd, blank, other};
      special |= odd;
    }
    anySpecial = special != 0;
  }

  // The marks of the 64 bytes from a marked byte, each kind as one word: bit
  // i for the byte i places on.
  class Window {
   public:
    Window(const ByteMarks& marks, size_t at)
        : low_(marks.words[at / 64].data()), high_(marks.words[at / 64 + 1].data()), shift_(at % 64) {}
    uint64_t operator[](Kind kind) const { return low_[kind] >> shift_ | (high_[kind] << 1) << (63 - shift_); }

   private:
    const uint64_t* low_;
    const uint64_t* high_;
    size_t shift_;
  };
};

// The check of a whole file, line by line from a fixed buffer: every line's
// format and the order of the entries, collecting the former callsigns.
class FileCheck {
 public:
  FileCheck(const std::string& path, FormerList& formers, std::string& problem)
      : path_(path), formers_(formers), problem_(problem) {}

  bool Run(int fd) {
    // Room for a chunk after a longest unfinished line, and for the load of
    // eight bytes from a callsign at its end (CallWord).
    std::unique_ptr<char[]> buffer(new char[kReadChunk + kMaxLineLength + 2 + 8]);
    std::memset(buffer.get() + kReadChunk + kMaxLineLength + 2, 0, 8);
    size_t held = 0;           // bytes of an unfinished line at the buffer's start
    uint64_t bufferStart = 0;  // the file offset of the buffer's first byte
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get() + held, kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem_ = "callbook " + path_ + ": " + std::strerror(errno);
        return false;
      }
      if (n == 0) break;
      const size_t size = held + static_cast<size_t>(n);
      const char* const end = buffer.get() + size;
      marks_.Mark(buffer.get(), size);
      size_t at = 0;  // where the next line starts
      for (size_t w = 0; w < marks_.count; ++w) {
        for (uint64_t ends = marks_.words[w][ByteMarks::kLineEnd]; ends != 0; ends &= ends - 1) {
          const size_t lf = w * 64 + static_cast<size_t>(__builtin_ctzll(ends));
          const std::string_view line(buffer.get() + at, lf - at);
          if (!Line(line, bufferStart + at, at)) return false;
          at = lf + 1;
        }
      }
      const char* const from = buffer.get() + at;
      held = static_cast<size_t>(end - from);
      bufferStart += static_cast<uint64_t>(from - buffer.get());
      if (held > kMaxLineLength + 1) return Line(std::string_view(from, held), bufferStart, kUnmarked);  // reports it
      std::memmove(buffer.get(), from, held);
    }
    return held == 0 || Line(std::string_view(buffer.get(), held), bufferStart, kUnmarked);
  }

 private:
  // True for a line at `at` of the buffer just marked, `length` bytes without
  // a CR as its last byte, that SplitLine would surely take as an entry: no
  // byte to be looked at one by one, exactly five bars, a callsign, a first
  // name, a zip code and a former callsign without blanks, the callsign and a
  // former one of 1 to 6 letters and digits, not the same. Its two callsigns
  // are then in callWord_ and formerWord_ (CallWord). Every other line is
  // SplitLine's, which also says what is wrong with it.
  bool ClearEntry(const char* line, size_t length, size_t at) {
    // A line longer than a word of marks is rare: SplitLine takes it.
    if (length == 0 || length > 64) return false;
    const ByteMarks::Window marks(marks_, at);
    const uint64_t within = ~uint64_t{0} >> (64 - length);
    if (marks_.anySpecial && (marks[ByteMarks::kSpecial] & within) != 0) return false;
    uint64_t barBits = marks[ByteMarks::kBar] & within;
    // The bars from the first, each the lowest bit left: exactly five.
    const uint64_t firstBar = barBits & -barBits;
    barBits &= barBits - 1;
    const uint64_t second = barBits & -barBits;
    barBits &= barBits - 1;
    barBits &= barBits - 1;
    const uint64_t fourth = barBits & -barBits;
    barBits &= barBits - 1;
    if (barBits == 0 || (barBits & (barBits - 1)) != 0) return false;
    const auto first = static_cast<size_t>(__builtin_ctzll(firstBar));
    const auto fifth = static_cast<size_t>(__builtin_ctzll(barBits));
    // No blank in the callsign and the first name (before the second bar),
    // nor in the zip code and the former callsign (after the fourth).
    if ((marks[ByteMarks::kBlank] & within & ((second - 1) | ~((fourth << 1) - 1))) != 0) return false;
    const uint64_t notWord = marks[ByteMarks::kNotWord] & within;
    const size_t formerLength = length - fifth - 1;
    if (first < 1 || first > kCallLength || (notWord & (firstBar - 1)) != 0) return false;
    if (formerLength > kCallLength || (notWord >> fifth >> 1) != 0) return false;
    callWord_ = CallWord(line, first);
    formerWord_ = formerLength == 0 ? 0 : CallWord(line + fifth + 1, formerLength);
    return formerWord_ != callWord_;
  }

  // The callsign of `length` (1 to 6) letters and digits at `p` as UpperWord
  // makes it, from one load of eight bytes: the buffer has room past its end.
  static uint64_t CallWord(const char* p, size_t length) {
    uint64_t bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    // A lower-case letter is the only letter or digit with both 40h and 20h.
    bytes ^= (bytes >> 1) & bytes & 0x2020202020202020;
    return (__builtin_bswap64(bytes) & ~(~uint64_t{0} >> (8 * length))) >> 16;
  }

  // One line, which starts at `at` of the buffer just marked, or kUnmarked.
  static constexpr size_t kUnmarked = SIZE_MAX;
  bool Line(std::string_view line, uint64_t offset, size_t at) {
    ++lineNumber_;
    // The CR of a CR LF line end is SplitLine's to remove, as for every lookup:
    // removed here as well, a second CR before it would pass the check and
    // then make the line unreadable to the lookups.
    const size_t length = line.size() - (!line.empty() && line.back() == '\r' ? 1 : 0);
    if (at != kUnmarked && ClearEntry(line.data(), length, at)) [[likely]]
      return Entry(callWord_, formerWord_, offset);
    return SplitAndCheck(line, length, offset);
  }

  // A line ClearEntry did not take, `length` bytes without its CR.
  [[gnu::noinline]] bool SplitAndCheck(std::string_view line, size_t length, uint64_t offset) {
    if (length > kMaxLineLength) {
      problem_ = Where(path_, lineNumber_) + "the line is longer than " + std::to_string(kMaxLineLength) + " characters";
      return false;
    }
    LineFields f;
    std::string why;
    const auto kind = SplitLine(line, f, &why);
    if (kind == ParsedLine::Kind::Bad) {
      problem_ = Where(path_, lineNumber_) + why;
      return false;
    }
    return kind == ParsedLine::Kind::Skip || Entry(UpperWord(f.field[0]), UpperWord(f.field[5]), offset);
  }

  // An entry's place in the order and its former callsign, both as UpperWord
  // makes them (the former 0 when there is none): numbers compare as
  // CompareCallsigns compares the texts, since no letter or digit is 0. The
  // check holds the callsign for the next entry.
  // Before the first entry previousKey_ is 0, below every callsign.
  bool Entry(uint64_t call, uint64_t former, uint64_t offset) {
    if (call <= previousKey_) [[unlikely]]
      return OutOfOrder(call);
    previousKey_ = call;
    previousLine_ = lineNumber_;
    if (former != 0 && !formers_.Add(WordFormerKey(former), offset)) [[unlikely]]
      return NoMemory();
    return true;
  }

  // The report of an entry whose callsign is not above the last one's; false.
  [[gnu::noinline]] bool OutOfOrder(uint64_t call) {
    problem_ = Where(path_, lineNumber_) + WordText(call);
    if (call == previousKey_)
      problem_ += " is given twice (lines " + std::to_string(previousLine_) + " and " + std::to_string(lineNumber_) + ")";
    else
      problem_ += " is out of order: it comes after " + WordText(previousKey_) + " (line " +
                  std::to_string(previousLine_) + "); the entries must be sorted by callsign";
    return false;
  }

  [[gnu::noinline]] bool NoMemory() {
    problem_ = "callbook " + path_ + ": not enough memory for the index of former callsigns";
    return false;
  }

  ByteMarks marks_;   // of the buffer's bytes read last
  const std::string& path_;
  FormerList& formers_;
  std::string& problem_;
  uint64_t lineNumber_ = 0;
  uint64_t previousKey_ = 0;   // the last entry's callsign as UpperWord makes it; 0 before the first
  uint64_t previousLine_ = 0;  // its line
  uint64_t callWord_ = 0;      // the callsign of the line ClearEntry took last
  uint64_t formerWord_ = 0;    // and its former callsign
};

// Writes the index beside the file by an atomic replacement, so that a reader
// never sees half an index: its content is on the disk before the rename.
// The directory is not flushed after it: a crash that loses the rename leaves
// no index or one whose header names another state of the file, which the
// next start finds out of date and builds again. False when it could not be
// written.
bool WriteIndex(const std::string& indexPath, const IndexHeader& header, const FormerList& entries) {
  try {
    platform::files::Replacement out(indexPath, indexPath);
    out.Write(std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
    out.Write(std::string_view(reinterpret_cast<const char*>(entries.data()), entries.size() * sizeof(FormerIndexEntry)));
    out.Commit();
    return true;
  } catch (const platform::RunError&) {
    return false;
  }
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

uint32_t FormerKey(std::string_view callsign) { return WordFormerKey(UpperWord(callsign)); }

FormerList::~FormerList() {
  if (data_) ::munmap(data_, capacity_ * sizeof(FormerIndexEntry));
}

FormerList::FormerList(FormerList&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

FormerList& FormerList::operator=(FormerList&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, capacity_ * sizeof(FormerIndexEntry));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool FormerList::Add(uint32_t key, uint64_t offset) {
  if (size_ == capacity_) {
    const size_t grown = std::max<size_t>(capacity_ * 2, 4096);
    void* p = data_ ? ::mremap(data_, capacity_ * sizeof(FormerIndexEntry), grown * sizeof(FormerIndexEntry),
                               MREMAP_MAYMOVE)
                    : ::mmap(nullptr, grown * sizeof(FormerIndexEntry), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<FormerIndexEntry*>(p);
    capacity_ = grown;
  }
  data_[size_++] = {key, static_cast<uint16_t>(offset >> 32), static_cast<uint32_t>(offset)};
  return true;
}

void FormerList::SortKeepingLatest() {
  // Sorted by the callsign alone; of the entries of one former callsign, the
  // one of the latest line (the highest offset) is kept wherever it stands.
  std::sort(data_, data_ + size_, [](const FormerIndexEntry& a, const FormerIndexEntry& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < size_;) {
    size_t latest = i;
    size_t next = i + 1;
    for (; next < size_ && data_[next].key == data_[i].key; ++next)
      if (data_[next].offset() > data_[latest].offset()) latest = next;
    data_[kept++] = data_[latest];
    i = next;
  }
  size_ = kept;
}

ParsedLine::Kind SplitLine(std::string_view line, LineFields& f, std::string* why) {
  using Kind = ParsedLine::Kind;
  auto bad = [why](auto say) {
    if (why) *why = say();
    return Kind::Bad;
  };
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == '#') return Kind::Skip;
  // One pass over the line: where the bars are, and whether a control
  // character, a tab or a ~ occurs anywhere.
  size_t count = 1;
  size_t from = 0;
  bool tabOrTilde = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '|') {
      if (count < 6) f.field[count - 1] = TrimBlanks(line.substr(from, i - from));
      ++count;
      from = i + 1;
    } else if (c < 0x20 || c == 0x7F || c == '~') {
      if (c != '\t' && c != '~') return bad([] { return std::string("the line holds a control character"); });
      tabOrTilde = true;
    }
  }
  if (count != 6)
    return bad([count] {
      return "found " + std::to_string(count) +
             " fields; an entry has six, separated by |: callsign|first name|city|state|zip code|former callsign";
    });
  f.field[5] = TrimBlanks(line.substr(from));
  if (tabOrTilde) {
    for (const auto field : f.field) {
      if (Holds(field, '\t')) return bad([] { return std::string("a field holds a tab inside it"); });
      if (Holds(field, '~')) return bad([] { return std::string("a field holds a ~, which a WP entry cannot carry"); });
    }
  }
  return CheckFields(f, why);
}

ParsedLine::Kind CheckFields(const LineFields& f, std::string* why) {
  using Kind = ParsedLine::Kind;
  auto bad = [why](auto say) {
    if (why) *why = say();
    return Kind::Bad;
  };
  const auto call = f.field[0];
  const auto name = f.field[1];
  const auto zip = f.field[4];
  const auto former = f.field[5];
  if (call.empty()) return bad([] { return std::string("the entry has no callsign"); });
  if (!IsCallsign(call)) return bad([call] { return "callsign " + Quoted(call) + " is not 1 to 6 letters and digits"; });
  if (Holds(name, ' '))
    return bad([name] { return "first name " + Quoted(name) + " is more than one word"; });
  if (Holds(zip, ' ')) return bad([zip] { return "zip code " + Quoted(zip) + " holds a blank"; });
  if (!former.empty() && !IsCallsign(former))
    return bad([former] { return "former callsign " + Quoted(former) + " is not 1 to 6 letters and digits"; });
  if (SameCallsign(former, call)) return bad([] { return std::string("the former callsign is the callsign itself"); });
  return Kind::Entry;
}

ParsedLine ParseLine(std::string_view line) {
  ParsedLine parsed;
  LineFields f;
  parsed.kind = SplitLine(line, f, &parsed.why);
  if (parsed.kind == ParsedLine::Kind::Entry) parsed.entry = MakeEntry(f);
  return parsed;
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
  held_.reset();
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
  if (fd_ < 0) {
    openError_ = errno;
    return false;
  }
  if (::fstat(fd_, &loaded_) != 0 || !S_ISREG(loaded_.st_mode)) {
    openError_ = S_ISDIR(loaded_.st_mode) ? EISDIR : EINVAL;
    Unload();
    return false;
  }
  openError_ = 0;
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
    FormerList entries;
    if (!FileCheck(path_, entries, problem).Run(fd_)) {
      const struct stat kept = loaded_;
      Unload();
      loaded_ = kept;  // the same file is not checked again until it changes
      return false;
    }
    entries.SortKeepingLatest();
    if (!WriteIndex(indexPath, HeaderFor(loaded_, entries.size()), entries) || !mapIndex()) {
      held_ = std::make_unique<FormerList>(std::move(entries));  // no index beside the file: keep it for this run
      former_ = held_->data();
      formerCount_ = held_->size();
    }
  }
  sound_ = true;
  return true;
}

void FileCallbook::NoteGone(int error) {
  problem_ = "callbook " + path_ + ": " + (error == ENOENT ? "the file has been removed" : std::strerror(error));
}

bool FileCallbook::Current() {
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0) {
    NoteGone(errno);
    return false;
  }
  if (!S_ISREG(now.st_mode)) {
    NoteGone(S_ISDIR(now.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  if (SameFile(now, loaded_)) {
    if (sound_) problem_.clear();
    return sound_;
  }
  sound_ = Load(problem_);
  if (!sound_ && problem_.empty()) NoteGone(openError_);
  return sound_;
}

FileCallbook::FileCallbook(std::string path) : path_(std::move(path)) {}

std::optional<std::string_view> FileCallbook::LineAt(uint64_t offset, char* buffer,
                                                     uint64_t* next) {
  const ssize_t n = ::pread(fd_, buffer, kLineBufferSize, static_cast<off_t>(offset));
  if (n < 0) return std::nullopt;
  const auto got = static_cast<size_t>(n);
  const void* lf = std::memchr(buffer, '\n', got);
  if (lf) {
    const auto length = static_cast<size_t>(static_cast<const char*>(lf) - buffer);
    *next = offset + length + 1;
    return std::string_view(buffer, length);
  }
  if (offset + got != static_cast<uint64_t>(loaded_.st_size)) return std::nullopt;  // the file has changed
  *next = offset + got;
  return std::string_view(buffer, got);
}

std::optional<Entry> FileCallbook::Find(std::string_view callsign) {
  if (!sound_ || !IsCallsign(callsign)) return std::nullopt;
  char buffer[kLineBufferSize];
  uint64_t lo = 0;
  uint64_t hi = static_cast<uint64_t>(loaded_.st_size);
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    // The first line that starts at or after mid.
    uint64_t at = mid;
    if (mid > 0) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(mid - 1));
      if (n < 0) return std::nullopt;
      const void* lf = std::memchr(buffer, '\n', static_cast<size_t>(n));
      at = lf ? mid + static_cast<uint64_t>(static_cast<const char*>(lf) - buffer) : hi;
    }
    // The first entry from there that starts before hi, skipping comments.
    LineFields f;
    bool found = false;
    uint64_t next = at;
    while (at < hi) {
      const auto text = LineAt(at, buffer, &next);
      if (!text) return std::nullopt;
      const auto kind = SplitLine(*text, f, nullptr);
      if (kind == ParsedLine::Kind::Bad) return std::nullopt;
      if (kind == ParsedLine::Kind::Entry) {
        found = true;
        break;
      }
      at = next;
    }
    const int order = found ? CompareCallsigns(f.field[0], callsign) : 1;
    if (order > 0) {
      hi = mid;
    } else if (order < 0) {
      lo = next;
    } else {
      return MakeEntry(f);
    }
  }
  return std::nullopt;
}

std::optional<Entry> FileCallbook::FindByFormer(std::string_view formerCall) {
  if (!sound_ || !IsCallsign(formerCall)) return std::nullopt;
  const FormerIndexEntry probe{FormerKey(formerCall), 0, 0};
  const FormerIndexEntry* end = former_ + formerCount_;
  const FormerIndexEntry* at = std::lower_bound(former_, end, probe, KeyBefore);
  if (at == end || at->key != probe.key) return std::nullopt;
  char buffer[kLineBufferSize];
  uint64_t next = 0;
  const auto text = LineAt(at->offset(), buffer, &next);
  if (!text) return std::nullopt;
  LineFields f;
  if (SplitLine(*text, f, nullptr) != ParsedLine::Kind::Entry || !SameCallsign(f.field[5], formerCall))
    return std::nullopt;
  return MakeEntry(f);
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
      const auto entry = Find(RequestCall(request, kLookupCallAt, kMaxLineLength));
      if (!entry) break;
      PutCall(answer, kAnswerCallAt, entry->callsign);
      PutText(answer, kAnswerNameAt, kNameRoom, entry->name);
      PutText(answer, kAnswerCityAt, kCityRoom, entry->city);
      PutText(answer, kAnswerStateAt, kStateRoom, entry->state);
      PutText(answer, kAnswerZipAt, kZipRoom, entry->zipCode);
      break;
    }
    case kNewCallKind: {
      if (answer.size() < kNewCallAnswerAt + kCallRoom) break;
      const auto entry = FindByFormer(RequestCall(request, kNewCallCallAt, kCallRoom));
      answer[0] = entry ? 0x00 : 0x01;
      if (entry) PutCall(answer, kNewCallAnswerAt, entry->callsign);
      break;
    }
    case kOldCallKind: {
      if (answer.size() < kOldCallAnswerAt + kCallRoom) break;
      const auto entry = Find(RequestCall(request, kOldCallCallAt, kCallRoom));
      const bool known = entry && !entry->formerCall.empty();
      answer[0] = known ? 0x00 : 0x01;
      if (known) PutCall(answer, kOldCallAnswerAt, entry->formerCall);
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
  const auto number = common::SamMultiplexNumber();
  if (!number) return nullptr;
  std::string why;
  auto book = FileCallbook::Open(path, *number, why);
  if (!book && problem) *problem = why;
  return book;
}

}  // namespace callbook
