// Building a callbook file from the licence files: the FCC ULS amateur files
// (EN, HD, AM joined on the unique system identifier) and ISED's amateur list,
// each field made to fit the callbook format, one entry per callsign, written sorted.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korndale-callbook/licence_input.h"

namespace callbook_tool {

// A text of at most N bytes, held in place so that a million stations need
// no allocation each.
template <size_t N>
class ShortText {
 public:
  ShortText() = default;
  // Cut to N bytes.
  ShortText& operator=(std::string_view text) {
    size_ = static_cast<uint8_t>(std::min(text.size(), N));
    for (size_t i = 0; i < size_; ++i) data_[i] = text[i];
    return *this;
  }
  std::string_view view() const { return {data_, size_}; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

 private:
  char data_[N] = {};
  uint8_t size_ = 0;
};

enum class Country : uint8_t { US, CA };

// The figures of the summary lines: what was kept and what was left out, and why.
struct ImportCounts {
  uint64_t us = 0;
  uint64_t ca = 0;
  uint64_t formers = 0;            // entries that give a former callsign
  uint64_t skipped = 0;            // short or unusable records: too few fields, overlong, no valid callsign
  uint64_t formersReassigned = 0;  // former callsigns that an earlier record gave up to a later one
  uint64_t inactive = 0;           // licensee rows of a licence that is not active (or has no header)
  uint64_t withoutLicensee = 0;    // licences whose entity rows hold none of the licensee
  uint64_t formersHeld = 0;        // former callsigns left out because another active licence holds them
};

// The stations to write, sorted by callsign, held compactly (about 45 bytes a
// station): a fixed-size key and place per station, its texts in blocks.
class StationList {
 public:
  size_t size() const { return entries_.size(); }
  // The line of station `i` in the callbook file, with its LF, appended to `out`.
  void AppendLine(size_t i, std::string& out) const;
  std::string Line(size_t i) const {
    std::string line;
    AppendLine(i, line);
    return line;
  }

 private:
  friend class CallbookBuilder;
  struct Entry {
    uint64_t key;  // the callsign's bytes from the top, zero after its end: orders as the callsign
    uint32_t at;   // where its texts are in the blocks; grows with the input order
  };
  static constexpr size_t kBlockBits = 20;
  // Room for the texts of one more station, at most `size` bytes; sets `at`.
  char* Reserve(size_t size, uint32_t& at);
  const uint8_t* Texts(uint32_t at) const {
    return reinterpret_cast<const uint8_t*>(blocks_[at >> kBlockBits].get()) + (at & ((1u << kBlockBits) - 1));
  }
  uint8_t* Texts(uint32_t at) { return const_cast<uint8_t*>(std::as_const(*this).Texts(at)); }

  std::vector<Entry> entries_;
  // The texts of each station, in input order: its body length, its flags (country, the length of its
  // former callsign, whether it has room for one), "name|city|state|zip|", then room for a former callsign.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;  // bytes used in the last block
};

// Fields made to fit the callbook format: printable ASCII only (accented
// letters lose their accents, other characters and `|` `~` become blanks),
// blanks run together, nothing around.
std::string FoldText(std::string_view raw);
// An upper-case callsign of 1 to 6 letters and digits, or nullopt.
std::optional<std::string> CleanCallsign(std::string_view raw);
std::string CleanName(std::string_view raw);        // its first word, at most 11 characters
std::string CleanUsZip(std::string_view raw);       // ZIP+4 cut to its first five digits
std::string CleanPostalCode(std::string_view raw);  // without blanks, at most 6 characters

// Where the import stands, for the progress display: the file being read and
// the share of it read so far.
using Progress = std::function<void(std::string_view file, double share)>;

class CallbookBuilder {
 public:
  explicit CallbookBuilder(Progress progress = {}) : progress_(std::move(progress)) {}

  // The FCC files HD.dat, AM.dat and EN.dat of `input`; EN and HD must be
  // there. Throws ImportError.
  void AddFcc(LicenceInput& input);
  // ISED's amateur_delim.txt of `input`. Throws ImportError.
  void AddIsed(LicenceInput& input);

  // The files one by one, in this order for the FCC: the headers (which
  // licences are active), the amateur records (former callsigns), then the
  // entities, of which only the licensee's row of an active licence is kept.
  // Each throws ImportError naming the file and line when most of its records
  // do not have the layout's field count, or when HD or EN holds no record.
  void ReadFccHeaders(LineReader& lines);
  void ReadFccAmateurs(LineReader& lines);
  void ReadFccEntities(LineReader& lines);
  // Throws ImportError when the header line names no callsign column, or as above.
  void ReadIsed(LineReader& lines, const std::string& name);

  // The stations to write, sorted by callsign: of a callsign given twice the
  // later record; a former callsign that another active licence holds is left
  // out, and one given by two stations stays with the later record.
  StationList Finish(ImportCounts& counts);

 private:
  // A licence's place in licences_, or npos.
  size_t LicenceOf(uint64_t id) const;
  void AddStation(std::string_view callsign, std::string_view name, std::string_view city, std::string_view state,
                  std::string_view zipCode, std::string_view formerCall, Country country);

  Progress progress_;
  // The US licences: unique system identifier shifted left by one, the low bit set when active; sorted.
  std::vector<uint64_t> licences_;
  // For each licence: bit 0 set when an entity row names it, bit 1 when its licensee's row does.
  std::vector<uint8_t> licenceRows_;
  struct Previous {
    uint64_t id;
    ShortText<6> callsign;
  };
  std::vector<Previous> previous_;  // the former callsign of each active licence that gives one; sorted by id
  StationList stations_;            // in the order of the input
  ImportCounts counts_;             // what was left out so far
};

// The entries of a callbook file: its lines that are neither blank nor a
// comment; 0 when it cannot be read.
uint64_t CountCallbookEntries(const std::string& path);

// Writes the callbook file: a temporary file beside it, flushed to disk and
// renamed over the old one (keeping its permissions), then the directory
// flushed. Throws ImportError naming the file when anything fails; the old
// file then stays as it was.
void WriteCallbook(const std::string& path, const StationList& stations);

}  // namespace callbook_tool
