// Merges driven through the whole program: the WP files it leaves, byte for
// byte, the screen of a run, the run count, and the capacity error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fallowby_run.h"

namespace {

using testsupport::DumpRows;
using testsupport::FallowbyConfig;
using testsupport::FileMap;
using testsupport::FilesBesideTheLock;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::MergeConsole;
using testsupport::RunFallowbyScript;
using testsupport::ScreensWith;
using testsupport::TempDir;

// The only home BBS with an address on file. With this lookup, a bare Q9BBS is filed as
// Q9BBS.#NY.USA.NA, while a bare Q7XYZ has no match and its line is rejected.
const std::string kLookup = "Q9BBS .#NY.USA.NA\r\n";

// One merge and its expected result. The cases fill this as an aggregate, by position, so a new
// field belongs at the end with a default, or the existing initialisers shift.
struct FilingCase {
  const char* name;
  // Keys are file names without a directory; MergeOnce puts WP/ before these and IN/ before those
  // of the input.
  FileMap before;               // WP files at the start
  FileMap input;                // files of IN/
  // Compared as a whole map, so a file that the merge should not have created fails the case as
  // much as wrong bytes do.
  FileMap after;                // every WP file at the end
  std::string type = "S";
  // A marker word is used because a lookup file without usable content is a case of its own:
  // "none" leaves H_LOOKUP_FILE blank, while "\r\n" configures a file with nothing to search.
  std::string lookup = "none";  // content of HIERLOOK.TXT, "none" for no lookup file
  // Must match a complete row, leading spaces included. Left empty, the screen is not checked.
  std::string row = "";         // a row the end-of-run screen shows
};

// Merges IN/ once and leaves the program.
std::string MergeOnce(TempDir& dir, const FilingCase& c) {
  // The lookup file has to be named here as well as written below; a blank H_LOOKUP_FILE runs the
  // merge without address lookup.
  dir.Write("KORNDALE.CFG", FallowbyConfig(c.type, "32000", c.lookup == "none" ? "" : "HIERLOOK.TXT"));
  if (c.lookup != "none") dir.Write("HIERLOOK.TXT", c.lookup);
  // Needed for cases that start without WP files: the merge does not create this directory and
  // drops every line when it is missing.
  std::filesystem::create_directories(dir.path() / "WP");
  for (const auto& [name, text] : c.before) dir.Write("WP/" + name, text);
  for (const auto& [name, text] : c.input) dir.Write("IN/" + name, text);
  MergeConsole con;
  // N at the menu starts the merge and asks for the input directory. The space answers the
  // end-of-run prompt and Q leaves the menu. The directory is typed in lower case although the
  // files lie in IN/.
  con.Keys("N").Line("in/").Keys(" Q");
  // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal) << c.name;
  // The end-of-run screen still shows the rows of the last lines, which is where callers look for
  // rejections and filing reports.
  return FirstScreenWith(con, "Hit any key to return to menu");
}

// Each case checks the exact bytes left on disk. A filed record ends in a space and CR LF whatever
// line end the input had, which is why the expected lines have a space that the input lines lack.
TEST(FileIncomingLine, WpFilesAfterAMerge) {
  // The date decides its fate: an incoming 930101 replaces it, while 910101, an equal 920101 and
  // an undated line leave it in place.
  const std::string q2 = "C~Q2ABC Q~Q9BBS O~920101 N~OLD \r\n";
  // Stands before the entry under test, so that a rewrite that shifts or damages earlier bytes
  // shows up. Its callsign ends in C, which puts it in 0C.WP like the others.
  const std::string first = "C~Q0XYC Q~Q9BBS.#NY.USA.NA O~900101 N~FIRST \r\n";
  // Stands behind the entry under test. A replacement of a different length has to move this line
  // without changing it.
  const std::string last = "C~Q3XYC Q~Q9BBS.#NY.USA.NA O~900101 N~LAST L~SOME TOWN \r\n";
  // In format S the last letter alone picks the file: Q1ABC goes to 0C.WP. In format L the
  // character before it gives the digit: B gives 1C.WP, a digit 0C.WP, X or a lower-case b a 9.
  // Two-digit years wrap, so 050101 is newer than 991231. The length limit counts the incoming
  // line without its line end: "C~Q1ABC Q~Q9BBS L~" is 18 characters, so 250 - 18 fill characters
  // give exactly 250, which is filed, and one more is refused.
  const FilingCase cases[] = {
      {"first entry of a new file", {}, {{"0A.WP", "C~Q1ABC Q~Q9BBS O~910906\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910906 \r\n"}}},
      {"append", {{"0C.WP", first}}, {{"0A.WP", "C~Q2ABC Q~Q9BBS O~920101 N~BOB\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q9BBS O~920101 N~BOB \r\n"}}},
      {"replace in the middle, lines before and after unchanged", {{"0C.WP", first + q2 + last}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS.#X O~930101 N~NEW L~NEW TOWN\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q8BBS.#X O~930101 N~NEW L~NEW TOWN \r\n" + last}}},
      {"older, equal and missing dates dropped", {{"0C.WP", first + q2}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS O~910101\r\nC~Q2ABC Q~Q7BBS O~920101\r\nC~Q2ABC Q~Q6BBS N~NODATE\r\n"}},
       {{"0C.WP", first + q2}}},
      {"stored entry without O~", {{"0C.WP", "C~Q1ABC Q~Q9BBS N~ANN \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q8BBS O~000101\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q8BBS O~000101 \r\n"}}},
      {"stored entry without O~ is not older than an undated one", {{"0C.WP", "C~Q1ABC Q~Q9BBS N~ANN \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q8BBS N~BOB\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q9BBS N~ANN \r\n"}}},
      {"four-digit years", {{"0C.WP", "C~Q1ABC Q~Q9BBS O~991231 \r\nC~Q2ABC Q~Q9BBS O~050101 \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q8BBS O~050101\r\nC~Q2ABC Q~Q8BBS O~991231\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q8BBS O~050101 \r\nC~Q2ABC Q~Q9BBS O~050101 \r\n"}}},
      {"one callsign twice, older first", {}, {{"0A.WP", "C~Q1ABC Q~Q9BBS O~910101\r\nC~Q1ABC Q~Q8BBS O~920101\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q8BBS O~920101 \r\n"}}},
      {"one callsign twice, newer first", {}, {{"0A.WP", "C~Q1ABC Q~Q8BBS O~920101\r\nC~Q1ABC Q~Q9BBS O~910101\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q8BBS O~920101 \r\n"}}},
      {"SMALL format: one file per last letter", {},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\r\nC~Q1A9C Q~Q9BBS\r\nC~Q1AbC Q~Q9BBS\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS \r\nC~Q1A9C Q~Q9BBS \r\nC~Q1AbC Q~Q9BBS \r\n"}}},
      {"MASTER/LARGE format: group digit, case and characters that name no file", {},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\r\nC~Q1A9C Q~Q9BBS\r\nC~Q1AbC Q~Q9BBS\r\nC~Q1ABc Q~Q9BBS\r\nC~Q1AXZ Q~Q9BBS\r\n"
                  "C~Q1A-B Q~Q9BBS\r\nC~Q1AB/ Q~Q9BBS\r\nC~5 Q~Q9BBS\r\n"}},
       {{"1C.WP", "C~Q1ABC Q~Q9BBS \r\nC~Q1ABc Q~Q9BBS \r\n"}, {"0C.WP", "C~Q1A9C Q~Q9BBS \r\n"},
        {"9C.WP", "C~Q1AbC Q~Q9BBS \r\n"}, {"9Z.WP", "C~Q1AXZ Q~Q9BBS \r\n"}},
       "L"},
      {"LF-only WP file", {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \nC~Q2ABC Q~Q9BBS O~910101 \nC~Q3ABC Q~Q9BBS \n"}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS O~920101\r\nC~Q4ABC Q~Q8BBS\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q2ABC Q~Q8BBS O~920101 \r\nC~Q3ABC Q~Q9BBS \r\nC~Q4ABC Q~Q8BBS \r\n"}}},
      {"CR-only WP file", {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \rC~Q2ABC Q~Q9BBS O~910101 \rC~Q3ABC Q~Q9BBS \r"}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS O~920101\r\nC~Q4ABC Q~Q8BBS\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q2ABC Q~Q8BBS O~920101 \r\nC~Q3ABC Q~Q9BBS \r\nC~Q4ABC Q~Q8BBS \r\n"}}},
      {"append after a last line without line end", {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 "}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS O~920101"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS O~910101 \r\nC~Q2ABC Q~Q8BBS O~920101 \r\n"}}},
      {"replace a last line without line end", {{"0C.WP", "C~Q0XYC Q~Q9BBS \r\nC~Q1ABC Q~Q9BBS O~910101 "}},
       {{"0A.WP", "C~Q1ABC Q~Q8BBS O~920101"}},
       {{"0C.WP", "C~Q0XYC Q~Q9BBS \r\nC~Q1ABC Q~Q8BBS O~920101 \r\n"}}},
      {"input files with LF-only and CR-only lines", {},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\nC~Q2ABC Q~Q9BBS\n"}, {"7Q.WP", "C~Q3ABC Q~Q9BBS\rC~Q4ABC Q~Q9BBS"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS \r\nC~Q2ABC Q~Q9BBS \r\nC~Q3ABC Q~Q9BBS \r\nC~Q4ABC Q~Q9BBS \r\n"}}},
      {"a stray LF ends the replaced record, the text behind it stays",
       {{"0C.WP", first + "C~Q2ABC Q~Q9\nBBS O~920101 N~OLD \r\n" + last}}, {{"0A.WP", "C~Q2ABC Q~Q8BBS O~930101\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q8BBS O~930101 \r\nBBS O~920101 N~OLD \r\n" + last}}},
      {"the date behind a stray LF is not the record's", {{"0C.WP", first + "C~Q2ABC Q~Q9\nBBS O~920101 N~OLD \r\n" + last}},
       {{"0A.WP", "C~Q2ABC Q~Q8BBS O~910101\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q8BBS O~910101 \r\nBBS O~920101 N~OLD \r\n" + last}}},
      {"a lone CR ends the replaced record, the next line stays",
       {{"0R.WP", "C~Q1ABR Q~Q9BBS O~900101 \nC~Q1ACR Q~Q9BBS O~900101 \r\n"}},
       {{"0A.WP", "C~Q1ABR Q~Q8BBS O~910101\r\n"}},
       {{"0R.WP", "C~Q1ABR Q~Q8BBS O~910101 \r\nC~Q1ACR Q~Q9BBS O~900101 \r\n"}}},
      {"an append after a stray LF ending the last line, then a replace of that line, adds no empty line",
       {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \rC~Q2ABC Q~Q9BBS.#NY.USA.NA O~910101 \n"}},
       {{"0A.WP", "C~Q3ABC Q~Q9BBS.#NY.USA.NA O~920101\r\nC~Q2ABC Q~Q9BBS.#NY.USA.NA O~920101\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \rC~Q2ABC Q~Q9BBS.#NY.USA.NA O~920101 \r\n"
                  "C~Q3ABC Q~Q9BBS.#NY.USA.NA O~920101 \r\n"}}},
      {"a bare LF before C~ in the input ends the incoming line", {},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\nC~Q2ABC Q~Q9BBS\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS \r\nC~Q2ABC Q~Q9BBS \r\n"}}},
      {"a line of 40000 characters is refused, the lines around it filed", {{"0C.WP", first}},
       {{"0A.WP", "C~Q2ABC Q~Q9BBS\r\nC~Q1ABC Q~Q9BBS L~" + std::string(40000, 'X') + "\r\nC~Q3ABC Q~Q9BBS\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q9BBS \r\nC~Q3ABC Q~Q9BBS \r\n"}}, "S", "none", "Rejected  Line too long"},
      {"an update line of 33 KB is refused", {{"0C.WP", first}},
       {{"0A.WP", "C~Q2ABC Q~Q9BBS\r\nOn 261201 Q1ABC/U @ Q9BBS zip ? Ann " + std::string(33000, 'X') + "\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q9BBS \r\n"}}, "S", "none", "Rejected  Line too long"},
      {"a line of 250 characters is filed", {},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS L~" + std::string(250 - 18, 'X') + "\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS L~" + std::string(250 - 18, 'X') + " \r\n"}}},
      {"a line of 251 characters is refused", {},
       {{"0A.WP", "C~Q2ABC Q~Q9BBS\r\nC~Q1ABC Q~Q9BBS L~" + std::string(251 - 18, 'X') + "\r\n"}},
       {{"0C.WP", "C~Q2ABC Q~Q9BBS \r\n"}}, "S", "none",
       "Rejected  Line too long"},
      {"a stored line longer than that is left as it is", {{"0C.WP", "C~Q1ABC Q~Q9BBS L~" + std::string(300, 'Y') + " \r\n"}},
       {{"0A.WP", "C~Q2ABC Q~Q9BBS\r\n"}},
       {{"0C.WP", "C~Q1ABC Q~Q9BBS L~" + std::string(300, 'Y') + " \r\nC~Q2ABC Q~Q9BBS \r\n"}}},
      {"a file of fewer than 5 bytes is written anew", {{"0C.WP", "\r\n\r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q9BBS \r\n"}}},
      {"a file of 5 bytes is appended to", {{"0C.WP", "   \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS\r\n"}}, {{"0C.WP", "   \r\nC~Q1ABC Q~Q9BBS \r\n"}}},
      {"append completes a bare home BBS", {{"0C.WP", first}}, {{"0A.WP", "C~Q2ABC Q~q9bbs O~920101\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q9BBS.#NY.USA.NA O~920101 \r\n"}}, "S", kLookup},
      {"append rejected without an address on file", {{"0C.WP", first}},
       {{"0A.WP", "C~Q2ABC Q~Q7XYZ O~920101\r\n"}}, {{"0C.WP", first}}, "S", kLookup,
       "Rejected   no hier.address on file"},
      {"append looks an address up too", {{"0C.WP", first}}, {{"0A.WP", "C~Q2ABC Q~Q9BBS.#OLD O~920101\r\n"}},
       {{"0C.WP", first + "C~Q2ABC Q~Q9BBS.#OLD O~920101 \r\n"}}, "S", kLookup,
       "                     Looking up Hier.Address for Q9BBS.#OLD"},
      {"first entry is not looked up", {}, {{"0A.WP", "C~Q2ABC Q~Q7XYZ O~920101\r\n"}},
       {{"0C.WP", "C~Q2ABC Q~Q7XYZ O~920101 \r\n"}}, "S", kLookup},
      {"replace completes a bare home BBS", {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q9BBS O~920101\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~920101 \r\n"}}, "S",
       kLookup},
      {"replace rejected without an address on file", {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q7XYZ O~920101\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \r\n"}}, "S",
       kLookup, "Rejected   no hier.address on file"},
      {"replace keeps a home BBS with an address", {{"0C.WP", "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~910101 \r\n"}},
       {{"0A.WP", "C~Q1ABC Q~Q7XYZ.#EU O~920101\r\n"}}, {{"0C.WP", "C~Q1ABC Q~Q7XYZ.#EU O~920101 \r\n"}}, "S",
       kLookup},
      {"a lookup file with nothing to search drops the line", {{"0C.WP", first}},
       {{"0A.WP", "C~Q2ABC Q~Q9BBS O~920101\r\n"}}, {{"0C.WP", first}}, "S", "\r\n"},
  };
  // Every case gets a directory of its own, so no stored entry or lookup file carries over to the
  // next one.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string screen = MergeOnce(dir, c);
    EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), c.after) << c.name;
    if (!c.row.empty()) {
      // The line feeds on both sides force a whole-row match, so a message that is longer, or
      // indented differently, does not pass.
      EXPECT_NE(screen.find("\n" + c.row + "\n"), std::string::npos) << c.name << "\n" << screen;
    }
  }
}

// Update lines: a newer first-hand one replaces the stored entry but keeps
// what it leaves out; a second-hand one only fills what the entry lacks.
TEST(FileIncomingLine, UpdateLinesNeverWipe) {
  // Has every field filled and the date 250101, so an update of 261201 is newer and one of 241231
  // older. Any field that an update loses is visible in the result.
  const std::string alice = "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~250101 E~991231 N~Alice Z~89501 L~Reno \r\n";
  // A neighbour in the same 0C.WP that no update line names; it has to come through each case
  // unchanged.
  const std::string other = "C~Q0XYC Q~Q9BBS O~900101 \r\n";
  const FilingCase cases[] = {
      {"unknown fields and the expiry date keep the stored values", {{"0C.WP", other + alice}},
       {{"0A.WP", "On 261201 Q1ABC/U @ Q8BBS zip ? ? ?\r\n"}},
       {{"0C.WP", other + "C~Q1ABC Q~Q8BBS O~261201 E~991231 N~Alice Z~89501 L~Reno \r\n"}}},
      {"given fields replace, a bare home BBS keeps its stored address", {{"0C.WP", other + alice}},
       {{"0A.WP", "On 261201 Q1ABC/U @ Q9BBS zip 89502 Bob Sparks NV\r\n"}},
       {{"0C.WP", other + "C~Q1ABC Q~Q9BBS.#NY.USA.NA O~261201 E~991231 N~Bob Z~89502 L~Sparks NV \r\n"}}},
      {"no type letter is first hand", {{"0C.WP", other + alice}},
       {{"0A.WP", "On 261201 Q1ABC @ Q8BBS zip ? Bob ?\r\n"}},
       {{"0C.WP", other + "C~Q1ABC Q~Q8BBS O~261201 E~991231 N~Bob Z~89501 L~Reno \r\n"}}},
      {"an older update line changes nothing", {{"0C.WP", other + alice}},
       {{"0A.WP", "On 241231 Q1ABC/U @ Q8BBS zip ? Bob ?\r\n"}}, {{"0C.WP", other + alice}}},
      {"an unknown date is never newer", {{"0C.WP", other + alice}},
       {{"0A.WP", "On ? Q1ABC/U @ Q8BBS zip ? Bob ?\r\n"}}, {{"0C.WP", other + alice}}},
      {"second hand fills empty fields only, whatever its date", {{"0C.WP", other + "C~Q1ABC Q~Q9BBS N~Alice \r\n"}},
       {{"0A.WP", "On 261201 Q1ABC/G @ Q8BBS zip 89501 Bob Reno\r\n"}},
       {{"0C.WP", other + "C~Q1ABC Q~Q9BBS O~261201 N~Alice Z~89501 L~Reno \r\n"}}},
      {"second hand never replaces a stored value", {{"0C.WP", other + alice}},
       {{"0A.WP", "On 261201 Q1ABC/I @ Q8BBS zip 11111 Bob Sparks\r\nOn 261201 Q1ABC/q @ Q8BBS zip ? ? ?\r\n"}},
       {{"0C.WP", other + alice}}},
      {"second hand with nothing to add leaves the stored line byte for byte",
       {{"0C.WP", other + "C~Q1ABC  Q~Q9BBS O~250101 N~Alice\r\n"}},
       {{"0A.WP", "On 261201 Q1ABC/g @ Q8BBS zip ? Bob ?\r\n"}},
       {{"0C.WP", other + "C~Q1ABC  Q~Q9BBS O~250101 N~Alice\r\n"}}},
      {"second hand adds a new callsign", {{"0C.WP", other}},
       {{"0A.WP", "On 261201 Q1ABC/G @ Q8BBS zip ? Bob Reno\r\n"}},
       {{"0C.WP", other + "C~Q1ABC Q~Q8BBS O~261201 N~Bob L~Reno \r\n"}}},
      {"a tagged line still replaces the entry whole", {{"0C.WP", other + alice}},
       {{"0A.WP", "C~Q1ABC Q~Q8BBS O~261201\r\n"}}, {{"0C.WP", other + "C~Q1ABC Q~Q8BBS O~261201 \r\n"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The returned screen is not needed, as these cases name no row; MergeOnce itself still checks
    // that the program ended normally.
    MergeOnce(dir, c);
    EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), c.after) << c.name;
  }
}

// The filing rule on its own, as the merge and the WP server's second-hand entries use it.
TEST(MergedRecord, ByMode) {
  using merge::FilingMode;
  // Lacks a Z~ field and a line end. The first leaves one gap for a second-hand record to fill;
  // the second shows that MergedRecord adds the closing space and CR LF itself.
  const std::string stored = "C~Q1ABC Q~Q9BBS.#NY O~250101 E~991231 N~Alice L~Reno";
  // In order: callsign, home BBS, date, expiry date, name, zip, town. The expiry date and the town
  // are empty, and those two tell Whole and Update apart.
  const common::WpRecord in{"Q1ABC", "Q8BBS", "261201", "", "Bob", "89501", ""};
  struct Case {
    const char* name;
    FilingMode mode;
    std::string record;
  } const cases[] = {
      {"whole", FilingMode::Whole, "C~Q1ABC Q~Q8BBS O~261201 N~Bob Z~89501 \r\n"},
      {"update", FilingMode::Update, "C~Q1ABC Q~Q8BBS O~261201 E~991231 N~Bob Z~89501 L~Reno \r\n"},
      {"second hand", FilingMode::SecondHand, "C~Q1ABC Q~Q9BBS.#NY O~250101 E~991231 N~Alice Z~89501 L~Reno \r\n"},
  };
  // Whole takes only the incoming fields, so E~ and L~ vanish. Update takes the new values and
  // keeps E~991231 and L~Reno. SecondHand adds just Z~89501 and even keeps the stored date 250101
  // against the newer 261201.
  for (const auto& c : cases) EXPECT_EQ(merge::MergedRecord(in, stored, c.mode), c.record) << c.name;
}

TEST(FileIncomingLine, ScreenOfARun) {
  TempDir dir;
  // The last two lines are dropped without a word: an older date, a hyphen before the last character.
  FilingCase c{"screen", {},
               {{"0A.WP", "C~Q1ABC Q~Q9BBS O~910906\r\nC~Q2ABC Q~Q9BBS O~910907\r\nC~Q1ABC Q~Q8BBS O~910905\r\n"
                          "C~Q1A-B Q~Q9BBS O~910906\r\n"}},
               {}};
  // Only the screen matters here, so the case leaves its expected files empty and they are not
  // compared.
  const auto rows = DumpRows(MergeOnce(dir, c));
  // The first entry of a new file is shown with its C~ tag, an appended one without it and with an
  // empty row after it. The size is that of the WP file after filing: 24 characters, the added
  // space and CR LF make 27, and two such records 54. The run count rises only for filed lines, so
  // the two dropped ones leave just their Checking rows.
  const std::vector<std::string> expected = {
      "",
      "Checking C~Q1ABC",
      "Add C~Q1ABC Q~Q9BBS O~910906",
      "Filed in < WP/0C.WP > Filesize is < 27  > Run count < 1 >",
      "",
      "Checking C~Q2ABC",
      "Add Q2ABC Q~Q9BBS O~910907",
      "",
      "Filed in < WP/0C.WP > Filesize is < 54  > Run count < 2 >",
      "",
      "Checking C~Q1ABC",
      "",
      "Checking C~Q1A-B",
      "",
  };
  // Compares the top 14 rows only; the prompt on row 25 is checked separately below.
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 14), expected);
  EXPECT_EQ(rows[24], std::string(25, ' ') + "Hit any key to return to menu");
}

TEST(FileIncomingLine, RowTwentyFiveDuringAMerge) {
  TempDir dir;
  // Format L makes the target 1C.WP instead of 0C.WP. The directory WP/ is not created in this
  // test, yet row 25 still names the target.
  dir.Write("KORNDALE.CFG", FallowbyConfig("L"));
  // The input file's name has no bearing on the target: a line from 3Z.WP goes where its callsign
  // sends it.
  dir.Write("IN/3Z.WP", "C~Q1ABC Q~Q9BBS\r\n");
  MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  RunFallowbyScript(con);
  // Keyboard tests: one per input name, one after each filed line.
  ASSERT_EQ(con.keyboardTests, 261);
  // Built at the full width of 80 so that each text can be placed by its screen column.
  std::string row25 = std::string(80, ' ');
  // Columns count from 1, string positions from 0. As many characters are replaced as are put in,
  // so later columns do not move.
  const auto put = [&](int col, const std::string& t) { row25.replace(col - 1, t.size(), t); };
  put(1, "Fm > IN/3Z.WP");
  put(30, "Hit any key to stop");
  // The text starts with a space in column 50, so the word To stands in column 51.
  put(50, " To > WP/1C.WP");
  const auto rows = DumpRows(FirstScreenWith(con.keyboardScreens, " To > ", 25));  // the test after the line of 3Z.WP
  // Rows from DumpRows carry no trailing spaces, so the expected row is cut after its last visible
  // character.
  EXPECT_EQ(rows[24], row25.substr(0, row25.find_last_not_of(' ') + 1));
  EXPECT_EQ(rows[1], "Checking C~Q1ABC");
  // Comparing the whole list also shows that the run sounded no second tone.
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{{1000, 2}}));
}

TEST(RunMerge, InputNamesThatAreNoFilesAndBinaryJunk) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  std::filesystem::create_directories(dir.path() / "WP");
  // A directory under a valid input name: the merge has to pass over it and go on.
  std::filesystem::create_directories(dir.path() / "IN/0A.WP");
  // A pipe without a writer: a plain blocking open for reading would hang here, so the test ending
  // at all shows that the merge does not wait on it.
  ASSERT_EQ(::mkfifo((dir.path() / "IN/1A.WP").c_str(), 0600), 0);
  std::string junk;
  // Holds every byte value once, NUL, CR and LF among them, so the junk also breaks into lines at
  // odd places.
  for (int i = 0; i < 256; ++i) junk += static_cast<char>(i);
  // The explicit length is needed: built from the literal alone, the string would end at the NUL
  // and hold only "L~A".
  const std::string nul("L~A\0B", 5);
  // The literals are split before the C because C is a hex digit and would be read as part of the
  // escape. Both damaged callsigns end in C and so point to 0C.WP, but neither may be filed.
  dir.Write("IN/2A.WP", junk + "\r\nC~Q1\x07\x01" "C Q~Q9BBS\r\nC~Q1\xfe\xff" "C Q~Q9BBS\r\n" + junk +
                            "\r\nC~Q1ABC Q~Q9BBS\r\nC~Q2ABC Q~Q9BBS " + nul + "\r\n");
  MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
  // Only the two well-formed lines arrive, and the NUL inside the second is stored like any other
  // character.
  EXPECT_EQ(FilesBesideTheLock(dir.path() / "WP"), (FileMap{{"0C.WP", "C~Q1ABC Q~Q9BBS \r\nC~Q2ABC Q~Q9BBS " + nul + " \r\n"}}));
  EXPECT_FALSE(dir.Has("ERROR.LOG"));
}

TEST(RunMerge, MissingDatabaseDirectoryDropsEveryLine) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS\r\nC~Q2ABC Q~Q9BBS\r\n");
  MergeConsole con;
  con.Keys("N").Line("in/").Keys(" Q");
  // A missing database directory is no error for the program: the run ends normally and writes no
  // ERROR.LOG.
  EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
  const auto rows = DumpRows(FirstScreenWith(con, "Hit any key to return to menu"));
  // Each line is announced, but no Add or Filed row follows, so the screen alone shows that
  // nothing was stored.
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{"", "Checking C~Q1ABC", "", "Checking C~Q2ABC", ""}));
  // The merge must not create the directory on its own.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "WP"));
  EXPECT_FALSE(dir.Has("ERROR.LOG"));
}

TEST(FileIncomingLine, RunCountGoesOnAcrossMerges) {
  TempDir dir;
  dir.Write("KORNDALE.CFG", FallowbyConfig());
  // The second line, whose callsign has no digit, is not filed. The first merge therefore ends
  // with a run count of 1 and a single record in 0C.WP.
  dir.Write("IN/0A.WP", "C~Q1ABC Q~Q9BBS O~910101\r\nC~QABC Q~Q9BBS\r\n");
  // Newer than the stored 910101, so the second merge replaces the entry instead of dropping the
  // line.
  dir.Write("IN2/0A.WP", "C~Q1ABC Q~Q9BBS O~920101\r\n");
  std::filesystem::create_directories(dir.path() / "WP");
  MergeConsole con;
  // The space after the first merge returns to the menu, where N starts the second one within the
  // same program run.
  con.Keys("N").Line("in/").Keys(" N").Line("in2/").Keys(" Q");
  RunFallowbyScript(con);
  // ASSERT, because with only one end-of-run screen the checks below would read the first merge's
  // rows.
  ASSERT_EQ(ScreensWith(con, "Hit any key to return to menu", 25), 2u) << "two merges";
  const auto second = DumpRows(LastScreenWith(con, "Hit any key to return to menu", 25));
  EXPECT_EQ(second[24], std::string(25, ' ') + "Hit any key to return to menu");
  // A replacement is reported as Edit where a new callsign gets Add.
  EXPECT_EQ(second[2], "Edit Q1ABC Q~Q9BBS O~920101");
  // The size stays at 27 because the new record is as long as the old one. The count of 2
  // continues from the first merge; a counter reset at each merge would show 1.
  EXPECT_EQ(second[4], "Filed in < WP/0C.WP > Filesize is < 27  > Run count < 2 >");
}

TEST(FileIncomingLine, CapacityLimit) {
  // 100 bytes: four lines of 25 bytes.
  std::string full;
  // Each callsign ends in C, so the lines are valid content for 0C.WP. The text is 22 characters;
  // with the space and CR LF that makes 25 bytes.
  for (char c : std::string("ABCD")) full += std::string("C~Q1X") + c + "C Q~Q9BBS.#NY.US \r\n";
  ASSERT_EQ(full.size(), 100u);
  const std::string line = "C~Q1ABC Q~Q9BBS O~910101\r\n";
  {
    TempDir dir;
    // The limit equals the size of the stored file, the largest size that still accepts a line.
    dir.Write("KORNDALE.CFG", FallowbyConfig("S", "100"));
    dir.Write("WP/0C.WP", full);
    dir.Write("IN/0A.WP", line);
    MergeConsole con;
    con.Keys("N").Line("in/").Keys(" Q");
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Normal);
    // The size is tested before the append, not after it: the file grows from 100 to 127 bytes,
    // past the limit, without an error.
    EXPECT_EQ(dir.Read("WP/0C.WP"), full + "C~Q1ABC Q~Q9BBS O~910101 \r\n");
    EXPECT_FALSE(dir.Has("ERROR.LOG"));
  }
  {
    TempDir dir;
    dir.Write("KORNDALE.CFG", FallowbyConfig("S", "100"));
    // One byte over the limit, 101 against 100, is enough for the error.
    dir.Write("WP/0C.WP", full + "X");
    // The three lines aim at 0D.WP, the overfull 0C.WP and 0E.WP in that order, so the result
    // shows what happens to lines before and after the failing one.
    dir.Write("IN/0A.WP", "C~Q1ABD Q~Q9BBS\r\n" + line + "C~Q1ABE Q~Q9BBS\r\n");
    MergeConsole con;
    // No keys follow the directory name, because the error ends the program without a return to
    // the menu; asking for another key would fail the test.
    con.Keys("N").Line("in/");
    EXPECT_EQ(RunFallowbyScript(con), merge::Outcome::Reported);
    EXPECT_TRUE(con.ScriptDone());
    // The overfull file is left exactly as it was, neither cut nor appended to.
    EXPECT_EQ(dir.Read("WP/0C.WP"), full + "X");
    EXPECT_EQ(dir.Read("WP/0D.WP"), "C~Q1ABD Q~Q9BBS \r\n");  // filed before the error
    // The merge stops at the failing line, so the one after it is never filed.
    EXPECT_FALSE(dir.Has("WP/0E.WP"));
    // Taken from the console as it stands after the program has ended, since the error report is
    // the last thing drawn.
    const auto rows = DumpRows(con.screen().Dump());
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], "Vexor capacity exceeded make larger filesize or edit WP/0C.WP");
    EXPECT_EQ(rows[11], std::string(11, ' ') + "Execution Error # 88  Database needs repair");
    // Names the input file, not the WP file that was too large; that one appears only in the
    // message on the second row.
    EXPECT_EQ(rows[12], "Last file opened IN/0A.WP");
    // The whole log is compared, so exactly one entry was written, closed by its line of 66
    // hyphens.
    EXPECT_EQ(dir.Read("ERROR.LOG"), "*** Fallowby *** Execution error # 88\r\n\r\n\r\nLast file opened IN/0A.WP\r\n" +
                                         std::string(66, '-') + "\r\n");
    EXPECT_EQ(con.bells, 1);
  }
}

}  // namespace
