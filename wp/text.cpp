// Text helpers: trimming, upper case and the key search.
#include "wp/text.h"

#include <string.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"

namespace common {

std::string TrimLeft(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

std::string_view ControlTrimmedRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(0, end);
}

std::string TrimControlRight(std::string_view text) { return std::string(ControlTrimmedRight(text)); }

std::string Upper(std::string_view text) { return platform::UpperAscii(text); }

size_t FindFirst(std::string_view text, std::string_view key) {
  if (key.empty()) return 0;
  if (key.size() > text.size()) return std::string_view::npos;
  const size_t lastStart = text.size() - key.size();
  size_t at = 0;
#if defined(__SSE2__)
  // Sixteen starts at a time are filtered by two bytes of the key and only the
  // starts that pass are compared whole. A record key "C~" + callsign + " "
  // is filtered by the callsign's second and second-to-last characters: its
  // first and last ones are shared by most lines of a WP file.
  const size_t first = std::min<size_t>(3, key.size() - 1);
  const size_t second = key.size() >= 4 ? key.size() - 3 : key.size() - 1;
  const __m128i wantFirst = _mm_set1_epi8(key[first]);
  const __m128i wantSecond = _mm_set1_epi8(key[second]);
  for (; at + 16 <= lastStart + 1; at += 16) {
    const auto* block = text.data() + at;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + first));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + second));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantFirst), _mm_cmpeq_epi8(b, wantSecond))));
    for (; hits != 0; hits &= hits - 1) {
      const size_t start = at + static_cast<size_t>(__builtin_ctz(hits));
      // Compared in line: a call here would move the loop's vectors out of
      // their registers on every block.
      size_t same = 0;
      while (same < key.size() && text[start + same] == key[same]) ++same;
      if (same == key.size()) return start;
    }
  }
#endif
  // The starts left (all of them without SSE2): glibc's two-way search.
  const void* found = ::memmem(text.data() + at, text.size() - at, key.data(), key.size());
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

std::string LogField(std::string_view text, size_t limit) {
  std::string field(text.substr(0, limit));
  for (char& c : field)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '|') c = '?';
  return field;
}

std::string CountOf(long long count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

}  // namespace common
