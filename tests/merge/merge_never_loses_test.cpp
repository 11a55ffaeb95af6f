// Property: a merge of a random input file into a random database, driven
// through the whole program, never loses, joins or repeats a line. Every stored
// line stays unless a newer entry of its callsign replaces its record, and every
// incoming entry that passed its checks and is the newest of its callsign is
// in the WP file of that callsign.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fallowby/fallowby.h"
#include "fallowby_run.h"
#include "support/random_wp.h"
#include "support/scan_account.h"
#include "wp/dates.h"
#include "wp/numbers.h"
#include "wp/text.h"
#include "wp/wp_record.h"

namespace {

using testsupport::FileMap;
using testsupport::ReadLines;
using testsupport::ReadLineSpans;

struct Incoming {
  std::string key;   // "C~" callsign and a blank, as the merge looks it up
  std::string file;  // the WP file name below WP/
  common::WpRecord fields;
};

common::Settings MergeSettings() {
  common::Settings s;
  s.databaseDir = "WP/";
  s.fileType = "S";
  return s;
}

// The incoming lines that pass the merge's checks and name a WP file, in order.
std::vector<Incoming> PassedLines(const std::string& input) {
  platform::ScriptedConsole con;
  merge::Fallowby f(con);
  f.settings = MergeSettings();
  std::vector<Incoming> passed;
  for (const std::string& line : ReadLines(input, true)) {
    const auto fields = merge::CheckIncomingLine(f, line);
    if (!fields) continue;
    const std::string& call = fields->callsign;
    const auto target = call.size() >= 2 ? common::WpFileName(call, f.settings) : std::nullopt;
    if (target) passed.push_back({"C~" + call + " ", target->substr(3), *fields});
  }
  return passed;
}

std::string RecordText(const common::WpRecord& in) {
  std::string r = common::BuildRecordLine(in);
  return r.substr(0, r.size() - 2);
}

// Newest wins: the incoming last-on date against the date after the stored
// record's "O~" (two-digit years by their century).
bool Newer(const common::WpRecord& in, const std::string& stored) {
  // The last-on field as the line gave it: tag, value and a blank.
  const bool given = !in.lastOn.empty() || (in.givenEmpty & 2) != 0;
  const std::string text = given ? "O~" + in.lastOn + " " : "";
  const std::string right = text.size() <= 7 ? text : text.substr(text.size() - 7);
  const size_t tag = stored.find("O~");
  const std::string old = tag == std::string::npos ? stored.substr(std::min<size_t>(1, stored.size()), 7)
                                                   : stored.substr(tag + 2, 7);
  return common::DateValue(common::TrimControlRight(right)) > common::DateValue(common::TrimControlRight(old));
}

// The home BBS completed from the lookup file; nullopt when the line is dropped
// for want of an address. `always`: looked up even with a "." (an append).
std::optional<common::WpRecord> Completed(common::WpRecord in, bool lookup, bool always) {
  if (!lookup) return in;
  const bool dotted = in.homeBbs.find('.') != std::string::npos;
  if (dotted && !always) return in;
  const std::string key = common::Upper(common::Trim(in.homeBbs));
  const std::string route = testsupport::RoutingOf(key);
  if (route.empty()) return dotted ? std::optional(in) : std::nullopt;
  in.homeBbs = key + route;
  return in;
}

struct Counts {
  int replaced = 0, appended = 0, newFiles = 0, droppedOlder = 0, droppedNoAddress = 0, completed = 0;
  int replacedSplitAtLf = 0, replacedBeforeLoneCr = 0, replacedWithFront = 0, appendedAfterOpenLine = 0;
  int untouchedFiles = 0;
};

// What one file must hold after the merge, by the newest-wins rule.
struct FileOutcome {
  std::map<std::string, std::string> replaced;  // key -> record now in place of the stored one
  std::vector<std::string> appendOrder;         // keys appended, in order
  std::map<std::string, std::string> appended;  // key -> record now at its appended place
  bool touched = false;
};

std::map<std::string, FileOutcome> Model(const FileMap& before, const std::vector<Incoming>& passed, bool lookup,
                                         Counts& counts) {
  std::map<std::string, FileOutcome> out;
  std::map<std::string, bool> exists;
  std::map<std::string, std::map<std::string, std::string>> current;  // file -> key -> record part
  for (const auto& [name, text] : before) {
    exists[name] = true;
    (void)text;
  }
  for (const Incoming& in : passed) {
    FileOutcome& o = out[in.file];
    auto& cur = current[in.file];
    if (!exists[in.file]) {
      exists[in.file] = true;
      o.touched = true;
      o.appendOrder.push_back(in.key);
      o.appended[in.key] = cur[in.key] = RecordText(in.fields);
      ++counts.newFiles;
      continue;
    }
    if (!cur.count(in.key) && before.count(in.file)) {
      const std::string& text = before.at(in.file);
      if (const size_t at = text.find(in.key); at != std::string::npos) {
        const size_t end = text.find_first_of("\r\n", at);
        cur[in.key] = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      }
    }
    const auto found = cur.find(in.key);
    if (found != cur.end() && !Newer(in.fields, found->second)) {
      ++counts.droppedOlder;
      continue;
    }
    const auto fields = Completed(in.fields, lookup, found == cur.end());
    if (!fields) {
      ++counts.droppedNoAddress;
      continue;
    }
    counts.completed += fields->homeBbs != in.fields.homeBbs;
    o.touched = true;
    const std::string record = RecordText(*fields);
    if (found != cur.end()) {
      found->second = record;
      (o.appended.count(in.key) ? o.appended : o.replaced)[in.key] = record;
      ++counts.replaced;
    } else {
      cur[in.key] = record;
      o.appendOrder.push_back(in.key);
      o.appended[in.key] = record;
      ++counts.appended;
    }
  }
  return out;
}

using testsupport::Printable;

// Empty when the file after the merge holds the stored lines, each as it was or
// with its record replaced in place, then the appended records; else the fault.
std::string CheckFile(const std::string& name, const std::optional<std::string>& before,
                      const std::optional<std::string>& after, const FileOutcome& o, Counts& counts) {
  if (!o.touched) {
    ++counts.untouchedFiles;
    return before == after ? "" : name + " changed though no entry was filed into it";
  }
  if (!after) return name + " is gone";
  const std::string text = before.value_or("");
  const auto spans = ReadLineSpans(text);
  // The stored line of each replaced record, and where on the line it starts.
  std::map<size_t, std::pair<size_t, std::string>> replacedAt;  // line -> offset, record
  for (const auto& [key, record] : o.replaced) {
    const size_t at = text.find(key);
    for (size_t i = 0; i < spans.size(); ++i)
      if (at >= spans[i].start && at < spans[i].end) replacedAt[i] = {at - spans[i].start, record};
  }
  std::vector<std::string> expected;
  const auto lines = ReadLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto r = replacedAt.find(i);
    if (r == replacedAt.end()) {
      expected.push_back(lines[i]);
      continue;
    }
    const auto& [p, record] = r->second;
    expected.push_back(lines[i].substr(0, p) + record);
    counts.replacedWithFront += p > 0;
    const auto& s = spans[i];
    counts.replacedBeforeLoneCr += s.next == s.end + 1 && text[s.end] == '\r' && s.next < text.size();
    // The record ends at its first LF; what follows stays as a line of its own.
    // An LF that is the last character of its line leaves nothing behind.
    if (const size_t lf = lines[i].find('\n', p); lf != std::string::npos) {
      ++counts.replacedSplitAtLf;
      if (lf + 1 < lines[i].size()) expected.push_back(lines[i].substr(lf + 1));
    }
  }
  if (!o.appendOrder.empty() && !text.empty() && text.back() != '\r' && text.back() != '\n')
    ++counts.appendedAfterOpenLine;
  for (const std::string& key : o.appendOrder) expected.push_back(o.appended.at(key));
  const auto got = ReadLines(*after);
  if (got == expected) return "";
  std::string why = name + ": lines differ.\nExpected:\n";
  for (const auto& l : expected) why += "  [" + Printable(l) + "]\n";
  why += "Found:\n";
  for (const auto& l : got) why += "  [" + Printable(l) + "]\n";
  return why;
}

// Incoming lines: records (valid and not) of callsigns the database holds and
// of new ones, junk, message lines and text in front of C~. Line ends: CR LF,
// CR, LF only, or a mix in which a bare LF stands only before "C~" or "On ".
std::string IncomingText(testsupport::Rng& rng, testsupport::WpGenerator& gen, const std::vector<std::string>& calls) {
  std::vector<std::string> lines;
  for (size_t n = 3 + rng.Below(25); n > 0; --n) {
    const size_t kind = rng.Below(100);
    const std::string call = rng.Chance(70) && !calls.empty() ? rng.Pick(calls) : gen.Callsign("ABCDEFG-");
    if (kind < 75) lines.push_back(gen.Record(call));
    else if (kind < 82) {
      const std::string record = gen.Record(call);  // drawn first, then the text in front
      lines.push_back(gen.Front() + record);
    }
    else if (kind < 90) lines.push_back("On 9" + std::to_string(rng.Below(10)) + "0101 WP update");
    else lines.push_back(gen.Junk());
  }
  const size_t layout = rng.Below(8);  // 0-2 CR LF, 3-4 LF, 5 CR, 6-7 mixed
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    std::string end = layout <= 2 ? "\r\n" : layout <= 4 ? "\n" : layout == 5 ? "\r" : rng.Chance(50) ? "\r\n" : "\r";
    const bool beforeEntry = i + 1 < lines.size() && (lines[i + 1].starts_with("C~") || lines[i + 1].starts_with("On "));
    if (layout >= 6 && beforeEntry && rng.Chance(40)) end = "\n";
    if (i + 1 == lines.size() && rng.Chance(20)) end.clear();
    text += end;
  }
  if (rng.Chance(10)) text += "\x1a";
  return text;
}

struct MergeCase {
  FileMap before, after;
  std::string input;
  bool lookup;
};

MergeCase RunRandomMerge(uint32_t seed, testsupport::LayoutSeen& storedSeen, testsupport::LayoutSeen& inSeen) {
  testsupport::Rng rng(seed);
  testsupport::WpGenerator gen(rng);
  MergeCase c;
  c.lookup = rng.Chance(50);
  std::vector<std::string> calls;
  for (char last : std::string("ABCDE")) {
    if (rng.Chance(30)) continue;
    std::string text;
    // A stored file of at least 20 bytes (shorter ones are written anew, see below).
    while (text.size() < 20) text = gen.Join(gen.StoredLines(1 + rng.Below(10), std::string(1, last)));
    for (const std::string& line : ReadLines(text))
      if (const size_t at = line.find("C~"); at != std::string::npos && line.find(' ', at) != std::string::npos)
        calls.push_back(line.substr(at + 2, line.find(' ', at) - at - 2));
    const auto s = testsupport::SeeLayout(text);
    storedSeen.crLf |= s.crLf, storedSeen.lfOnly |= s.lfOnly, storedSeen.crOnly |= s.crOnly;
    storedSeen.loneCrAmongCrLf |= s.loneCrAmongCrLf, storedSeen.strayLf |= s.strayLf;
    storedSeen.noFinalEnd |= s.noFinalEnd, storedSeen.ctrlZAtEnd |= s.ctrlZAtEnd;
    c.before["0" + std::string(1, last) + ".WP"] = text;
  }
  c.input = IncomingText(rng, gen, calls);
  const auto s = testsupport::SeeLayout(c.input);
  inSeen.crLf |= s.crLf, inSeen.lfOnly |= s.lfOnly, inSeen.crOnly |= s.crOnly, inSeen.strayLf |= s.strayLf;
  inSeen.noFinalEnd |= s.noFinalEnd, inSeen.ctrlZAtEnd |= s.ctrlZAtEnd;

  testsupport::TempDir dir;
  dir.Write("KORNDALE.CFG", testsupport::FallowbyConfig("S", "32000", c.lookup ? "HIERLOOK.TXT" : ""));
  if (c.lookup) dir.Write("HIERLOOK.TXT", testsupport::LookupFileText());
  std::filesystem::create_directories(dir.path() / "WP");
  for (const auto& [name, text] : c.before) dir.Write("WP/" + name, text);
  dir.Write("IN/0A.WP", c.input);
  testsupport::MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  EXPECT_EQ(testsupport::RunFallowbyScript(con), merge::Outcome::Normal) << "seed " << seed;
  c.after = testsupport::FilesBesideTheLock(dir.path() / "WP");
  return c;
}

TEST(MergeNeverLosesALine, RandomInputIntoRandomDatabase) {
  Counts counts;
  testsupport::LayoutSeen storedSeen, inSeen;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const MergeCase c = RunRandomMerge(seed, storedSeen, inSeen);
    const auto passed = PassedLines(c.input);
    const auto model = Model(c.before, passed, c.lookup, counts);
    std::set<std::string> names;
    for (const auto& [n, t] : c.before) names.insert(n);
    for (const auto& [n, t] : c.after) names.insert(n);
    for (const std::string& name : names) {
      const auto b = c.before.count(name) ? std::optional(c.before.at(name)) : std::nullopt;
      const auto a = c.after.count(name) ? std::optional(c.after.at(name)) : std::nullopt;
      const auto o = model.count(name) ? model.at(name) : FileOutcome{};
      const std::string fault = CheckFile(name, b, a, o, counts);
      ASSERT_EQ(fault, "") << "seed " << seed << (c.lookup ? " with" : " without") << " lookup file\nInput:\n"
                           << Printable(c.input) << "\nBefore:\n"
                           << Printable(b.value_or("(none)")) << "\nAfter:\n"
                           << Printable(a.value_or("(none)"));
    }
  }
  EXPECT_TRUE(storedSeen.crLf && storedSeen.lfOnly && storedSeen.crOnly && storedSeen.loneCrAmongCrLf &&
              storedSeen.strayLf && storedSeen.noFinalEnd && storedSeen.ctrlZAtEnd)
      << "the generator missed a layout of the database";
  EXPECT_TRUE(inSeen.crLf && inSeen.lfOnly && inSeen.crOnly && inSeen.strayLf && inSeen.noFinalEnd && inSeen.ctrlZAtEnd)
      << "the generator missed a layout of the input";
  EXPECT_GT(counts.replaced, 30);
  EXPECT_GT(counts.appended, 30);
  EXPECT_GT(counts.newFiles, 10);
  EXPECT_GT(counts.droppedOlder, 10);
  EXPECT_GT(counts.droppedNoAddress, 5);
  EXPECT_GT(counts.completed, 5);
  EXPECT_GT(counts.replacedSplitAtLf, 0);
  EXPECT_GT(counts.replacedBeforeLoneCr, 0);
  EXPECT_GT(counts.replacedWithFront, 0);
  EXPECT_GT(counts.appendedAfterOpenLine, 0);
  EXPECT_GT(counts.untouchedFiles, 10);
}

}  // namespace

namespace {

// A WP file of fewer than 5 bytes that holds more than blanks and line ends
// keeps its text: the first entry filed into it goes on a line after it. One
// of blanks and line ends only is written anew.
TEST(MergeNeverLosesALine, FileOfFewerThanFiveBytesKeepsItsText) {
  struct Case {
    const char* before;
    std::string after;
  } const cases[] = {
      {"XYZ\r", "XYZ\r\nC~Q1ABC Q~Q9BBS \r\n"},
      {"XYZ", "XYZ\r\nC~Q1ABC Q~Q9BBS \r\n"},
      {"A\n", "A\r\nC~Q1ABC Q~Q9BBS \r\n"},
      {" \r\n ", "C~Q1ABC Q~Q9BBS \r\n"},
      {"", "C~Q1ABC Q~Q9BBS \r\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", testsupport::FallowbyConfig());
    dir.Write("WP/0C.WP", c.before);
    dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\n");
    testsupport::MergeConsole con;
    con.Keys("N").Line("in/").Keys(" Q");
    EXPECT_EQ(testsupport::RunFallowbyScript(con), merge::Outcome::Normal) << c.before;
    EXPECT_EQ(dir.Read("WP/0C.WP"), c.after) << c.before;
  }
}

}  // namespace
