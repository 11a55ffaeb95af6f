// The search over a WP database: each criterion alone and together against a
// small database in both formats, entries read as a look-up of their callsign
// reads them in files of every line-end kind, and a search that writes nothing.
#include "wp/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/errors.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using common::SearchCriteria;
using testsupport::TempDir;

common::Settings Format(const std::string& type) {
  common::Settings s;
  s.fileType = type;
  s.databaseDir = "WP/";
  return s;
}

// The fixture's entries, each written into the WP file its callsign names.
const std::vector<std::string> kEntries = {
    "C~Q1ABA Q~Q9BBS.#NY.USA.NA O~240101 E~250101 N~Alice Z~10001 L~New York ",
    "C~Q1AB Q~q9bbs O~240102 N~Albert Z~10002 L~Albany ",
    "C~Q2XYZ Q~Q9BBSX.#CA.USA.NA O~991231 E~000101 N~bob Z~90210 L~Beverly Hills ",
    "C~Q3NOD Q~Q9BBS.#NY.USA.NA N~Carol Z~10003 L~Yorktown ",
    "C~Q4BAD Q~Q7BBS O~XY0101 N~Dora Z~2000 L~Rome ",
    "C~Q5MUE Q~Q7BBS.#BAV.DEU.EU O~050615 N~M\x9aLLER Z~80331 L~M\x81nchen ",
    "C~Q0AAA Q~Q7BBS O~261130 N~Eve Z~10010 L~new  york ",
};

void WriteDatabase(const TempDir& dir, const common::Settings& settings) {
  std::map<std::string, std::string> files;
  for (const std::string& entry : kEntries) {
    const std::string call = entry.substr(2, entry.find(' ') - 2);
    files[*common::WpFileName(call, settings)] += entry + "\r\n";
  }
  for (const auto& [name, text] : files) dir.Write(name, text);
}

std::vector<std::string> Callsigns(const std::vector<common::WpRecord>& found) {
  std::vector<std::string> calls;
  for (const auto& r : found) calls.push_back(r.callsign);
  return calls;
}

// Every file below the directory with its bytes.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    files[e.path().lexically_relative(dir).string()] = e.is_regular_file() ? testsupport::ReadFile(e.path()) : "/";
  return files;
}

TEST(Search, EachCriterionAloneAndTogetherInBothFormats) {
  struct Case {
    const char* name;
    SearchCriteria criteria;
    std::vector<std::string> calls;  // in callsign order
  } cases[] = {
      {"nothing asked", {}, {"Q0AAA", "Q1AB", "Q1ABA", "Q2XYZ", "Q3NOD", "Q4BAD", "Q5MUE"}},
      {"call prefix, case-blind", {.call = "q1a"}, {"Q1AB", "Q1ABA"}},
      {"a whole callsign is its own prefix", {.call = "Q1ABA"}, {"Q1ABA"}},
      {"call longer than any", {.call = "Q1ABAX"}, {}},
      {"name begins, case-blind", {.name = "AL"}, {"Q1AB", "Q1ABA"}},
      {"name inside a word is no match", {.name = "lice"}, {}},
      {"name in code page 437, case-blind", {.name = "m\x81l"}, {"Q5MUE"}},
      {"qth: some word begins", {.qth = "york"}, {"Q0AAA", "Q1ABA", "Q3NOD"}},
      {"qth: a word's beginning only", {.qth = "ork"}, {}},
      {"qth: words in a row", {.qth = "new y"}, {"Q1ABA"}},
      {"qth in code page 437", {.qth = "M\x9aN"}, {"Q5MUE"}},
      {"zip prefix", {.zip = "1000"}, {"Q1AB", "Q1ABA", "Q3NOD"}},
      {"zip inside is no match", {.zip = "0001"}, {}},
      {"home by BBS callsign", {.home = "Q9BBS"}, {"Q1AB", "Q1ABA", "Q3NOD"}},
      {"home BBS callsign, not its prefix", {.home = "Q9BB"}, {}},
      {"home by whole address", {.home = "q9bbs.#ny.usa.na"}, {"Q1ABA", "Q3NOD"}},
      {"home by part of an address", {.home = "Q9BBS.#NY"}, {}},
      {"since: that day and later, no date never", {.since = "240102"}, {"Q0AAA", "Q1AB"}},
      {"since across the century", {.since = "990101"}, {"Q0AAA", "Q1AB", "Q1ABA", "Q2XYZ", "Q5MUE"}},
      {"before: earlier days, no or broken date never", {.before = "240101"}, {"Q2XYZ", "Q5MUE"}},
      {"since and before", {.since = "050101", .before = "240102"}, {"Q1ABA", "Q5MUE"}},
      {"all together",
       {.call = "q1", .name = "a", .qth = "ne", .zip = "1", .home = "Q9BBS", .since = "231231", .before = "240102"},
       {"Q1ABA"}},
      {"all together, one fails", {.call = "q1", .name = "a", .qth = "ne", .zip = "2", .home = "Q9BBS"}, {}},
  };
  for (const char* type : {"S", "L"}) {
    TempDir dir;
    const common::Settings settings = Format(type);
    WriteDatabase(dir, settings);
    for (const auto& c : cases) {
      const auto found = common::Search(settings, c.criteria);
      EXPECT_EQ(Callsigns(found), c.calls) << c.name << " in format " << type;
      // The one rule of both doors: Matches says the same of each entry.
      for (const std::string& entry : kEntries) {
        const common::WpRecord r = common::ExtractFields(entry + " ");
        const bool listed = std::find(c.calls.begin(), c.calls.end(), r.callsign) != c.calls.end();
        EXPECT_EQ(common::Matches(r, c.criteria), listed) << c.name << ": " << r.callsign;
      }
    }
  }
}

TEST(Search, EntriesAreReadAsTheLookUpOfTheirCallsignReadsThem) {
  TempDir dir;
  const common::Settings settings = Format("S");
  const std::map<std::string, std::string> files = {
      // LF line ends; the second line of a callsign is not the entry its look-up finds.
      {"WP/0A.WP", "C~Q1AAA N~Ann L~Lftown \nC~Q1BBA N~Ben\nC~Q1AAA N~Anna L~Shadow \n"},
      // CR line ends; text in front of "C~"; the last line without a line end.
      {"WP/0B.WP", "C~Q1CCB N~Cyd\rjunk C~Q1DDB N~Dan L~Crtown\rC~Q1EEB N~Eda"},
      // CR LF with a stray LF: the record ends there, and the "C~" behind it is no entry of its own.
      {"WP/0C.WP", "C~Q1FFC N~Fay\nL~Lost C~Q1GGC \r\nC~Q1HHC Q~Q9BBS N~Hal L~Town \r\n"},
      // A record with no blank after its callsign, the file's last line.
      {"WP/0D.WP", "C~Q1IID N~Ida \r\nC~Q1JJD"},
  };
  for (const auto& [name, text] : files) dir.Write(name, text);

  const auto found = common::Search(settings, {});
  EXPECT_EQ(Callsigns(found), (std::vector<std::string>{"Q1AAA", "Q1BBA", "Q1CCB", "Q1DDB", "Q1EEB", "Q1FFC",
                                                        "Q1HHC", "Q1IID", "Q1JJD\r"}));
  for (const auto& r : found) {
    if (r.callsign.back() == '\r') continue;  // a look-up of "Q1JJD " finds nothing
    const auto stored = common::FindRecord(r.callsign, *common::WpFileName(r.callsign, settings));
    ASSERT_TRUE(stored.found) << r.callsign;
    EXPECT_EQ(r, stored.record) << r.callsign;
  }
  EXPECT_EQ(found[0].name, "Ann");
  EXPECT_EQ(found[0].location, "Lftown");
  EXPECT_EQ(found[5].location, "") << "the stray LF ends the record";

  // The shadow line and the text after a stray LF match nothing.
  EXPECT_TRUE(common::Search(settings, {.name = "anna"}).empty());
  EXPECT_TRUE(common::Search(settings, {.qth = "lost"}).empty());
  EXPECT_TRUE(common::Search(settings, {.call = "Q1GG"}).empty());
  EXPECT_EQ(Callsigns(common::Search(settings, {.qth = "crtown"})), std::vector<std::string>{"Q1DDB"});
  EXPECT_EQ(Callsigns(common::Search(settings, {.name = "ed"})), std::vector<std::string>{"Q1EEB"});
  EXPECT_EQ(Callsigns(common::Search(settings, {.call = "q1jjd"})), std::vector<std::string>{"Q1JJD\r"});
}

TEST(Search, AFileOfManyMatchesKeepsTheFirstLineOfEachCallsign) {
  // Enough matches in one file that its callsigns are looked up in an index.
  TempDir dir;
  const common::Settings settings = Format("L");
  std::string text;
  std::vector<std::string> calls;
  for (int n = 0; n < 40; ++n) {
    const std::string call = "Q" + std::to_string(n / 10) + "A" + static_cast<char>('A' + n % 10) + "A";
    calls.push_back(call);
    text += "C~" + call + " N~First" + std::to_string(n) + " \r\n";
  }
  text += "C~Q3AGA N~Second \r\nC~Q0AAA N~Second \r\nC~Q9ZZA N~Second \r\n";
  dir.Write("WP/0A.WP", text);  // the callsigns of several files in one, as a search finds them
  calls.push_back("Q9ZZA");
  const auto found = common::Search(settings, {.name = "first"});
  EXPECT_EQ(found.size(), 40u);
  const auto all = common::Search(settings, {});
  EXPECT_EQ(Callsigns(all), calls);
  for (const auto& r : all) EXPECT_EQ(r.name.starts_with("First"), r.callsign != "Q9ZZA") << r.callsign;
}

TEST(Search, WritesNothingAndNeedsItsDirectory) {
  TempDir dir;
  const common::Settings settings = Format("L");
  dir.Write("WP/3B.WP", "C~Q1HB N~Hana \r\n");
  const auto before = Snapshot(dir.path());
  EXPECT_EQ(Callsigns(common::Search(settings, {.name = "han"})), std::vector<std::string>{"Q1HB"});
  EXPECT_TRUE(common::Search(settings, {.name = "nobody"}).empty());
  EXPECT_EQ(Snapshot(dir.path()), before) << "no WP file made, no lock taken";

  const common::Settings elsewhere = [] {
    common::Settings s = Format("S");
    s.databaseDir = "NOWHERE/";
    return s;
  }();
  EXPECT_EQ(testsupport::ErrorOf([&] { common::Search(elsewhere, {}); }), platform::kPathNotFound);
  EXPECT_EQ(Snapshot(dir.path()), before);
}

}  // namespace
