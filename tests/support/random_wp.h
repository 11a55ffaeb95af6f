// Random WP files for the property tests: records with valid and invalid fields,
// junk lines, text in front of "C~", and every kind of line end; plus a reading
// of a text as lines written here from the reading rule, apart from wp/lines.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A deterministic source of choices: the same seed gives the same files with
// every standard library (no distributions, whose results may differ) and every
// compiler (no two draws in one expression).
class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  size_t Below(size_t n) { return n == 0 ? 0 : gen_() % n; }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }

 private:
  std::mt19937 gen_;
};

// One line of a text: characters [start, end), line end [end, next).
struct ReadSpan {
  size_t start = 0, end = 0, next = 0;
};

// The reading rule: a text without any CR ends its lines with LF; in every
// other text a line ends at a CR (an LF right after it belonging to the line
// end) and any other LF is a character of its line. With `mergeInput`, a bare
// LF directly followed by "C~" or "On " also ends a line. A last line without
// a line end counts; nothing follows the last line end.
inline std::vector<ReadSpan> ReadLineSpans(std::string_view t, bool mergeInput = false) {
  std::vector<ReadSpan> out;
  const bool anyCr = t.find('\r') != std::string_view::npos;
  size_t start = 0;
  while (start < t.size()) {
    size_t i = start;
    for (; i < t.size(); ++i) {
      if (!anyCr) {
        if (t[i] == '\n') break;
        continue;
      }
      if (t[i] == '\r') break;
      if (t[i] == '\n' && mergeInput && (t.substr(i + 1).starts_with("C~") || t.substr(i + 1).starts_with("On ")))
        break;
    }
    size_t next = i;
    if (i < t.size()) next = (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ? i + 2 : i + 1;
    out.push_back({start, i, next});
    start = next;
  }
  return out;
}

inline std::vector<std::string> ReadLines(std::string_view t, bool mergeInput = false) {
  std::vector<std::string> lines;
  for (const ReadSpan& s : ReadLineSpans(t, mergeInput)) lines.emplace_back(t.substr(s.start, s.end - s.start));
  return lines;
}

// What a text's layout holds, found from the text itself.
struct LayoutSeen {
  bool crLf = false, lfOnly = false, crOnly = false, loneCrAmongCrLf = false, strayLf = false,
       noFinalEnd = false, ctrlZAtEnd = false;
};

inline LayoutSeen SeeLayout(std::string_view t) {
  LayoutSeen s;
  const bool cr = t.find('\r') != std::string_view::npos, lf = t.find('\n') != std::string_view::npos;
  s.lfOnly = lf && !cr;
  s.crOnly = cr && !lf;
  bool loneCr = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') s.crLf = true;
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] != '\n') loneCr = true;
    if (cr && t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) s.strayLf = true;
  }
  s.loneCrAmongCrLf = loneCr && s.crLf;
  s.noFinalEnd = !t.empty() && t.back() != '\r' && t.back() != '\n';
  s.ctrlZAtEnd = !t.empty() && t.back() == '\x1a';
  return s;
}

// The home BBS callsigns the generated lookup file knows, with their routing.
inline const std::vector<std::pair<std::string, std::string>>& LookupTable() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"W2XYZ", ".#NNJ.NJ.USA.NA"}, {"K1BBS", ".#WMA.MA.USA.NA"}, {"Q9BBS", ".#NY.USA.NA"}};
  return table;
}

inline std::string LookupFileText() {
  std::string text = "; BBS  routing\r\n";
  for (const auto& [bbs, route] : LookupTable()) text += bbs + " " + route + "\r\n";
  return text;
}

// The routing the lookup file gives a BBS callsign; empty when it has none.
inline std::string RoutingOf(std::string_view bbs) {
  for (const auto& [b, route] : LookupTable())
    if (b == bbs) return route;
  return {};
}

// Makes the lines of random WP files.
class WpGenerator {
 public:
  explicit WpGenerator(Rng& rng) : rng_(rng) {}

  // A callsign ending in one of `lastChars`: mostly valid (letter, digit,
  // two or three letters), sometimes without a digit, with a "~", too long or
  // in lower case.
  std::string Callsign(const std::string& lastChars) {
    const std::string letters = "KWNQG";
    std::string call(1, letters[rng_.Below(letters.size())]);
    const size_t kind = rng_.Below(100);
    if (kind < 6) {
      call += "AB";  // no digit
    } else {
      call += static_cast<char>('0' + rng_.Below(10));
      call += static_cast<char>('A' + rng_.Below(26));
      if (rng_.Chance(50)) call += static_cast<char>('A' + rng_.Below(26));
      if (kind < 10) call += "~";
      if (kind >= 10 && kind < 13) call += "XYZW";  // more than six characters
    }
    call += lastChars[rng_.Below(lastChars.size())];
    if (rng_.Chance(4))
      for (char& c : call) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return call;
  }

  // A record of the callsign: home BBS with or without an address, known to
  // the lookup file or not, without a digit or missing; dates of either
  // century, missing or broken; optional name, zip code and location; now and
  // then a "~" inside a field.
  std::string Record(const std::string& call) {
    static const std::vector<std::string> homes = {"K1BBS.#WMA.MA.USA.NA", "Q9BBS.#NY.USA.NA", "W2XYZ", "K1BBS",
                                                   "Q9BBS", "W9NONE", "NOBBS", "w2xyz", "K1B~S.NA", ""};
    static const std::vector<std::string> years = {"85", "91", "99", "00", "05", "24", "91", "92"};
    std::string line = "C~" + call + " ";
    const std::string& home = rng_.Pick(homes);
    if (!home.empty()) line += "Q~" + home + " ";
    if (rng_.Chance(85)) {
      // One draw per statement, so that every compiler makes the same choices
      // in the same order (the operands of + are evaluated in no fixed order).
      const std::string day = std::to_string(10 + rng_.Below(18));
      const std::string month = std::to_string(1 + rng_.Below(9));
      line += "O~" + rng_.Pick(years) + "0" + month + day + " ";
    } else if (rng_.Chance(30)) {
      line += "O~9X ";
    }
    if (rng_.Chance(60)) line += rng_.Chance(5) ? "N~JO~E " : "N~" + rng_.Pick(std::vector<std::string>{"JOHN", "ANN", "BOB"}) + " ";
    if (rng_.Chance(50)) line += "Z~0700" + std::to_string(rng_.Below(10)) + " ";
    if (rng_.Chance(50)) line += "L~" + rng_.Pick(std::vector<std::string>{"NEWARK NJ", "TOWN", "QUAIL CREEK IL"}) + " ";
    if (rng_.Chance(20)) line.pop_back();  // no trailing blank
    return line;
  }

  // A line that is no record: random bytes (control bytes and bytes above 127
  // among them, never CR or LF), empty, blanks, a message line, or a long one.
  std::string Junk() {
    switch (rng_.Below(7)) {
      case 0: return "";
      case 1: return std::string(1 + rng_.Below(30), ' ');
      case 2: return "/EX";
      case 3: return "On 910906 WP update from K1BBS";
      case 4: return std::string(200 + rng_.Below(200), 'x');
      default: {
        std::string s;
        const size_t n = 1 + rng_.Below(40);
        for (size_t i = 0; i < n; ++i) {
          char c;
          do c = static_cast<char>(rng_.Below(256));
          while (c == '\r' || c == '\n' || c == '~');
          s += c;
        }
        return s;
      }
    }
  }

  // Text that may stand in front of "C~" on a line.
  std::string Front() {
    static const std::vector<std::string> fronts = {"XX ", "zz", "junk text ", "\x01\x02", "123 ", "  ", "\xb0\xb1 "};
    return rng_.Pick(fronts);
  }

  // The line texts of a stored WP file whose callsigns end in `lastChars`.
  std::vector<std::string> StoredLines(size_t count, const std::string& lastChars) {
    std::vector<std::string> lines, calls;
    for (size_t i = 0; i < count; ++i) {
      const size_t kind = rng_.Below(100);
      std::string call = !calls.empty() && rng_.Chance(6) ? rng_.Pick(calls) : Callsign(lastChars);
      calls.push_back(call);
      if (kind < 62) lines.push_back(Record(call));
      else if (kind < 72) {
        const std::string record = Record(call);  // drawn first, then the text in front
        lines.push_back(Front() + record);
      }
      else if (kind < 86) lines.push_back(Junk());
      else if (kind < 91) lines.push_back("Q~K1BBS.NA O~910101 N~ORPHAN ");  // a record without its C~
      else if (kind < 93) lines.push_back("Q~ " + Record(call));             // Q~ in front of C~
      else lines.push_back(Record(call));
    }
    return lines;
  }

  // Joins line texts with line ends of a random layout: CR LF, LF only, CR
  // only or a mix, with now and then a lone CR among CR LF ends, a stray LF
  // inside a line (or right before its CR), no final line end, ^Z at the end.
  std::string Join(std::vector<std::string> lines) {
    const size_t layout = rng_.Below(10);  // 0-3 CR LF, 4-5 LF, 6 CR, 7-9 mixed
    const bool lfOnly = layout == 4 || layout == 5;
    if (!lfOnly && !lines.empty() && rng_.Chance(40)) {
      for (size_t n = 1 + rng_.Below(2); n > 0; --n) {
        std::string& l = lines[rng_.Below(lines.size())];
        l.insert(rng_.Chance(30) ? l.size() : rng_.Below(l.size() + 1), "\n");
      }
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      std::string end = "\r\n";
      if (lfOnly) end = "\n";
      else if (layout == 6) end = "\r";
      else if (layout >= 7) end = rng_.Pick(std::vector<std::string>{"\r\n", "\r\n", "\n", "\r"});
      if (rng_.Chance(8)) end = "\r";  // a lone CR among CR LF ends
      if (i + 1 == lines.size() && rng_.Chance(20)) end.clear();
      text += end;
    }
    if (rng_.Chance(10)) text += "\x1a";
    return text;
  }

 private:
  Rng& rng_;
};

}  // namespace testsupport
