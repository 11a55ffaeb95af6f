// The account of a bulk scan: matches the lines of a WP file before the scan,
// by the reading rule, with the lines of the file after it and the entries the
// scan appended to KORNDALE.REJ. Shared by the property test and the fuzzer.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/random_wp.h"
#include "wp/wp_record.h"

namespace testsupport {

inline constexpr const char* kMark = "~BADONE ";

// What became of the lines, summed over many runs, to show the runs did something.
struct Fates {
  int kept = 0, rejected = 0, rejectedFront = 0, repaired = 0, repairedSplit = 0, marked = 0, vanishedBlank = 0;
  int rejectedBeforeLoneCr = 0, repairedBeforeLoneCr = 0, rejectedGoodRecord = 0;
};

inline bool BlanksOnly(const std::string& s) { return s.find_first_not_of(" \r\n") == std::string::npos; }

inline bool HasDigit(const std::string& s) { return s.find_first_of("0123456789") != std::string::npos; }

// A line that holds one sound record from its first C~ on: a callsign with a
// digit, a home BBS with a digit and an address, no other "~", no LF.
inline bool SoundRecord(const std::string& line) {
  const size_t at = line.find("C~");
  if (at == std::string::npos || line.find('\n') != std::string::npos) return false;
  if (line.substr(0, at).find('~') != std::string::npos) return false;
  const auto r = common::ExtractFields(line.substr(at) + " ");
  for (const std::string* f : {&r.callsign, &r.homeBbs, &r.lastOn, &r.expiresOn, &r.name, &r.zipCode, &r.location})
    if (f->find('~') != std::string::npos) return false;
  return HasDigit(r.callsign) && HasDigit(r.homeBbs) && r.homeBbs.find('.') != std::string::npos;
}

// The line with its record at `p` as a repair writes it: the record rebuilt
// with the home BBS completed from the lookup file; nullopt when the lookup
// file has no address for it. The record ends at the first LF (a read line
// holds no CR); what follows that LF, when anything does, stays as a line of
// its own.
inline std::optional<std::string> RepairedForm(const std::string& line, size_t p) {
  const size_t lf = line.find('\n', p);
  common::WpRecord r = common::ExtractFields(line.substr(p, lf == std::string::npos ? std::string::npos : lf - p) + " ");
  const std::string route = testsupport::RoutingOf(r.homeBbs);
  if (route.empty()) return std::nullopt;
  r.homeBbs += route;
  std::string built = common::BuildRecordLine(r);
  built.resize(built.size() - 2);
  return line.substr(0, p) + built;
}

// Matches the lines of a file before a scan with the lines of the file after
// it and the entries the scan appended to KORNDALE.REJ, in order (a scan keeps
// the order of what it leaves and appends its rejects line by line).
class LineAccount {
 public:
  LineAccount(const std::string& before, const std::vector<std::string>& after,
              const std::vector<std::string>& rejects, bool fileDeleted)
      : before_(before), spans_(ReadLineSpans(before)), lines_(ReadLines(before)), w_(after), r_(rejects),
        deleted_(fileDeleted) {}

  // True when every line, every line after and every entry is matched once;
  // the fates found are added to `fates`.
  bool Solve(Fates& fates) {
    chosen_.assign(lines_.size(), Fate::Kept);
    if (!Step(0, 0, 0)) return false;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const ReadSpan& s = spans_[i];
      const bool beforeLoneCr = s.next == s.end + 1 && before_[s.end] == '\r' && s.next < before_.size();
      switch (chosen_[i]) {
        case Fate::Kept: ++fates.kept; break;
        case Fate::Rejected:
        case Fate::RejectedFront: {
          ++(chosen_[i] == Fate::Rejected ? fates.rejected : fates.rejectedFront);
          fates.rejectedBeforeLoneCr += beforeLoneCr;
          fates.rejectedGoodRecord += SoundRecord(lines_[i]);
          break;
        }
        case Fate::Repaired: ++fates.repaired; fates.repairedBeforeLoneCr += beforeLoneCr; break;
        case Fate::RepairedSplit: ++fates.repairedSplit; break;
        case Fate::Vanished: ++fates.vanishedBlank; break;
      }
    }
    fates.marked += marks_;
    return true;
  }

 private:
  enum class Fate { Kept, Rejected, RejectedFront, Repaired, RepairedSplit, Vanished };

  bool Step(size_t i, size_t w, size_t r) {
    if (i == lines_.size()) return w == w_.size() && r == r_.size();
    if (!failed_.insert({i, w, r}).second) return false;
    const std::string& line = lines_[i];
    // A line marked as a record without its C~ leaves a copy and stays.
    if (const auto q = line.find("Q~"); q != std::string::npos && r < r_.size() && r_[r] == kMark + line.substr(q)) {
      ++marks_;
      if (Choose(i, w, r + 1)) return true;
      --marks_;
    }
    return Choose(i, w, r);
  }

  bool Take(size_t i, Fate f, size_t w, size_t r) {
    chosen_[i] = f;
    return Step(i + 1, w, r);
  }

  bool Choose(size_t i, size_t w, size_t r) {
    const std::string& line = lines_[i];
    const bool wHas = w < w_.size(), rHas = r < r_.size();
    if (wHas && w_[w] == line && Take(i, Fate::Kept, w + 1, r)) return true;
    if (rHas && r_[r] == line && Take(i, Fate::Rejected, w, r + 1)) return true;
    for (size_t p = line.find("C~"); p != std::string::npos; p = line.find("C~", p + 1)) {
      if (p > 0 && rHas && wHas && r_[r] == line.substr(p) && w_[w] == line.substr(0, p) &&
          Take(i, Fate::RejectedFront, w + 1, r + 1))
        return true;
      const auto repaired = RepairedForm(line, p);
      if (!repaired || !wHas || w_[w] != *repaired) continue;
      const size_t lf = line.find('\n', p);
      // Nothing follows an LF that is the last character of its line: no line is left.
      const bool lastChar = lf + 1 == line.size();
      if (lf == std::string::npos || lastChar) {
        if (Take(i, Fate::Repaired, w + 1, r)) return true;
      } else if (w + 1 < w_.size() && w_[w + 1] == line.substr(lf + 1) && Take(i, Fate::RepairedSplit, w + 2, r)) {
        return true;
      }
    }
    return deleted_ && BlanksOnly(line) && Take(i, Fate::Vanished, w, r);
  }

  std::string before_;
  std::vector<ReadSpan> spans_;
  std::vector<std::string> lines_, w_, r_;
  bool deleted_;
  std::vector<Fate> chosen_;
  std::set<std::tuple<size_t, size_t, size_t>> failed_;
  int marks_ = 0;
};

// The entries of a reject file: each is its text, a CR, then CR LF.
inline std::optional<std::vector<std::string>> RejectEntries(const std::string& text) {
  std::vector<std::string> entries;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\r\n", at);
    if (end == std::string::npos) return std::nullopt;
    entries.push_back(text.substr(at, end - at));
    at = end + 3;
  }
  return entries;
}

inline std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n\n";
    else if (c < 32 || c > 126) out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace testsupport
