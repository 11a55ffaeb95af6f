// The search over every WP file of a database. A file is read whole and only
// the lines that can match are looked at: with a text criterion, the places
// where the file holds that text (letter case aside); the fields of such a
// line are views into the file's text, and an entry is made for a match only.
#include "wp/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/dates.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace common {
namespace {

// The case-blind form of each byte: an ASCII letter upper case, and so each
// code page 437 letter that has an upper-case form there (ä as Ä, ç as Ç ...).
const std::array<unsigned char, 256>& FoldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      t[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
      // Latin-1's lower-case letters stand 20h above their upper-case forms (the division sign aside).
      const char32_t c = platform::cp437::ToUnicode(static_cast<uint8_t>(b));
      if (b >= 0x80 && c >= 0xE0 && c <= 0xFE && c != 0xF7)
        if (const auto upper = platform::cp437::FromUnicode(c - 0x20)) t[b] = *upper;
    }
    return t;
  }();
  return table;
}

unsigned char Fold(char c) { return FoldTable()[static_cast<unsigned char>(c)]; }

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Fold(c));
  return out;
}

// True when `text` begins with `folded`, a text in its case-blind form.
bool BeginsBlind(std::string_view text, std::string_view folded) {
  if (folded.size() > text.size()) return false;
  for (size_t i = 0; i < folded.size(); ++i)
    if (Fold(text[i]) != static_cast<unsigned char>(folded[i])) return false;
  return true;
}

bool EqualsBlind(std::string_view text, std::string_view folded) {
  return text.size() == folded.size() && BeginsBlind(text, folded);
}

// True when some word of `text` (words part at blanks) begins with `folded`.
bool SomeWordBegins(std::string_view text, std::string_view folded) {
  for (size_t at = 0; at < text.size(); ++at)
    if ((at == 0 || text[at - 1] == ' ') && text[at] != ' ' && BeginsBlind(text.substr(at), folded)) return true;
  return false;
}

// True when a last-on date is there: its first six characters are digits.
bool HasDate(std::string_view date) {
  if (date.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i)
    if (date[i] < '0' || date[i] > '9') return false;
  return true;
}

// The bytes a byte of a case-blind text stands for: itself and, for a letter,
// its other case (the same byte twice when it has none).
std::pair<char, char> CaseForms(char folded) {
  char other = folded;
  for (int b = 0; b < 256; ++b)
    if (b != static_cast<unsigned char>(folded) && Fold(static_cast<char>(b)) == static_cast<unsigned char>(folded))
      other = static_cast<char>(b);
  return {folded, other};
}

// A text to find letter case aside: its case-blind form, and the forms of its
// first and last bytes, by which a search filters the places to compare.
struct Needle {
  std::string_view folded;  // empty: nothing to find
  std::pair<char, char> first, last;
  Needle() = default;
  explicit Needle(std::string_view f)
      : folded(f), first(CaseForms(f.empty() ? 0 : f.front())), last(CaseForms(f.empty() ? 0 : f.back())) {}
};

// The criteria in the form they are compared in: texts case-blind, dates as values.
struct Prepared {
  std::string call, name, qth, zip, home;
  bool since = false, before = false;
  double sinceValue = 0, beforeValue = 0;
  // The longest text criterion, which every matching line holds: the lines a
  // search looks at are those that hold it. Empty when there is none, or when
  // it holds a line end, which no field does.
  Needle needle;

  explicit Prepared(const SearchCriteria& c)
      : call(Folded(c.call)), name(Folded(c.name)), qth(Folded(c.qth)), zip(Folded(c.zip)), home(Folded(c.home)),
        since(!c.since.empty()), before(!c.before.empty()), sinceValue(DateValue(c.since)),
        beforeValue(DateValue(c.before)) {
    const std::string* longest = &call;
    for (const std::string* text : {&name, &qth, &zip, &home})
      if (text->size() > longest->size()) longest = text;
    if (longest->find_first_of("\r\n") == std::string::npos) needle = Needle(*longest);
  }
  Prepared(const Prepared&) = delete;  // the needle is a view into it
  Prepared& operator=(const Prepared&) = delete;
};

bool MatchesFields(const RecordFieldViews& r, const Prepared& c) {
  if (!c.call.empty() && !BeginsBlind(r.callsign, c.call)) return false;
  if (!c.name.empty() && !SomeWordBegins(r.name, c.name)) return false;
  if (!c.qth.empty() && !SomeWordBegins(r.location, c.qth)) return false;
  if (!c.zip.empty() && !BeginsBlind(r.zipCode, c.zip)) return false;
  if (!c.home.empty() && !EqualsBlind(r.homeBbs.substr(0, r.homeBbs.find('.')), c.home) &&
      !EqualsBlind(r.homeBbs, c.home))
    return false;
  if ((c.since || c.before) && !HasDate(r.lastOn)) return false;
  if (c.since && DateValue(r.lastOn) < c.sinceValue) return false;
  if (c.before && DateValue(r.lastOn) >= c.beforeValue) return false;
  return true;
}

// The first place at or after `from` where `text` holds the needle (not
// empty), letter case aside; npos when there is none.
size_t FindBlind(std::string_view text, size_t from, const Needle& needle) {
  const std::string_view folded = needle.folded;
  if (folded.size() > text.size()) return std::string_view::npos;
  const size_t lastStart = text.size() - folded.size();
  size_t at = from;
#if defined(__SSE2__)
  // Sixteen starts at a time are filtered by the text's first and last bytes,
  // in either case, and only the starts that pass are compared whole.
  const size_t last = folded.size() - 1;
  const auto [first1, first2] = needle.first;
  const auto [last1, last2] = needle.last;
  const __m128i f1 = _mm_set1_epi8(first1), f2 = _mm_set1_epi8(first2);
  const __m128i l1 = _mm_set1_epi8(last1), l2 = _mm_set1_epi8(last2);
  for (; at + 16 <= lastStart + 1; at += 16) {
    const auto* block = text.data() + at;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + last));
    const __m128i firstHit = _mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2));
    const __m128i lastHit = _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2));
    for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firstHit, lastHit))); hits != 0;
         hits &= hits - 1) {
      const size_t start = at + static_cast<size_t>(__builtin_ctz(hits));
      if (BeginsBlind(text.substr(start), folded)) return start;
    }
  }
#endif
  for (; at <= lastStart; ++at)
    if (BeginsBlind(text.substr(at), folded)) return at;
  return std::string_view::npos;
}

// The first "C~" + callsign + " " of each callsign of a file's text, looked up
// once a file has many matches: every "C~" word of the text with its place.
class FirstKeys {
 public:
  void Index(std::string_view text) {
    keys_.clear();
    for (size_t at = text.find("C~"); at != std::string_view::npos; at = text.find("C~", at + 2)) {
      const size_t blank = text.find(' ', at + 2);
      if (blank == std::string_view::npos) break;
      keys_.emplace_back(text.substr(at + 2, blank - at - 2), at);
    }
    std::sort(keys_.begin(), keys_.end());
  }
  // Where the text first holds "C~" + callsign + " "; npos when nowhere.
  size_t FirstAt(std::string_view callsign) const {
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), std::pair<std::string_view, size_t>(callsign, 0));
    return it != keys_.end() && it->first == callsign ? it->second : std::string_view::npos;
  }

 private:
  std::vector<std::pair<std::string_view, size_t>> keys_;
};

// A file with more matches than this looks its callsigns up in a FirstKeys.
constexpr int kMatchesBeforeIndex = 16;

// Adds to `found` the matching entries of one WP file's text. Each line (by
// the reading rule of stored files) whose text holds "C~" is an entry: the
// record at its first "C~", read as FindRecord reads it. An entry whose
// callsign the text holds earlier is not the one a look-up of that callsign
// finds, and is left out.
void SearchText(std::string& text, const Prepared& criteria, std::vector<WpRecord>& found, FirstKeys& index) {
  if (text.empty()) return;
  const bool crText = HoldsCr(text);
  // A last record without a line end is read with a CR in a file whose lines end at CR.
  if (crText && text.back() != '\r' && text.back() != '\n') text += '\r';
  const std::string_view all = text;
  const char lineEnd = crText ? '\r' : '\n';
  int matches = 0;
  for (size_t next = 0; next < all.size();) {
    size_t start = next;
    if (!criteria.needle.folded.empty()) {
      const size_t hit = FindBlind(all, next, criteria.needle);
      if (hit == std::string_view::npos) return;
      // The line that holds it begins after the last line end in front of it.
      const void* end = ::memrchr(all.data() + next, lineEnd, hit - next);
      if (end) {
        start = static_cast<size_t>(static_cast<const char*>(end) - all.data()) + 1;
        if (crText && all[start] == '\n') ++start;
      }
    }
    const auto* endAt = static_cast<const char*>(std::memchr(all.data() + start, lineEnd, all.size() - start));
    const size_t end = endAt ? static_cast<size_t>(endAt - all.data()) : all.size();
    next = end + (end + 1 < all.size() && crText && all[end + 1] == '\n' ? 2 : 1);

    const std::string_view line = all.substr(start, end - start);
    const size_t key = line.find("C~");
    if (key == std::string_view::npos) continue;
    // The record ends at the first CR or LF after its "C~", the CR kept.
    const size_t at = start + key;
    size_t recordEnd = end;
    if (crText)
      if (const void* lf = std::memchr(all.data() + at, '\n', end - at))
        recordEnd = static_cast<size_t>(static_cast<const char*>(lf) - all.data());
    const size_t cr = recordEnd < all.size() && all[recordEnd] == '\r' ? 1 : 0;
    const std::string_view record = all.substr(at, recordEnd - at + cr);
    const RecordFieldViews fields = ExtractFieldViews(record);
    if (!MatchesFields(fields, criteria)) continue;

    size_t first;
    if (++matches == kMatchesBeforeIndex) index.Index(all);
    if (matches >= kMatchesBeforeIndex) {
      first = index.FirstAt(fields.callsign);
    } else {
      const std::string keyText = "C~" + std::string(fields.callsign) + " ";
      first = FindFirst(all.substr(0, at + keyText.size() - 1), keyText);
    }
    if (first != std::string_view::npos && first < at) continue;
    found.push_back(ExtractFields(record));
  }
}

RecordFieldViews ViewsOf(const WpRecord& r) {
  return {r.callsign, r.homeBbs, r.lastOn, r.expiresOn, r.name, r.zipCode, r.location};
}

}  // namespace

bool Matches(const WpRecord& record, const SearchCriteria& criteria) {
  return MatchesFields(ViewsOf(record), Prepared(criteria));
}

std::vector<WpRecord> Search(const Settings& settings, const SearchCriteria& criteria) {
  namespace files = platform::files;
  if (!settings.databaseDir.empty() && !files::DirectoryExists(settings.databaseDir))
    throw platform::RunError(platform::kPathNotFound, settings.databaseDir);
  const Prepared prepared(criteria);
  std::vector<WpRecord> found;
  FirstKeys index;
  for (const auto& slot : WpFileWalk(settings.databaseDir, settings.Small())) {
    if (!files::Exists(slot.name)) continue;
    std::string text;
    try {
      text = files::ReadAll(slot.name);
    } catch (const platform::RunError& e) {
      if (e.number() == platform::kFileNotFound) continue;  // removed since it was seen
      throw;
    }
    SearchText(text, prepared, found, index);
  }
  // Sorted by place, each entry then moved once: a sort of the entries themselves moves each many times.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return found[a].callsign < found[b].callsign; });
  std::vector<WpRecord> sorted;
  sorted.reserve(found.size());
  for (const size_t i : order) sorted.push_back(std::move(found[i]));
  return sorted;
}

}  // namespace common
