// The date purge and the filter: their dialogs, their steps in the scan, and
// the question before each removal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/headless_console.h"
#include "platform/stop_signal.h"
#include "scan_support.h"
#include "support/test_seams.h"

namespace {

using testsupport::AllScreensWith;
using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::PromptRow;
using testsupport::ScanFixture;
using testsupport::ScreenWalk;
using editor::State;
using Rows = std::vector<std::string>;

// The tone expected in con.tones for each refused date and for each question asked before a
// removal; tests compare the whole list, so an extra or missing tone fails them too.
const platform::ToneRecord kShortTone{2000, 3};

// A good entry of 0A.WP with the given callsign, home BBS and last-on date.
std::string Entry(const std::string& call, const std::string& lastOn, const std::string& home = "K1BBS.#WMA.MA.USA.NA") {
  // Each line ends in a blank, CR and LF. The tests cut these three characters off with size() - 3
  // to get the text shown on the screen. An empty lastOn leaves the O~ field out altogether, so
  // the entry has no date rather than an empty one. Entry("K1AAA", "241231") gives "C~K1AAA
  // Q~K1BBS.#WMA.MA.USA.NA O~241231 N~A Z~1 L~B " and the line end.
  return "C~" + call + " Q~" + home + (lastOn.empty() ? "" : " O~" + lastOn) + " N~A Z~1 L~B \r\n";
}

// The rows shown for an entry that passed every check, as the Ok line number n.
Rows OkRows(int n, const std::string& entry) {
  // Two rows for each kept line: "Ok", two blanks and the number, then the entry with a "0" put
  // before it. The number counts lines reported Ok, not lines read.
  return {"Ok  " + std::to_string(n), "0" + entry.substr(0, entry.size() - 3)};
}

// std::vector has no operator+, so this one lets the expected rows of a scan be written as a sum
// in the order of the file. The left side is taken by value, and the copy is extended and
// returned.
Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The line as shown when it is removed, with what RejectLine prints above it.
Rows Removed(const std::string& above, const std::string& entry) { return {above, entry.substr(0, entry.size() - 3)}; }

// Adds nothing to ScanFixture, which supplies con, k, dir and the run helpers. It only gives the
// date purge tests a suite name of their own.
class DatePurge : public ScanFixture {};

TEST_F(DatePurge, DialogRefusesShortTextsAndNonDigitYears) {
  // "91090" is one character short, "AB0101" has letters for the year, and " 91090" has six
  // characters but a blank in the year. Each is refused with one tone, and then the lower-case q
  // quits.
  con.Line("91090").Line("AB0101").Line(" 91090").Line("q");
  EXPECT_EQ(RunUntilMainMenu(State::DatePurgeDialog).state, State::MainMenu);
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{kShortTone, kShortTone, kShortTone}));
  // The answer that quits is stored in the purge date as well, in upper case.
  EXPECT_EQ(k.scan.purgeDate, "Q");
  const std::string first = FirstScreenWith(con, "Enter new date", 25);
  EXPECT_NE(DumpRow(first, 17).find("All files prior to the date selected will be deleted"), std::string::npos);
  EXPECT_EQ(DumpRow(first, 25), PromptRow("Enter new date CAREFULY ! YrMoDa  as in 910906 etc. or <Q>uit"));
  // The answer is typed on row 24, above the prompt on row 25, after 19 blanks and the question
  // mark.
  EXPECT_EQ(DumpRow(first, 24), std::string(19, ' ') + "?");
}

TEST_F(DatePurge, TypedTextIsKeptBeforeItIsTested) {
  con.Line("9109");
  // Four characters are refused and the dialog asks again, but the script has no second answer, so
  // ScriptExhausted is thrown. Catching it here lets the test look at what the dialog left in
  // k.scan.
  try {
    editor::DatePurgeDialog(k);
  } catch (const platform::ScriptExhausted&) {
  }
  EXPECT_EQ(k.scan.purgeDate, "9109") << "the refused text stays the purge date";
}

TEST_F(DatePurge, EveryTwoDigitYearIsAcceptedAndNAsksAgain) {
  // The year 80 passes without a tone. N at the confirmation leads back to the date prompt, where
  // Q leaves.
  con.Line("800101").Keys("N").Line("Q");
  RunUntilMainMenu(State::DatePurgeDialog);
  // The walk goes forward through the screens, so the date prompt looked for after the
  // confirmation has to be a second one, not the prompt that opened the dialog.
  ScreenWalk walk(con);
  const std::string confirm = walk.Next("All files before", 17);
  EXPECT_NE(DumpRow(confirm, 17).find(" All files before    800101  will be removed"), std::string::npos);
  EXPECT_EQ(DumpRow(confirm, 25), PromptRow("Are you sure this date is what you want ! <A>sk before delete <Y>es <N>o "));
  EXPECT_EQ(DumpRow(confirm, 24), "") << "the input row is blanked";
  EXPECT_FALSE(walk.Next("Enter new date", 25).empty()) << "N asks again";
  EXPECT_TRUE(con.tones.empty());
}

TEST_F(DatePurge, TrailingBlanksAreRemovedOnceTheLengthPasses) {
  // Eight characters are accepted here, and the confirmation shows only the six digits. Six blanks
  // have the length of a date but are still refused, which gives the single tone checked below.
  con.Line("910906  ").Keys("N").Line("      ").Line("Q");
  RunUntilMainMenu(State::DatePurgeDialog);
  ScreenWalk walk(con);
  const std::string confirm = walk.Next("All files before", 17);
  EXPECT_NE(DumpRow(confirm, 17).find(" All files before    910906  will be removed"), std::string::npos);
  EXPECT_FALSE(walk.Next("Enter new date", 25).empty()) << "N asks again";
  EXPECT_EQ(con.tones, std::vector<platform::ToneRecord>{kShortTone}) << "six blanks are refused";
}

TEST_F(DatePurge, ConfirmationStartsTheRun) {
  // An upper-case and a lower-case key are tried, so case does not matter. Y starts a purge
  // without questions, and A sets askEach so that each removal is asked about.
  for (const char* key : {"Y", "a"}) {
    platform::ScriptedConsole fresh;
    // Every key gets its own console and program state, so askEach set by one key cannot show up
    // in the check of the other.
    editor::Korndale purge(fresh);
    fresh.Line("910906").Keys(key);
    // The dialog removes nothing itself. It fills in the scan settings and returns BulkScan as the
    // next state.
    EXPECT_EQ(editor::DatePurgeDialog(purge).state, State::BulkScan) << key;
    EXPECT_EQ(purge.scan.scanMode, editor::ScanMode::DatePurge) << key;
    EXPECT_EQ(purge.scan.askEach, std::string(key) == "a") << key;
  }
}

TEST_F(DatePurge, ComparesFourDigitYears) {
  // The dates are chosen so that comparing the two-digit years as text would give wrong answers:
  // "991231" sorts after "250101" but is 1999 and so older, while "010101" is 2001. The entry
  // without a date is removed in both cases.
  const std::string y2024 = Entry("K1AAA", "241231"), y2025 = Entry("K2AAA", "250101"),
                    y2025b = Entry("K3AAA", "250615"), y1999 = Entry("K4AAA", "991231"), none = Entry("K5AAA", ""),
                    y2001 = Entry("K6AAA", "010101");
  // Each case holds the date typed, the expected content of 0A.WP and the rows shown. With 250101
  // the entry of that very day stays, because only earlier dates are removed. With 000101 just the
  // 1999 entry and the undated one go, and the 2001 entry becomes Ok number 4 although it is the
  // sixth line.
  const struct {
    const char* date;
    std::string kept;
    Rows shown;
  } cases[] = {
      {"250101", y2025 + y2025b,
       Removed("Rejected as old", y2024) + OkRows(1, y2025) + OkRows(2, y2025b) + Removed("Rejected as old", y1999) +
           Removed("Rejected as old", none) + Removed("Rejected as old", y2001)},
      {"000101", y2024 + y2025 + y2025b + y2001,
       OkRows(1, y2024) + OkRows(2, y2025) + OkRows(3, y2025b) + Removed("Rejected as old", y1999) +
           Removed("Rejected as old", none) + OkRows(4, y2001)},
  };
  for (const auto& c : cases) {
    // Each case starts from a new directory with the full set of entries, since the run before has
    // rewritten its 0A.WP.
    testsupport::TempDir here;
    here.Write("0A.WP", y2024 + y2025 + y2025b + y1999 + none + y2001);
    // The console is shared by both cases. Dropping the screens recorded so far keeps the first
    // run out of the second run's transcript.
    con.looks.clear();
    con.Line(c.date).Keys("Y");
    RunUntilMainMenu(State::DatePurgeDialog);
    EXPECT_EQ(here.Read("0A.WP"), c.kept) << c.date;
    EXPECT_EQ(ScanTranscript(), c.shown) << c.date;
  }
}

TEST_F(DatePurge, AskEachWithDeleteSaveAndQuit) {
  // Three entries are older than 910906 and one is newer. The newer one stands between them to
  // show that it passes without a question.
  const std::string old1 = Entry("K1AAA", "900101"), old2 = Entry("K2AAA", "900102"), fresh = Entry("K3AAA", "920101"),
                    old3 = Entry("K4AAA", "900103");
  dir.Write("0A.WP", old1 + old2 + fresh + old3);
  // After the date, A asks for a question at each removal. D removes old1, s keeps old2, the newer
  // entry passes, and Q at old3 ends the run with old3 still in the file.
  con.Line("910906").Keys("A").Keys("D").Keys("s").Keys("Q");
  EXPECT_EQ(RunUntilMainMenu(State::DatePurgeDialog).state, State::MainMenu);
  EXPECT_EQ(dir.Read("0A.WP"), old2 + fresh + old3);
  // The reject file gets the entry up to and including its last blank, followed by CR CR LF
  // instead of CR LF; hence size() - 2 here and size() - 3 for screen rows.
  EXPECT_EQ(Rejects(), old1.substr(0, old1.size() - 2) + "\r\r\n");
  // The three questions: the line on row 25, the choices on row 23.
  const auto questions = AllScreensWith(con, "<D>elete <S>ave <Q>uit", 23);
  // An assertion that stops the test, because the checks below index the three questions.
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(DumpRow(questions[0], 25), old1.substr(0, old1.size() - 3));
  EXPECT_EQ(DumpRow(questions[1], 25), old2.substr(0, old2.size() - 3));
  EXPECT_EQ(DumpRow(questions[2], 25), old3.substr(0, old3.size() - 3));
  for (const auto& q : questions) EXPECT_EQ(DumpRow(q, 23), "<D>elete <S>ave <Q>uit");
  // One tone for each question; the entry that passed without one adds none.
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{kShortTone, kShortTone, kShortTone}));
  // Between them: the rejection, "Saved" with the kept line, the fresh entry's Ok.
  const Rows expectedTail{"Rejected as old", old1.substr(0, old1.size() - 3), "Saved", old2.substr(0, old2.size() - 3),
                          "Ok  1", "0" + fresh.substr(0, fresh.size() - 3)};
  // The third question's screen still carries the results of the lines before it. A line kept by S
  // is reported as "Saved" and takes no Ok number, so the newer entry, the second line kept, is Ok
  // 1.
  EXPECT_EQ(testsupport::ShownRows(questions[2], 22), expectedTail);
  EXPECT_EQ(con.bells, 0) << "Q ends the run without a summary";
}

TEST_F(DatePurge, KeptDateMarksOldRejectsOfLaterRuns) {
  // Both callsigns lack a digit, so both lines are bad whatever their date. Only the first is
  // older than the purge date set below.
  const std::string oldBad = Entry("KAAAA", "900101"), newBad = Entry("KBAAA", "920101");
  dir.Write("0A.WP", oldBad + newBad);
  // The date is set directly, as if left over from an earlier dialog, and the scan then runs in
  // bad-line mode.
  k.scan.purgeDate = "910906";
  k.scan.scanMode = editor::ScanMode::BadLines;
  RunUntilMainMenu(State::BulkScan);
  // Both lines are removed for the callsign. The older one also gets "Rejected as old" above the
  // removed line, so a purge date that is still set changes the report of a scan that is no date
  // purge.
  EXPECT_EQ(ScanTranscript(), (Rows{"Rejected " + oldBad.substr(0, oldBad.size() - 3), " Bad callsign",
                                    "Rejected as old", oldBad.substr(0, oldBad.size() - 3),
                                    "Rejected " + newBad.substr(0, newBad.size() - 3), " Bad callsign",
                                    newBad.substr(0, newBad.size() - 3)}));
}

// Like DatePurge, only a suite name over ScanFixture. FilterRuns builds on it for the cases that
// take parameters.
class Filter : public ScanFixture {};

TEST_F(Filter, DialogScreens) {
  // The kind of filter and the confirmation are read as single keys, while selections and the D
  // that ends them are typed lines closed with Enter. N at the confirmation restarts the dialog,
  // and Q leaves it.
  con.Keys("k").Line(".usa").Line("d").Keys("N").Keys("Q");
  EXPECT_EQ(RunUntilMainMenu(State::FilterDialog).state, State::MainMenu);
  ScreenWalk walk(con);
  const std::string kind = walk.Next("Do you want the filter", 25);
  EXPECT_NE(DumpRow(kind, 17).find("Filter parameters may either keep or delete files may be selected"),
            std::string::npos);
  EXPECT_EQ(DumpRow(kind, 25), PromptRow(" Do you want the filter to <K>eep or <D>elete files or <Q>uit"));
  const std::string firstSelection = walk.Next("Enter selection #", 25);
  EXPECT_NE(DumpRow(firstSelection, 17).find("You may have up to 5 selections that will keep files , enter them now"),
            std::string::npos);
  EXPECT_EQ(DumpRow(firstSelection, 19), std::string(14, ' ') + "Based on the content of the actual listing's text");
  EXPECT_EQ(DumpRow(firstSelection, 20), std::string(14, ' ') + "For best results format properly like  .NA or .USA.");
  EXPECT_EQ(DumpRow(firstSelection, 25), PromptRow("Enter selection # 1 now or <D>one <Q>uit"));
  EXPECT_EQ(DumpRow(firstSelection, 24), "") << "no question mark before a selection";
  const std::string secondSelection = walk.Next("Enter selection # 2", 25);
  // The box repeats what has been chosen so far. ".usa" appears as ".USA", so selections are
  // turned to upper case when they are taken.
  EXPECT_NE(DumpRow(secondSelection, 17).find("Keep .USA"), std::string::npos);
  EXPECT_EQ(DumpRow(secondSelection, 25), PromptRow("Enter selection # 2 now or <D>one <Q>uit"));
  EXPECT_EQ(DumpRow(walk.Next("Are you sure", 25), 25),
            PromptRow("Are you sure this is what you want ! <N>o <A>sk before delete <Y>es"));
  EXPECT_NE(DumpRow(walk.Next("Do you want the filter", 25), 17).find("Filter parameters"), std::string::npos)
      << "N starts the dialog again";
  // The restart has emptied the selections, so .USA from the first pass cannot slip into the next
  // filter.
  for (const auto& sel : k.scan.selections) EXPECT_EQ(sel, "");
}

TEST_F(Filter, SummaryBoxShowsTheLast70Characters) {
  const std::string a(40, 'A'), b(40, 'B');
  // A key such as x, neither K nor D, is taken as Delete. Two selections of 40 characters make the
  // summary longer than the box.
  con.Keys("x").Line(a).Line(b).Line("Q");
  RunUntilMainMenu(State::FilterDialog);
  // 7 characters for "Delete ", 40, a blank, 40 and three blanks make 91. The last 70 start at
  // index 21, so the word Delete and 14 of the As drop out, leaving 26 As, a blank, 40 Bs and the
  // three blanks.
  const std::string all = "Delete " + a + " " + b + "   ";
  const std::string box = all.substr(all.size() - 70);
  const std::string shown = FirstScreenWith(con, "Enter selection # 3", 25);
  // CentreColumn counts columns from 1 and substr from 0, hence the minus one.
  EXPECT_EQ(DumpRow(shown, 17).substr(common::CentreColumn(box.size()) - 1, box.size()), box);
  // Only the display is cut; the stored selection keeps its full length.
  EXPECT_EQ(k.scan.selections[1], b);
}

TEST_F(Filter, QuitAtASelectionLeaves) {
  con.Keys("K").Line(".NA").Line("q");
  EXPECT_EQ(RunUntilMainMenu(State::FilterDialog).state, State::MainMenu);
  // Unlike N at the confirmation, quitting leaves the selections already typed in place.
  EXPECT_EQ(k.scan.selections[0], ".NA");
}

// One filter run over the same four entries. kept is the whole content of 0A.WP afterwards, and
// shown is the transcript, with a row above each removed line that names the deciding selection,
// if there is one.
struct FilterCase {
  const char* name;
  std::string kind;                 // first answer
  std::vector<std::string> typed;   // selections as typed, before "D"
  std::string kept;
  Rows shown;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }


// The four entries differ in callsign and home BBS, and the filter works on the home. The first
// two share .NA but not .USA, the third has .EU, and the fourth has the same ending in lower case
// to show how case is handled.
const std::string kUsa = Entry("K1AAA", "910101", "K1BBS.#WMA.MA.USA.NA");
const std::string kCan = Entry("K2AAA", "910101", "VE3BB.#TOR.ON.CAN.NA");
const std::string kEu = Entry("K3AAA", "910101", "DB0BB.#BAY.DEU.EU");
const std::string kLower = Entry("K4AAA", "910101", "K4BBS.#x.eu");

// Joins the Filter fixture with the parameter interface, so each FilterCase runs as a separate
// test with its own fixture.
class FilterRuns : public Filter, public ::testing::WithParamInterface<FilterCase> {};

// A typed ".eu" becomes ".EU" but the file's text is compared as it stands, so kLower survives
// that deletion. The US entry holds both USA and .NA and is reported under USA, the earlier
// selection; the empty one before it matches nothing. Without selections Keep finds no match and
// removes every line, while Delete finds no match and removes none.
INSTANTIATE_TEST_SUITE_P(
    Selections, FilterRuns,
    ::testing::Values(
        FilterCase{"KeepUsa", "K", {".usa"}, kUsa,
                   OkRows(1, kUsa) + Removed("Rejected", kCan) + Removed("Rejected", kEu) + Removed("Rejected", kLower)},
        FilterCase{"DeleteNaAndEu", "D", {".NA", ".eu"}, kLower,
                   Removed("Rejected .NA", kUsa) + Removed("Rejected .NA", kCan) + Removed("Rejected .EU", kEu) +
                       OkRows(1, kLower)},
        FilterCase{"DeleteDecidedByTheFirstSelectionThatMatches", "D", {"", "USA", ".NA"}, kEu + kLower,
                   Removed("Rejected USA", kUsa) + Removed("Rejected .NA", kCan) + OkRows(1, kEu) + OkRows(2, kLower)},
        FilterCase{"KeepWithoutSelectionsRemovesAll", "K", {}, "",
                   Removed("Rejected", kUsa) + Removed("Rejected", kCan) + Removed("Rejected", kEu) +
                       Removed("Rejected", kLower)},
        FilterCase{"DeleteWithoutSelectionsIsABadLineScan", "x", {}, kUsa + kCan + kEu + kLower,
                   OkRows(1, kUsa) + OkRows(2, kCan) + OkRows(3, kEu) + OkRows(4, kLower)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_P(FilterRuns, KeepOrRemove) {
  const FilterCase& c = GetParam();
  dir.Write("0A.WP", kUsa + kCan + kEu + kLower);
  con.Keys(c.kind);
  for (const auto& t : c.typed) con.Line(t);
  // The dialog takes at most five selections. After a fifth there is no prompt left to answer with
  // D, and the extra line would go to the confirmation instead.
  if (c.typed.size() < 5) con.Line("D");
  con.Keys("Y");
  RunUntilMainMenu(State::FilterDialog);
  EXPECT_EQ(dir.Read("0A.WP"), c.kept) << c.name;
  EXPECT_EQ(ScanTranscript(), c.shown) << c.name;
}

// A second line of a callsign is judged by the first one's fields, but a removal
// takes the line that was shown and put in the reject file, never the first.
TEST_F(Filter, RemovalTakesTheLineThatWasRejected) {
  // The first line is in .NA and older than 910906. The second, of the same callsign, is in .EU
  // and newer, so each case can show which line's text or date was used.
  const std::string first = Entry("K1AAA", "900101", "K1BBS.#WMA.MA.USA.NA");
  const std::string second = "C~K1AAA Q~DB0BB.#BAY.DEU.EU O~920101 N~B \r\n";
  const struct {
    const char* name;
    State dialog;
    std::string keys;  // typed lines end with Enter
  } cases[] = {
      {"DeleteFilterMatchingTheSecond", State::FilterDialog, "D.EU\rD\rY"},
      {"DatePurgeAfterTheFirstWasSaved", State::DatePurgeDialog, "910906\rASD"},
  };
  // In the filter case only the second line contains .EU, and it is the one removed. In the purge
  // case S keeps the first line; the second is dated 920101, after 910906, but is still asked
  // about because the first line's date counts, and D removes it.
  for (const auto& c : cases) {
    testsupport::TempDir here;
    here.Write("0A.WP", first + second);
    con.Keys(c.keys);
    RunUntilMainMenu(c.dialog);
    EXPECT_EQ(here.Read("0A.WP"), first) << c.name;
    EXPECT_EQ(here.Read("KORNDALE.REJ"), second.substr(0, second.size() - 2) + "\r\r\n") << c.name;
    // All keys were used, so the purge really asked twice. With one question the final D would be
    // left over.
    EXPECT_TRUE(con.ScriptDone()) << c.name;
  }
}

TEST_F(Filter, AskEachAsksForEveryRemoval) {
  dir.Write("0A.WP", kUsa + kCan);
  // Keep without a selection would remove both lines. A asks for each, S then keeps the US entry
  // and d removes the Canadian one.
  con.Keys("K").Line("D").Keys("A").Keys("S").Keys("d");
  RunUntilMainMenu(State::FilterDialog);
  EXPECT_EQ(dir.Read("0A.WP"), kUsa);
  const std::string first = FirstScreenWith(con, "<D>elete", 23);
  EXPECT_EQ(DumpRow(first, 25), kUsa.substr(0, kUsa.size() - 3));
  EXPECT_EQ(DumpRow(first, 23), "<D>elete <S>ave <Q>uit");
  EXPECT_EQ(DumpRow(FirstScreenWith(con.looks, "Hit any key", 25), 25), std::string(9, ' ') + "  Hit any key & wait to stop");
  // A line saved at the question does not count as cleaned up, so two questions give a count of 1.
  // This run reaches its end and therefore shows the summary.
  EXPECT_NE(SummaryBox().find(" Found & cleaned up 1 lines , You have 0 Vexor files"), std::string::npos);
}

}  // namespace

namespace {

// A stop signal ends the scheduled purge between two lines: the line in hand is
// done whole, the counts so far are given, and a rerun purges the rest.
TEST(ScheduledPurge, TellsTheEntriesPurgedAsOldFromTheBadLinesRemoved) {
  // file is the content of WP/0A.WP before the purge, and counts is the full text made from the
  // result.
  struct Case {
    const char* name;
    std::string file;
    const char* counts;
  };
  // An entry without a date counts as old, as in the dialog's purge. In the second case the two
  // entries with a bad home BBS are dated 260101, after the purge date 250101, so they can only be
  // counted as bad lines: 1 old, 2 bad and 1 kept make the four entries.
  const Case cases[] = {
      {"old entries only", Entry("Q1ABA", "200101") + Entry("Q2ABA", "") + Entry("Q4ABA", "260101"),
       "2 purged as old, 0 removed as bad lines, 1 kept"},
      {"a home BBS without a digit and one the lookup cannot complete",
       Entry("Q1ABA", "200101") + Entry("Q2ABA", "260101", "QBBS") + Entry("Q3ABA", "260101", "K1BBS") +
           Entry("Q4ABA", "260101"),
       "1 purged as old, 2 removed as bad lines, 1 kept"},
      {"nothing to take out", Entry("Q4ABA", "260101"), "0 purged as old, 0 removed as bad lines, 1 kept"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    // The purge takes the database directory from this configuration, so the WP file has to be
    // written under WP/.
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
    dir.Write("WP/0A.WP", c.file);
    editor::PurgeCounts counts;
    platform::HeadlessConsole console;
    EXPECT_EQ(editor::RunScheduledPurge(console, "250101", false, 0, counts), editor::PurgeOutcome::Done) << c.name;
    EXPECT_EQ(editor::PurgeCountsText(counts), c.counts) << c.name;
    // Every case is built to leave just this one entry, whatever the reasons for the other
    // removals.
    EXPECT_EQ(dir.Read("WP/0A.WP"), Entry("Q4ABA", "260101")) << c.name;
  }
}

TEST(ScheduledPurge, AStopSignalEndsItBetweenTwoLines) {
  testsupport::TempDir dir;
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
  // Three old entries, so that a stop after the first still leaves work for the second run.
  const std::string old = Entry("Q1ABA", "200101") + Entry("Q2ABA", "200101") + Entry("Q3ABA", "200101");
  dir.Write("WP/0A.WP", old + Entry("Q4ABA", "260101"));
  editor::PurgeCounts counts;
  {
    // The guard is in place before the run starts, yet the first line is still finished. Its block
    // ends before the rerun, which therefore goes through to Done.
    platform::StopSignalGuard stop(SIGTERM);
    platform::HeadlessConsole console;
    EXPECT_EQ(editor::RunScheduledPurge(console, "250101", false, 0, counts), editor::PurgeOutcome::Interrupted);
  }
  EXPECT_EQ(counts.purgedAsOld, 1);
  EXPECT_EQ(counts.badLines, 0);
  // The entry to be kept was not reached, so it is not counted, although it is still in the file.
  EXPECT_EQ(counts.kept, 0);
  EXPECT_EQ(dir.Read("WP/0A.WP"), Entry("Q2ABA", "200101") + Entry("Q3ABA", "200101") + Entry("Q4ABA", "260101"));
  platform::HeadlessConsole console;
  EXPECT_EQ(editor::RunScheduledPurge(console, "250101", false, 0, counts), editor::PurgeOutcome::Done);
  // The same counts object is used again and holds 2, not 3, so each run starts counting from
  // zero.
  EXPECT_EQ(counts.purgedAsOld, 2);
  EXPECT_EQ(dir.Read("WP/0A.WP"), Entry("Q4ABA", "260101"));
  const std::string rejects = dir.Read("KORNDALE.REJ");
  // The reject file holds the lines of both runs. An equal result from find and rfind means the
  // callsign occurs once, so the line handled before the stop was not rejected again. The blank
  // after the callsign ends the match there.
  for (const char* call : {"C~Q1ABA ", "C~Q2ABA ", "C~Q3ABA "}) {
    EXPECT_NE(rejects.find(call), std::string::npos) << call << " in " << rejects;
    EXPECT_EQ(rejects.find(call), rejects.rfind(call)) << call << " once in " << rejects;
  }
  EXPECT_EQ(rejects.find("C~Q4ABA"), std::string::npos);
}

// Each failure's report names the file that failed, not the lock taken first.
TEST(ScheduledPurge, TheReportNamesTheFileThatFailed) {
  namespace files = platform::files;
  // op and file choose the operation that fails, and number is the error it fails with.
  struct Case {
    const char* name;
    files::FaultOp op;
    int number;
    const char* file;
  } cases[] = {
      {"a full disk at the reject file", files::FaultOp::Write, 61, "KORNDALE.REJ"},
      {"a failed flush of the reject file", files::FaultOp::Flush, 57, "KORNDALE.REJ"},
      {"a full disk at a WP file's rewrite", files::FaultOp::Write, 61, "WP/0B.WP"},
      {"a device fault reading a WP file", files::FaultOp::Read, 57, "WP/0C.WP"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
    // Every file gets one old entry and one to keep, so each of them gives the purge a line for
    // the reject file and a rewrite to do.
    for (const char* name : {"WP/0A.WP", "WP/0B.WP", "WP/0C.WP"})
      dir.Write(name, Entry("Q1ABA", "200101") + Entry("Q2ABA", "260101"));
    editor::PurgeCounts counts;
    platform::HeadlessConsole console;
    {
      // The first such operation on the named file fails. The guard is gone at the end of the
      // block, so the reads in the checks below cannot run into it.
      files::FaultGuard fault(c.op, 1, c.number, c.file);
      EXPECT_EQ(editor::RunScheduledPurge(console, "250101", false, 0, counts), editor::PurgeOutcome::Reported)
          << c.name;
    }
    // The same words are expected on row 13 of the screen and as a line in ERROR.LOG.
    const std::string named = "Last file opened " + std::string(c.file);
    EXPECT_EQ(console.screen().RowTrimmed(13), std::string(11, ' ') + named) << c.name;
    EXPECT_NE(dir.Read("ERROR.LOG").find(named + "\r\n"), std::string::npos) << c.name;
    // When the fault hits a WP file, that file must still have both entries, the old one included:
    // a failed read or rewrite must not lose lines.
    if (std::string(c.file) != "KORNDALE.REJ") {
      EXPECT_EQ(dir.Read(c.file), Entry("Q1ABA", "200101") + Entry("Q2ABA", "260101")) << c.name << ": as it was";
    }
  }
}

}  // namespace
