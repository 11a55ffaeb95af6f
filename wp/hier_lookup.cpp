// The hierarchical-address lookup: the remembered answers first, then the
// lookup file, searched piece by piece for the key as the first word of a line.
#include "wp/hier_lookup.h"

#include <optional>

#include "platform/files.h"
#include "platform/run_error.h"
#include "wp/text.h"

namespace common {
namespace {

constexpr size_t kPieceSize = 10000;
constexpr size_t kWindow = 80;
constexpr const char* kOnFileText = "                     Hier.Address  on file  for ";
constexpr const char* kLookingUpText = "                     Looking up Hier.Address for ";
constexpr const char* kRejectedText = "Rejected   no hier.address on file";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string LookupKey(LookupForm form, const std::string& field) {
  if (form == LookupForm::Korndale) return field;
  // The merge's field is "Q~", the BBS text and a blank: the key is the text after the tag.
  const std::string trimmed = TrimRight(field);
  const size_t keep = field.size() >= 3 ? field.size() - 3 : 0;
  const std::string right = keep >= trimmed.size() ? trimmed : trimmed.substr(trimmed.size() - keep);
  return Upper(TrimLeft(right));
}

// The callsign a remembered answer was stored for: its text up to the first ".".
std::string SlotCallsign(const std::string& slot) { return Trim(slot.substr(0, slot.find('.'))); }

// Reads a piece, upper case, without its leading characters below code 32.
// `startsLine` tells whether the piece's first character begins a line of the
// file: it is the file's first byte or follows a CR or LF.
std::string ReadPiece(platform::files::ByteReader& reader, uint64_t position, size_t count, bool& startsLine) {
  std::string piece = Upper(reader.Read(position, count));
  size_t n = 0;
  while (n < piece.size() && static_cast<unsigned char>(piece[n]) < 32) ++n;
  if (position + n == 0) {
    startsLine = true;
  } else if (n > 0) {
    startsLine = IsLineEnd(piece[n - 1]);
  } else {
    const std::string before = reader.Read(position - 1, 1);
    startsLine = !before.empty() && IsLineEnd(before[0]);
  }
  piece.erase(0, n);
  return piece;
}

// True when every byte of the file is a control character (below code 32).
bool HoldsOnlyControlCharacters(platform::files::ByteReader& reader, uint64_t length) {
  for (uint64_t position = 0; position < length; position += kPieceSize) {
    for (const char c : reader.Read(position, kPieceSize))
      if (static_cast<unsigned char>(c) >= 32) return false;
  }
  return true;
}

// Where the key stands as the first word of a line (leading blanks aside),
// followed by a blank or a line end. `startsLine` tells whether the piece's
// first character begins a line of the file.
std::optional<size_t> FindKeyAtLineStart(const std::string& piece, const std::string& key, bool startsLine) {
  if (key.empty()) return std::nullopt;
  size_t lineStart = 0;
  if (!startsLine) {
    const size_t end = piece.find_first_of("\r\n");
    if (end == std::string::npos) return std::nullopt;
    lineStart = end + 1;
  }
  while (lineStart < piece.size()) {
    size_t p = lineStart;
    while (p < piece.size() && piece[p] == ' ') ++p;
    if (piece.compare(p, key.size(), key) == 0) {
      const size_t after = p + key.size();
      if (after == piece.size() || piece[after] == ' ' || IsLineEnd(piece[after])) return p;
    }
    const size_t end = piece.find_first_of("\r\n", p);
    if (end == std::string::npos) break;
    lineStart = end + 1;
  }
  return std::nullopt;
}

// The routing part of the line found at `at`: the word after the callsign,
// within 80 characters of the match, with its trailing blank; empty when the
// line holds no second word.
std::string RoutingPart(const std::string& piece, size_t at) {
  std::string t = piece.substr(at, kWindow) + " ";
  if (const size_t end = t.find_first_of("\r\n"); end != std::string::npos) t = t.substr(0, end) + " ";
  t = TrimLeft(t.substr(t.find(' ') + 1));
  const size_t blank = t.find(' ');
  return blank == std::string::npos ? std::string() : t.substr(0, blank + 1);
}

// Searches the lookup file for the key: pieces of 10000 bytes, each cut back to
// its last line end, while 10000 bytes or more remain; then the rest. A piece
// that holds no line end at all is searched whole and passed over by its length,
// so the search always moves on. Returns the routing part of the first line found.
std::optional<std::string> SearchLookupFile(const std::string& fileName, const std::string& key) {
  platform::files::ByteReader reader(fileName);
  const uint64_t length = reader.Length();
  uint64_t kept = 0;      // bytes taken by the pieces so far
  uint64_t position = 0;  // where the next piece is read, 0-based
  bool startsLine = true;
  if (length > kPieceSize) {
    while (length - kept >= kPieceSize) {
      std::string piece = ReadPiece(reader, position, kPieceSize, startsLine);
      if (piece.empty()) {
        // A file of nothing but control characters has no lines, so it holds no key.
        if (kept == 0 && HoldsOnlyControlCharacters(reader, length)) return std::nullopt;
        throw platform::RunError(platform::kIllegalFunctionCall, fileName);
      }
      size_t end = piece.rfind('\n');
      if (end == std::string::npos) end = piece.rfind('\r');
      if (end != std::string::npos) piece.resize(end + 1);
      // The next piece starts again at the last byte of this one, the line end a key may follow.
      kept += piece.size();
      position = kept - 1;
      if (const auto at = FindKeyAtLineStart(piece, key, startsLine)) return RoutingPart(piece, *at);
    }
  }
  std::string piece = ReadPiece(reader, position, static_cast<size_t>(length - position), startsLine);
  // Only line ends or an end-of-file mark remain after the pieces, or the whole
  // file holds nothing else (an empty lookup file among them): the key is not in it.
  if (piece.empty()) return std::nullopt;
  piece = TrimControlRight(piece) + "\r\n";
  if (const auto at = FindKeyAtLineStart(piece, key, startsLine)) return RoutingPart(piece, *at);
  return std::nullopt;
}

}  // namespace

void SetLookupFile(HierLookup& lookup, const std::string& lookupFile) {
  lookup.lookupFile = lookupFile;
  const auto sep = lookupFile.find_last_of("\\/");
  lookup.lookupFileName = sep == std::string::npos ? lookupFile : lookupFile.substr(sep + 1);
}

bool HierLookupAvailable(const HierLookup& lookup) {
  if (lookup.lookupFile.empty()) return false;
  const std::string found = platform::files::FindName(lookup.lookupFile);
  return !found.empty() && found == lookup.lookupFileName;
}

void LookupHierAddress(HierLookup& lookup, const LookupProgress& progress, LookupForm form, std::string& field) {
  const bool merge = form == LookupForm::Fallowby;
  const std::string key = LookupKey(form, field);
  HierAddressCache& cache = lookup.cache;
  for (size_t i = 0; i < cache.count && !key.empty(); ++i) {
    if (SlotCallsign(cache.slots[i]) != key) continue;
    field = merge ? "Q~" + cache.slots[i] : Trim(cache.slots[i]);
    progress(kOnFileText + (merge ? key : field));
    return;
  }
  progress(kLookingUpText + key);
  if (const auto routing = SearchLookupFile(lookup.lookupFile, key)) {
    // An answer without a routing part is not remembered: it would come back
    // without the "." check and without its blank.
    if (!routing->empty() && cache.count < cache.slots.size()) cache.slots[cache.count++] = Upper(key + *routing);
    field = merge ? "Q~" + TrimRight(key + *routing) + " " : TrimRight(key + *routing);
  }
  if (merge && field.find('.') == std::string::npos) {
    progress(kRejectedText);
    field.clear();
  }
}

std::optional<std::string> LookupRouting(const std::string& lookupFile, const std::string& bbs) {
  const std::string key = Upper(bbs);
  if (lookupFile.empty() || key.empty() || key.find_first_of(" .") != std::string::npos) return std::nullopt;
  const auto routing = SearchLookupFile(lookupFile, key);
  if (!routing) return std::nullopt;
  const std::string part = TrimRight(*routing);
  if (part.empty() || part[0] != '.') return std::nullopt;
  // A "~" would read as a tag in a record or update line, a control byte would end it.
  for (const char c : part)
    if (c == '~' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return part;
}

std::string HomeBbsCompleter::Complete(const std::string& homeBbs) {
  const std::string bbs = Upper(Trim(homeBbs));
  if (bbs.empty() || bbs.find('.') != std::string::npos || bbs.find(' ') != std::string::npos) return homeBbs;
  if (routes_) {
    if (const auto routing = routes_(bbs)) return bbs + *routing;
  }
  if (lookupFile_.empty()) return homeBbs;
  auto found = answers_.find(bbs);
  if (found == answers_.end()) {
    const auto routing = platform::files::Exists(lookupFile_) ? LookupRouting(lookupFile_, bbs) : std::nullopt;
    found = answers_.emplace(bbs, routing).first;
  }
  return found->second ? bbs + *found->second : homeBbs;
}

}  // namespace common
