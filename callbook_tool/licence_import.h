// Building a callbook file from the licence files: the FCC ULS amateur files
// (EN, HD, AM joined on the unique system identifier) and ISED's amateur list,
// each field made to fit the callbook format, one entry per callsign, written sorted.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "callbook_tool/licence_input.h"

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

// One station as the callbook will hold it, every text already made to fit.
struct Station {
  ShortText<6> callsign;
  ShortText<6> formerCall;
  ShortText<11> name;   // the answer's room; the rest would never be shown
  ShortText<20> city;
  ShortText<2> state;
  ShortText<6> zipCode;
  bool active = true;   // a US licence whose status is active; every Canadian one
  Country country = Country::US;
};

// The figures of the summary line.
struct ImportCounts {
  uint64_t us = 0;
  uint64_t ca = 0;
  uint64_t formers = 0;            // entries that give a former callsign
  uint64_t skipped = 0;            // records that could not be made valid
  uint64_t formersReassigned = 0;  // former callsigns that an earlier record gave up to a later one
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

  // The FCC files EN.dat, HD.dat and AM.dat of `input`; EN and HD must be
  // there. Throws ImportError.
  void AddFcc(LicenceInput& input);
  // ISED's amateur_delim.txt of `input`. Throws ImportError.
  void AddIsed(LicenceInput& input);

  // The files one by one, in this order for the FCC: entities, then headers
  // and amateur records, which refer to the entities.
  void ReadFccEntities(LineReader& lines);
  void ReadFccHeaders(LineReader& lines);
  void ReadFccAmateurs(LineReader& lines);
  // Throws ImportError when the header line names no callsign column.
  void ReadIsed(LineReader& lines, const std::string& name);

  // The stations to write, sorted by callsign: of a callsign given twice the
  // active licence, then the later record; a former callsign given by two
  // stations stays with the later record.
  std::vector<Station> Finish(ImportCounts& counts);

 private:
  void IndexSystemIds();
  // The stations of a unique system identifier.
  std::pair<const std::pair<uint64_t, uint32_t>*, const std::pair<uint64_t, uint32_t>*> StationsOf(uint64_t id);

  Progress progress_;
  std::vector<Station> stations_;  // in the order of the input
  // The US stations' unique system identifiers with their places, sorted.
  std::vector<std::pair<uint64_t, uint32_t>> systemIds_;
  size_t indexed_ = 0;  // stations that systemIds_ covers
  uint64_t skipped_ = 0;
};

// The line of a station in the callbook file, with its LF.
std::string CallbookLine(const Station& station);

// Writes the callbook file: a temporary file beside it, flushed to disk and
// renamed over the old one (keeping its permissions), then the directory
// flushed. Throws ImportError naming the file when anything fails; the old
// file then stays as it was.
void WriteCallbook(const std::string& path, const std::vector<Station>& stations);

}  // namespace callbook_tool
