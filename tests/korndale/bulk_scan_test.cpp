// The bulk scan in its bad-line mode: the file walk, the checks of every line,
// rejection to KORNDALE.REJ, repair from the lookup file, the fill question,
// the stop prompt and the summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korndale_run.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "scan_support.h"
#include "support/errors.h"
#include "support/side_file_kinds.h"
#include "support/test_seams.h"
#include "wp/numbers.h"

namespace {

using testsupport::DumpRow;
using testsupport::ErrorOf;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::ScanFixture;
using testsupport::ScreenWalk;
using Rows = std::vector<std::string>;

const std::string kLookupFile = "HIER.TXT";
// A complete record carries C~, Q~, O~, N~, Z~ and L~ and ends in a blank before its CR LF. The
// home BBS in Q~ already has a dot, so the scan accepts it without asking the lookup file.
const std::string kGood1 = "C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n";
const std::string kGood2 = "C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D \r\n";
// The length 8 has to be given: the text begins with a zero byte, and the constructor without a
// length would stop there and give an empty string.
const std::string kJunk("\0\1\x1b[2J\x7f\xff", 8);  // control bytes and bytes above 127
// The call and its address are separated by one blank or by two. A repair drops them: W2XYZ
// becomes W2XYZ.#NNJ.NJ.USA.NA.
const std::string kLookupText = "W2XYZ  .#NNJ.NJ.USA.NA\r\nK1BBS .#WMA.MA.USA.NA\r\n";

// Shared base of the tests here. A test writes its .WP files into dir, may change k.settings or
// k.scan or queue keys on con, and then calls Scan(). It judges the run by the files left behind,
// by the screens con recorded and by the totals in k.
class BadLineScan : public ScanFixture {
 protected:
  // The file is written first, and its name then goes to two places, the settings and k.hier, so
  // that both agree on the lookup file. Call it before Scan().
  void UseLookupFile() {
    dir.Write(kLookupFile, kLookupText);
    k.settings.lookupFile = kLookupFile;
    common::SetLookupFile(k.hier, kLookupFile);
  }
  // Sets bad-line mode on every call, then runs the program's steps from the BulkScan state until
  // the main menu comes up. Tests compare the returned step's state with MainMenu to see that the
  // run ended there.
  editor::Step Scan() {
    k.scan.scanMode = editor::ScanMode::BadLines;
    return RunUntilMainMenu(editor::State::BulkScan);
  }
};

// One line for each way a record can go: good, callsign without a digit, home BBS without a digit,
// no callsign tag, a tilde inside the callsign, a bare home BBS the lookup file knows, and one it
// does not know. The second file shows that the Ok count runs on across files.
TEST_F(BadLineScan, RejectsRepairsAndCountsAcrossFiles) {
  UseLookupFile();
  const std::string good = "C~K1ABA Q~K1BBS.NA O~910101 N~JOHN Z~07001 L~NEWARK NJ \r\n";
  const std::string badOne = "Q~K1BBS.NA O~910101 N~ORPHAN \r\n";
  dir.Write("0A.WP", good +
                         "C~KABCA Q~K1BBS.NA O~910101 \r\n"
                         "C~K2ABA Q~NOBBS O~910101 \r\n" +
                         badOne +
                         "C~K3A~BA Q~K1BBS.NA \r\n"
                         "C~K4ABA Q~W2XYZ O~910102 \r\n"
                         "C~K5ABA Q~W9NONE O~910102 \r\n");
  // A good record in a second file gives "Ok  2", not a new "Ok  1", and leaves that file byte for
  // byte as it was.
  const std::string other = "C~W1XB Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n";
  dir.Write("0B.WP", other);

  EXPECT_EQ(Scan().state, editor::State::MainMenu);

  const std::string lookingUp = std::string(21, ' ') + "Looking up Hier.Address for ";
  // Rows come in scan order. The 0 in front of an Ok record is the first character of its file
  // name, 0A.WP or 0B.WP. NOBBS has no digit and is rejected without a lookup. W9NONE is looked up
  // first, and its rejection then shows the record twice.
  EXPECT_EQ(ScanTranscript(), (Rows{
                                  "Ok  1",
                                  "0C~K1ABA Q~K1BBS.NA O~910101 N~JOHN Z~07001 L~NEWARK NJ",
                                  "Rejected C~KABCA Q~K1BBS.NA O~910101",
                                  " Bad callsign",
                                  "C~KABCA Q~K1BBS.NA O~910101",
                                  "Rejected C~K2ABA Q~NOBBS O~910101",
                                  " Bad QTH data",
                                  "C~K2ABA Q~NOBBS O~910101",
                                  " Rejected bad formatting",
                                  "~BADONE Q~K1BBS.NA O~910101 N~ORPHAN",
                                  " Rejected bad formatting",
                                  "C~K3A~BA Q~K1BBS.NA",
                                  lookingUp + "W2XYZ",
                                  "Repaired Bad QTH data W2XYZ.#NNJ.NJ.USA.NA",
                                  lookingUp + "W9NONE",
                                  "Rejected Bad QTH data",
                                  "C~K5ABA Q~W9NONE O~910102",
                                  "C~K5ABA Q~W9NONE O~910102",
                                  "Ok  2",
                                  "0C~W1XB Q~K1BBS.NA O~910101 N~A Z~1 L~B",
                              }));
  // The home BBS line is rewritten in place; the orphan stays to be rejected again.
  EXPECT_EQ(dir.Read("0A.WP"), good + badOne + "C~K4ABA Q~W2XYZ.#NNJ.NJ.USA.NA O~910102 \r\n");
  EXPECT_EQ(dir.Read("0B.WP"), other);
  // Each entry ends in CR CR LF, whatever line end the record had in its own file. The orphan is
  // entered with ~BADONE in front. Its stored line lacks that mark, which is why it is still in
  // 0A.WP.
  EXPECT_EQ(Rejects(),
            "C~KABCA Q~K1BBS.NA O~910101 \r\r\n"
            "C~K2ABA Q~NOBBS O~910101 \r\r\n"
            "~BADONE Q~K1BBS.NA O~910101 N~ORPHAN \r\r\n"
            "C~K3A~BA Q~K1BBS.NA \r\r\n"
            "C~K5ABA Q~W9NONE O~910102 \r\r\n");

  // Five counts the rejections: KABCA, NOBBS, the orphan, K3A~BA and W9NONE. The orphan counts
  // although its line stays, and the repair of W2XYZ does not count.
  const std::string box = " Found & cleaned up 5 lines , You have 2 Vexor files";
  // CentreColumn counts columns from 1 and substr from 0, hence the minus one. Comparing at that
  // place checks the centring as well as the text.
  EXPECT_EQ(SummaryBox().substr(common::CentreColumn(box.size()) - 1, box.size()), box);
  EXPECT_EQ(testsupport::TextArea(con.looks.back())[24 - 1], "");
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(con.pauses, 6) << "five removals and the summary pause; the repair does not pause";
  // The two records shown as Ok. The repaired line is in neither total of this run, and the second
  // run below counts it as good, which makes 3.
  EXPECT_EQ(k.listingTotal, 2);

  // The main menu then shows the previous total.
  con.Keys("X");
  editor::MainMenu(k);
  // Index 23 is screen row 24, because rows are counted from 1 on the screen and from 0 in the
  // vector.
  EXPECT_EQ(testsupport::TextArea(con.snapshots.back())[23], std::string(19, ' ') + "Previous listing total was  2");

  // A second run rejects the orphan again and finds the repaired line good.
  con.looks.clear();
  Scan();
  EXPECT_EQ(dir.Read("0A.WP"), good + badOne + "C~K4ABA Q~W2XYZ.#NNJ.NJ.USA.NA O~910102 \r\n");
  EXPECT_EQ(k.listingTotal, 3);
}

TEST_F(BadLineScan, AnEmptyLookupFileCompletesNothingAndTheScanGoesOn) {
  // A new station's lookup file is empty: a bare home BBS is judged as it stands.
  dir.Write(kLookupFile, "");
  // Set by hand, because UseLookupFile() would write its two entries over the empty file.
  k.settings.lookupFile = kLookupFile;
  common::SetLookupFile(k.hier, kLookupFile);
  dir.Write("0A.WP", "C~K4ABA Q~W2XYZ O~910102 \r\n" + kGood1);

  EXPECT_EQ(Scan().state, editor::State::MainMenu);
  // The lookup is still announced, finds nothing, and the record is rejected like one with an
  // unknown home BBS. Cutting three characters from kGood1 takes off the blank, CR and LF, which
  // the screen rows do not show.
  EXPECT_EQ(ScanTranscript(), (Rows{std::string(21, ' ') + "Looking up Hier.Address for W2XYZ", "Rejected Bad QTH data",
                                    "C~K4ABA Q~W2XYZ O~910102", "C~K4ABA Q~W2XYZ O~910102", "Ok  1",
                                    "0" + kGood1.substr(0, kGood1.size() - 3)}));
  EXPECT_EQ(dir.Read("0A.WP"), kGood1);
  EXPECT_EQ(Rejects(), "C~K4ABA Q~W2XYZ O~910102 \r\r\n");
}

TEST_F(BadLineScan, RunShowsHowToStopIt) {
  dir.Write("0A.WP", kGood1);
  Scan();
  // One good line gives two recorded screens: the one with the stop prompt and the one that waits
  // after the summary.
  ASSERT_EQ(con.looks.size(), 2u);
  EXPECT_EQ(DumpRow(FirstScreenWith(con.looks, "Hit any key", 25), 25), std::string(9, ' ') + "  Hit any key to stop");
  const std::string box = " Found & cleaned up 0 lines , You have 1 Vexor files";
  EXPECT_EQ(SummaryBox().find(box), size_t(common::CentreColumn(box.size()) - 1));
  EXPECT_EQ(DumpRow(LastScreenWith(con.looks, "Hit any key", 25), 25), std::string(28, ' ') + "Hit any key to proceed");
}

// One row of the table below: a single file, and what must be true of the file, the reject file,
// the screen and the total after one run.
struct LineCase {
  const char* name;
  std::string file;      // 0A.WP before the run
  std::string after;     // 0A.WP after it
  std::string rejects;   // KORNDALE.REJ after it
  Rows shown;            // what the run showed
  // Equals the number of "Ok" rows in shown, since rejected lines are not counted.
  int64_t listingTotal;
};
// Lets the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }


// Joins the scan fixture with the parameter interface, so that TEST_P bodies have both dir, k and
// con and GetParam().
class LineCases : public BadLineScan, public ::testing::WithParamInterface<LineCase> {};

// Some rules behind the cases: C~KAB Q~K1B.NA has 14 characters and is left alone as a last line,
// while one character more gets it examined and rejected. A record is found again by its callsign,
// so a second K1ABA line is judged by, and shown as, the first one. Once that first line has been
// rejected, the next K1ABA line stands for itself. A file with LF or lone CR line ends comes out
// with CR LF when a line is removed.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineCases,
    ::testing::Values(
        LineCase{"LastLineOf14CharactersIsNotExamined", kGood1 + "C~KAB Q~K1B.NA\r\n", kGood1 + "C~KAB Q~K1B.NA\r\n",
                 "", {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B"}, 1},
        LineCase{"LastLineOf15CharactersIsExamined", kGood1 + "C~KAB Q~K1BB.NA\r\n", kGood1, "C~KAB Q~K1BB.NA\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Rejected C~KAB Q~K1BB.NA", " Bad callsign",
                  "C~KAB Q~K1BB.NA"},
                 1},
        LineCase{"TextInFrontOfTheCallsignTagStays", "xxC~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n",
                 "xxC~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n", "",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B"}, 1},
        LineCase{"RejectedLineLeavesTheTextInFrontALineOfItsOwn", "zzC~KABCA Q~K1BBS.NA \r\n" + kGood1,
                 "zz\r\n" + kGood1, "C~KABCA Q~K1BBS.NA \r\r\n",
                 {"Rejected C~KABCA Q~K1BBS.NA", " Bad callsign", "C~KABCA Q~K1BBS.NA", "Ok  1",
                  "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B"},
                 1},
        LineCase{"SecondLineOfACallsignIsJudgedByTheFirst", kGood1 + "C~K1ABA Q~NODIGIT N~X \r\n",
                 kGood1 + "C~K1ABA Q~NODIGIT N~X \r\n", "",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  2",
                  "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B"},
                 2},
        LineCase{"SecondLineIsFoundAsItselfOnceTheFirstIsGone", "C~K1ABA Q~NODIGIT N~X \r\n" + kGood1, kGood1,
                 "C~K1ABA Q~NODIGIT N~X \r\r\n",
                 {"Rejected C~K1ABA Q~NODIGIT N~X", " Bad QTH data", "C~K1ABA Q~NODIGIT N~X", "Ok  1",
                  "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B"},
                 1},
        LineCase{"TildeInAFieldIsBadFormatting", "C~K1ABA Q~K1B~S.NA N~A \r\n" + kGood2, kGood2,
                 "C~K1ABA Q~K1B~S.NA N~A \r\r\n",
                 {" Rejected bad formatting", "C~K1ABA Q~K1B~S.NA N~A", "Ok  1",
                  "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"},
                 1},
        LineCase{"EmptyLineIsRemovedAsItStands", kGood1 + "\r\n" + kGood2, kGood1 + kGood2, "\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", " Rejected bad formatting", "Ok  2",
                  "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"},
                 2},
        LineCase{"JunkLineGoesWholeToTheRejectFile", "C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB\r\nsome junk here\r\n" + kGood2,
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB\r\n" + kGood2, "some junk here\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB", " Rejected bad formatting", "some junk here", "Ok  2",
                  "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"},
                 2},
        LineCase{"ShortJunkNeverTakesTextOutOfAnotherLine",
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB\r\n" + kGood2 + "AB\r\n" + kGood1,
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB\r\n" + kGood2 + kGood1, "AB\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB", "Ok  2", "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D",
                  " Rejected bad formatting", "AB", "Ok  3", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~CRAB"},
                 3},
        LineCase{"BareCallsignWithoutABlank", "C~K1ABCDEF\r\n" + kGood2, kGood2, "C~K1ABCDEF\r\r\n",
                 {" Rejected bad formatting", "C~K1ABCDEF", "Ok  1", "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"}, 1},
        LineCase{"LastLineWithoutALineEndIsAWholeLine", kGood1 + "C~K2ABA Q~K1BBS.NA N~C Z~2 L~D",
                 kGood1 + "C~K2ABA Q~K1BBS.NA N~C Z~2 L~D", "",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  2", "0C~K2ABA Q~K1BBS.NA N~C Z~2 L~D"}, 2},
        LineCase{"BadLastLineWithoutALineEnd", kGood1 + "C~KABCA Q~K1BBS.NA N~C", kGood1, "C~KABCA Q~K1BBS.NA N~C\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Rejected C~KABCA Q~K1BBS.NA N~C",
                  " Bad callsign", "C~KABCA Q~K1BBS.NA N~C"},
                 1},
        LineCase{"LfLineEndsLoseNoLine",
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B \nC~KABCA Q~K1BBS.NA \nC~K2ABA Q~K1BBS.NA N~C Z~2 L~D \n",
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B \r\nC~K2ABA Q~K1BBS.NA N~C Z~2 L~D \r\n", "C~KABCA Q~K1BBS.NA \r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~B", "Rejected C~KABCA Q~K1BBS.NA", " Bad callsign",
                  "C~KABCA Q~K1BBS.NA", "Ok  2", "0C~K2ABA Q~K1BBS.NA N~C Z~2 L~D"},
                 2},
        LineCase{"CrLineEndsLoseNoLine",
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B \rC~KABCA Q~K1BBS.NA \rC~K2ABA Q~K1BBS.NA N~C Z~2 L~D \r",
                 "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B \r\nC~K2ABA Q~K1BBS.NA N~C Z~2 L~D \r\n", "C~KABCA Q~K1BBS.NA \r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~B", "Rejected C~KABCA Q~K1BBS.NA", " Bad callsign",
                  "C~KABCA Q~K1BBS.NA", "Ok  2", "0C~K2ABA Q~K1BBS.NA N~C Z~2 L~D"},
                 2},
        LineCase{"OneLineWithoutAnyLineEnd", "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B", "C~K1ABA Q~K1BBS.NA N~A Z~1 L~B", "",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~A Z~1 L~B"}, 1},
        LineCase{"CallsignInsideAnEarlierLineLeavesThatLineWhole",
                 "C~K1ABA Q~K1BBS.NA N~JOE C~KABCA X \r\nC~KABCA Q~K1BBS.NA \r\n",
                 "C~K1ABA Q~K1BBS.NA N~JOE C~KABCA X \r\n", "C~KABCA Q~K1BBS.NA \r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA N~JOE C~KABCA X", "Rejected C~KABCA Q~K1BBS.NA", " Bad callsign",
                  "C~KABCA Q~K1BBS.NA"},
                 1},
        LineCase{"OrphanNeverCutsALineThatHoldsItsMark",
                 "Q~K1BBS.NA O~910101 \r\nC~K1ABA Q~K1BBS.NA N~JOE JR~BADONE X \r\n",
                 "Q~K1BBS.NA O~910101 \r\nC~K1ABA Q~K1BBS.NA N~JOE JR~BADONE X \r\n",
                 "~BADONE Q~K1BBS.NA O~910101 \r\r\n",
                 {" Rejected bad formatting", "~BADONE Q~K1BBS.NA O~910101", "Ok  1",
                  "0C~K1ABA Q~K1BBS.NA N~JOE JR~BADONE X"},
                 1},
        LineCase{"ControlBytesAreJunk", kGood1 + kJunk + "\r\n" + kGood2, kGood1 + kGood2,
                 kJunk + "\r\r\n",
                 {"Ok  1", "0C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", " Rejected bad formatting",
                  kJunk, "Ok  2", "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"},
                 2},
        LineCase{"BareHomeBbsWithoutLookupFileIsRejected", "C~K4ABA Q~W2XYZ O~910102 \r\n" + kGood2, kGood2,
                 "C~K4ABA Q~W2XYZ O~910102 \r\r\n",
                 {"Rejected Bad QTH data", "C~K4ABA Q~W2XYZ O~910102", "C~K4ABA Q~W2XYZ O~910102", "Ok  1",
                  "0C~K2ABA Q~K1BBS.NA O~910102 N~C Z~2 L~D"},
                 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Runs one scan on a single file and compares bytes, not just text, so a changed line end or a
// lost blank fails too. A last line without a line end must still lack it when nothing in the file
// was changed.
TEST_P(LineCases, FileRejectsAndScreen) {
  const LineCase& c = GetParam();
  dir.Write("0A.WP", c.file);
  Scan();
  EXPECT_EQ(dir.Read("0A.WP"), c.after) << c.name;
  EXPECT_EQ(Rejects(), c.rejects) << c.name;
  EXPECT_EQ(ScanTranscript(), c.shown) << c.name;
  EXPECT_EQ(k.listingTotal, c.listingTotal) << c.name;
}

// A file with too little in it to be kept. Its records go to the reject file and the file itself
// is deleted.
struct SmallFileCase {
  const char* name;
  std::string file;
  std::string rejects;
  // The first half of the summary text; the test adds the file count to it.
  std::string box;
};
// Prints the case by name when a test fails.
void PrintTo(const SmallFileCase& c, std::ostream* os) { *os << c.name; }


// Same pairing as LineCases, with small files as the parameter.
class SmallFiles : public BadLineScan, public ::testing::WithParamInterface<SmallFileCase> {};

// Lines that are empty or all blanks are dropped without an entry and without being counted, even
// when there are 40 blanks. ShortLfLines has three line ends but two lines with text, so it gives
// two entries and a count of 2.
INSTANTIATE_TEST_SUITE_P(
    Files, SmallFiles,
    ::testing::Values(SmallFileCase{"Empty", "", "", " Found & cleaned up 0 lines"},
                      SmallFileCase{"BlanksAndLineEnds", "  \r\n \r\n", "", " Found & cleaned up 0 lines"},
                      SmallFileCase{"LongButBlank", std::string(40, ' ') + "\r\n\r\n", "", " Found & cleaned up 0 lines"},
                      SmallFileCase{"ShortRecordIsKept", "C~K1A Q~K1B.NA \r\n", "C~K1A Q~K1B.NA \r\r\n",
                                    " Found & cleaned up 1 lines"},
                      SmallFileCase{"ShortLfLines", "C~K1A\nxy\n\n", "C~K1A\r\r\nxy\r\r\n", " Found & cleaned up 2 lines"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The deletion must not cost any text: what was in the file has to turn up in the reject file.
TEST_P(SmallFiles, AreDeletedWithNothingLost) {
  const SmallFileCase& c = GetParam();
  dir.Write("0A.WP", c.file);
  // A good neighbour shows that the scan goes on to the next file after a deletion. It is also the
  // one file in the summary's count.
  dir.Write("0C.WP", kGood1);
  Scan();
  EXPECT_FALSE(dir.Has("0A.WP")) << c.name;
  EXPECT_EQ(dir.Read("0C.WP"), kGood1) << c.name;
  EXPECT_EQ(Rejects(), c.rejects) << c.name;
  EXPECT_NE(SummaryBox().find(c.box + " , You have 1 Vexor files"), std::string::npos) << c.name << SummaryBox();
}

// The record has a digit in its callsign and in its home BBS, so neither is the reason given. The
// row names the short file instead.
TEST_F(BadLineScan, ShortFileRejectionIsShown) {
  dir.Write("0A.WP", "C~K1A Q~K1B.NA \r\n");
  Scan();
  EXPECT_EQ(ScanTranscript(), (Rows{" Rejected short file", "C~K1A Q~K1B.NA"}));
}

// With the default file type the walk takes 0A.WP to 0Z.WP, from the start letter on. Files before
// C and files with another digit must be neither shown nor changed.
TEST_F(BadLineScan, SmallFormatWalksFromTheStartLetter) {
  dir.Write("0A.WP", "C~KABCA Q~K1BBS.NA \r\n");  // would be rejected if visited
  dir.Write("0C.WP", "C~K1ABC Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  dir.Write("1C.WP", "C~KABBC Q~K1BBS.NA \r\n");  // not a file of the SMALL format
  dir.Write("0Z.WP", "C~K1ABZ Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  k.scan.startLetter = 'C';
  Scan();
  EXPECT_EQ(ScanTranscript(), (Rows{"Ok  1", "0C~K1ABC Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  2",
                                    "0C~K1ABZ Q~K1BBS.NA O~910101 N~A Z~1 L~B"}));
  // Both files hold a callsign without a digit. Had the scan opened them, the lines would be gone.
  EXPECT_EQ(dir.Read("0A.WP"), "C~KABCA Q~K1BBS.NA \r\n");
  EXPECT_EQ(dir.Read("1C.WP"), "C~KABBC Q~K1BBS.NA \r\n");
}

// The values are the code of Enter, a digit, a small letter and 91, which is one past Z. If one of
// them were used as it stands, the walk could miss 0A.WP and the total would be 0.
TEST_F(BadLineScan, StartLetterOutsideAToZMeansA) {
  for (int letter : {13, int('5'), int('a'), 91}) {
    dir.Write("0A.WP", "C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
    k.scan.startLetter = letter;
    Scan();
    EXPECT_EQ(k.listingTotal, 1) << letter;
  }
}

// The digit runs fastest: 1A, 3A and 9A come before 0B. The files are written in another order, so
// the result cannot come from the order of creation. Here the first character of a shown record
// tells the files apart: 1C~, 3C~, 9C~, 0C~.
TEST_F(BadLineScan, LargeFormatWalksTenDigitsPerLetter) {
  k.settings.fileType = "M";
  dir.Write("0B.WP", "C~K1ABB Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  dir.Write("9A.WP", "C~K1AZA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  dir.Write("1A.WP", "C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  dir.Write("3A.WP", "C~K1AHA Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  Scan();
  EXPECT_EQ(ScanTranscript(), (Rows{"Ok  1", "1C~K1ABA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  2",
                                    "3C~K1AHA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  3",
                                    "9C~K1AZA Q~K1BBS.NA O~910101 N~A Z~1 L~B", "Ok  4",
                                    "0C~K1ABB Q~K1BBS.NA O~910101 N~A Z~1 L~B"}));
}

// A directory that does not exist is treated like one without files: the run reaches its summary
// with both counts at 0 and raises no error.
TEST_F(BadLineScan, MissingDatabaseDirectoryGivesAnEmptyRun) {
  k.settings.databaseDir = "NOWHERE/";
  EXPECT_EQ(Scan().state, editor::State::MainMenu);
  EXPECT_NE(SummaryBox().find(" Found & cleaned up 0 lines , You have 0 Vexor files"), std::string::npos);
}

// The waiting x interrupts the scan, and q, small letter included, answers the prompt that
// follows. By then the first bad line has been handled, so it is gone from the file and stands in
// the reject file, while KABCB behind it is untouched.
TEST_F(BadLineScan, StopPromptQuitKeepsWhatWasWritten) {
  dir.Write("0A.WP", "C~KABCA Q~K1BBS.NA \r\n" + kGood1 + "C~KABCB Q~K1BBS.NA \r\n");
  con.Waiting("x").Keys("q");
  EXPECT_EQ(Scan().state, editor::State::MainMenu);
  EXPECT_EQ(dir.Read("0A.WP"), kGood1 + "C~KABCB Q~K1BBS.NA \r\n");
  EXPECT_EQ(Rejects(), "C~KABCA Q~K1BBS.NA \r\r\n");
  EXPECT_EQ(con.screen().RowTrimmed(25), std::string(9, ' ') + "  Hit any key to continue or <Q>uit");
  EXPECT_EQ(con.bells, 0) << "no summary after a stop";
}

// Any key other than Q resumes the scan with the next line, and the summary counts as if there had
// been no stop.
TEST_F(BadLineScan, StopPromptOtherKeyGoesOn) {
  dir.Write("0A.WP", "C~KABCA Q~K1BBS.NA \r\n" + kGood1);
  con.Waiting("x").Keys("c");
  Scan();
  // One snapshot: the prompt was answered once and did not come back.
  ASSERT_EQ(con.snapshots.size(), 1u);
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "Hit any key", 25), 25), std::string(9, ' ') + "  Hit any key to continue or <Q>uit");
  // Two lines in the file give three recorded screens, where the single line of
  // RunShowsHowToStopIt gives two.
  ASSERT_EQ(con.looks.size(), 3u);
  // ScreenWalk moves forward through the screens, so the second Next() looks behind the first
  // match. That proves row 25 went back to the stop text after the prompt had replaced it.
  ScreenWalk looks(con.looks);
  looks.Next("Hit any key to stop", 25);  // where the waiting key was taken
  EXPECT_EQ(DumpRow(looks.Next("Hit any key", 25), 25), std::string(9, ' ') + "  Hit any key to stop");
  EXPECT_EQ(dir.Read("0A.WP"), kGood1);
  EXPECT_EQ(k.listingTotal, 1);
  EXPECT_NE(SummaryBox().find("Found & cleaned up 1 lines , You have 1 Vexor files"), std::string::npos);
}

// The changed file takes the place of the old one by a rename. When the rename fails, the old file
// is still there in full, bad line included.
TEST_F(BadLineScan, FailedWriteGoesToTheErrorTrapAndLeavesTheFileWhole) {
  const std::string text = kGood1 + "C~KABCA Q~K1BBS.NA \r\n" + kGood2;
  dir.Write("0A.WP", text);
  {
    // The guard sits in a block of its own so that the fault is over before the files are read
    // back.
    platform::files::FaultGuard fault(platform::files::FaultOp::Rename, 1, platform::kDiskFull);
    EXPECT_EQ(ErrorOf([&] { editor::BulkScan(k); }), platform::kDiskFull) << "the scan went on after a failed write";
  }
  EXPECT_EQ(dir.Read("0A.WP"), text);
  // The entry is written before the line is removed. A failure between the two leaves the line in
  // both places, never in neither.
  EXPECT_EQ(Rejects(), "C~KABCA Q~K1BBS.NA \r\r\n") << "the entry is safe before the line is removed";
}

// The flush of the directory after the file's rename fails as a failing
// device would: the scan ends through the error trap with 57, the file
// renamed whole and the rejected entry safe in KORNDALE.REJ.
TEST_F(BadLineScan, FailedDirectoryFlushGoesToTheErrorTrap) {
  dir.Write("0A.WP", kGood1 + "C~KABCA Q~K1BBS.NA \r\n" + kGood2);
  {
    // The fault comes after the rename, so unlike in the test above the file already has its new
    // contents when the error is raised.
    platform::files::FaultGuard fault(platform::files::FaultOp::DirectoryFlush, 1, platform::kDeviceIoError);
    EXPECT_EQ(ErrorOf([&] { editor::BulkScan(k); }), platform::kDeviceIoError) << "the scan went on after a failed flush";
  }
  EXPECT_EQ(dir.Read("0A.WP"), kGood1 + kGood2);
  EXPECT_EQ(Rejects(), "C~KABCA Q~K1BBS.NA \r\r\n");
}

// The other side of that order: when the entry cannot be written, the line must stay where it is.
// Both ways into the reject file are tried, a rejected line and the contents of a short file about
// to be deleted.
TEST_F(BadLineScan, RejectFileThatCannotBeWrittenStopsBeforeTheWpFileChanges) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"RejectedLine", kGood1 + "C~KABCA Q~K1BBS.NA \r\n"},
      {"ShortFile", "C~K1A Q~K1B.NA \r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("0A.WP", c.file);
    {
      // The first write of the run is the one to KORNDALE.REJ, so the fault strikes before the .WP
      // file is touched.
      platform::files::FaultGuard fault(platform::files::FaultOp::Write, 1, platform::kDiskFull);
      EXPECT_EQ(ErrorOf([&] { editor::BulkScan(k); }), platform::kDiskFull)
          << c.name << ": the scan went on without its reject entry";
    }
    // For the short file this also shows that it was not deleted.
    EXPECT_EQ(dir.Read("0A.WP"), c.file) << c.name;
    EXPECT_EQ(Rejects(), "") << c.name;
  }
}

// A repair or a rejection takes its own line only: the next line behind a lone
// CR or a stray LF stays in the file, and nothing is glued to it.
TEST_F(BadLineScan, RepairOrRejectionBesideALoneCrOrStrayLfKeepsEveryLine) {
  // The repair case needs it: the bare K1BBS becomes K1BBS.#WMA.MA.USA.NA from the lookup text.
  UseLookupFile();
  // The neighbour that must survive. It is complete and good, so any change to it comes from the
  // handling of the line in front.
  const std::string second = "C~K2ABA Q~K1BBS.NA O~910101 N~TWO Z~2 L~TOWN \r\n";
  // The lone CR behind a repaired record becomes CR LF. Text in front of a rejected record keeps
  // its blank and gets a line end of its own, so XX does not run into the next record.
  const struct {
    const char* name;
    std::string file, after, rejects;
  } cases[] = {
      {"repair before a lone CR", "C~K1ABA Q~K1BBS O~910101 \r" + second,
       "C~K1ABA Q~K1BBS.#WMA.MA.USA.NA O~910101 \r\n" + second, ""},
      {"rejection before a lone CR", "C~KABCA Q~K1BBS.NA O~910101 \r" + second, second,
       "C~KABCA Q~K1BBS.NA O~910101 \r\r\n"},
      {"text in front of a rejected record", "XX C~KABCA Q~K1BBS.NA \r\n" + second, "XX \r\n" + second,
       "C~KABCA Q~K1BBS.NA \r\r\n"},
  };
  for (const auto& c : cases) {
    dir.Write("0A.WP", c.file);
    // Clears the entries of the case before, so that Rejects() shows this case alone. The check
    // comes first because a case without a rejection need not leave a file.
    if (dir.Has("KORNDALE.REJ")) platform::files::Remove("KORNDALE.REJ");
    Scan();
    EXPECT_EQ(dir.Read("0A.WP"), c.after) << c.name;
    EXPECT_EQ(Rejects(), c.rejects) << c.name;
  }
}

// Guards against size limits: a file larger than a signed 16-bit number can count, and single
// lines of 300000 and about 50000 characters.
TEST_F(BadLineScan, LargeFilesAndLongLinesAreScannedToTheirEnd) {
  std::string many;
  // Starting at 1000 keeps the number at four digits, K1000A to K1999A. The callsigns all differ,
  // so each line is found as itself, and at 43 bytes a line the text comes to 43000 bytes.
  for (int i = 0; i < 1000; ++i) many += "C~K" + std::to_string(1000 + i) + "A Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n";
  ASSERT_GT(many.size(), 32767u);
  const std::string longJunk(300000, 'x');
  const std::string longRecord = "C~K1ABA Q~K1BBS.NA N~A Z~1 L~" + std::string(50000, 'y') + " \r\n";
  const struct {
    const char* name;
    std::string file, after, rejects;
    int64_t listingTotal;
  } cases[] = {
      {"FileOver32767Bytes", many + "C~KABCA Q~K1BBS.NA \r\n", many, "C~KABCA Q~K1BBS.NA \r\r\n", 1000},
      {"LongLineWithoutBlanks", longJunk + "\r\n" + kGood2, kGood2, longJunk + "\r\r\n", 1},
      {"LongLineWithoutAnyLineEnd", longJunk, "", longJunk + "\r\r\n", 0},
      {"LongRecord", longRecord + kGood2, longRecord + kGood2, "", 2},
  };
  for (const auto& c : cases) {
    dir.Write("0A.WP", c.file);
    if (dir.Has("KORNDALE.REJ")) platform::files::Remove("KORNDALE.REJ");
    Scan();
    // Removing the one line of a file leaves nothing, and the test accepts both a deleted file and
    // an empty one.
    EXPECT_EQ(dir.Has("0A.WP") ? dir.Read("0A.WP") : "", c.after) << c.name;
    EXPECT_EQ(Rejects(), c.rejects) << c.name;
    EXPECT_EQ(k.listingTotal, c.listingTotal) << c.name;
  }
}

// The same scan reached through the real menus and a configuration file, not by setting the state
// and mode directly. It shows that the keys lead to bad-line mode and that the total gets back to
// the main menu.
TEST_F(BadLineScan, WholeProgramFromTheMainMenu) {
  dir.Write("KORNDALE.CFG", testsupport::Config());
  dir.Write("0A.WP", kGood1 + "C~KABCA Q~K1BBS.NA \r\n");
  dir.Write("0B.WP", "C~K1ABB Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n");
  // Find prompt: back to the main menu; C: the service menu; B and Enter: the scan from A.
  con.Line("S").Keys("C").Keys("B").Keys("\r").Keys("Q");
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  // The menu is on screen at the start too, so the last such screen is taken, the one after the
  // scan.
  const auto menu = testsupport::TextArea(LastScreenWith(con, "Main menu selections", 17));
  EXPECT_EQ(menu[16].find("Main menu selections"), size_t{29});
  // One good record in each of the two files; the rejected one is not counted.
  EXPECT_EQ(menu[23], std::string(19, ' ') + "Previous listing total was  2");
  EXPECT_EQ(dir.Read("0A.WP"), kGood1);
  EXPECT_EQ(Rejects(), "C~KABCA Q~K1BBS.NA \r\r\n");
}

// A reject file that is no plain file, or that leads to a file the programs
// keep, ends an interactive bulk run with its report before any line moves.
TEST_F(BadLineScan, ARefusedRejectFileEndsTheRunBeforeAnyLineMoves) {
  // Holds work for both runs: KABCA has a bad callsign for the scan, and the records dated 910101
  // lie before the purge date 950101. An unchanged file therefore means that the run stopped, not
  // that it had nothing to do.
  const std::string file = kGood1 + "C~KABCA Q~K1BBS.NA \r\n" + "C~K1ABD Q~K1BBS.NA O~910101 \r\n";
  // The two bulk runs that move lines to the reject file, each with the keys that lead to it from
  // the start of the program.
  const struct {
    const char* run;
    std::function<void(platform::ScriptedConsole&)> keys;  // from the Find prompt into the run
  } runs[] = {
      {"bad-line scan", [](platform::ScriptedConsole& c) { c.Line("S").Keys("C").Keys("B").Keys("\r"); }},
      {"date purge", [](platform::ScriptedConsole& c) { c.Line("S").Keys("C").Keys("D").Line("950101").Keys("Y"); }},
  };
  for (const auto& r : runs) {
    for (const auto& kind : testsupport::RefusedSideFileKinds()) {
      // A fresh directory and console for each pair of run and kind, so that nothing made for one
      // kind is left for the next.
      testsupport::TempDir here;
      here.Write("KORNDALE.CFG", testsupport::Config());
      here.Write("0A.WP", file);
      here.Write("0B.WP", kGood2);
      // Puts the refused object in place of KORNDALE.REJ. 0B.WP is the file it leads to for the
      // kinds that lead to another one.
      kind.make(here.path(), "KORNDALE.REJ", "0B.WP");
      platform::ScriptedConsole console;
      r.keys(console);
      // Reported, not Normal: the program ends with its report on screen, where row 13 names the
      // reject file and row 14 gives the reason.
      EXPECT_EQ(testsupport::RunKorndaleScript(console), editor::Outcome::Reported) << r.run << ", " << kind.name;
      const auto& screen = console.screen();
      EXPECT_EQ(screen.RowTrimmed(13), std::string(11, ' ') + "Last file opened KORNDALE.REJ") << r.run << ", " << kind.name;
      EXPECT_EQ(screen.RowTrimmed(14), std::string(11, ' ') + testsupport::RefusalReason(kind, "KORNDALE.REJ", "0B.WP"))
          << r.run << ", " << kind.name;
      EXPECT_EQ(here.Read("0A.WP"), file) << r.run << ", " << kind.name;
      // 0B.WP has no bad line. It is checked because entries written through the reject file could
      // have landed in it.
      EXPECT_EQ(here.Read("0B.WP"), kGood2) << r.run << ", " << kind.name;
    }
  }
}

// The fill question, with a callbook that knows W1AAA and W1AAC.
class FillQuestion : public BadLineScan {
 protected:
  // The callbook has to be in place before the scan starts. W1AAA lacks name, zip and town, while
  // W1AAC has a name of its own and lacks the other two.
  void SetUp() override {
    InstallCallbook();
    callbook.entries["W1AAA"] = {"JOHN", "07001", "NEWARK", "NJ"};
    callbook.entries["W1AAC"] = {"MARY", "07002", "TRENTON", "NJ"};
    dir.Write("0A.WP", kW1AAA);
    dir.Write("0C.WP", kW1AAC);
  }
  const std::string kW1AAA = "C~W1AAA Q~K1BBS.NA O~910101 \r\n";
  const std::string kW1AAC = "C~W1AAC Q~K1BBS.NA O~910101 N~M \r\n";
  // L~ joins the callbook's town and state: NEWARK and NJ give L~NEWARK NJ. The new fields go
  // behind the stored ones.
  const std::string kFilledW1AAA = "C~W1AAA Q~K1BBS.NA O~910101 N~JOHN Z~07001 L~NEWARK NJ \r\n";
  // A stored field wins over the callbook: N~M stays although the callbook says MARY.
  const std::string kFilledW1AAC = "C~W1AAC Q~K1BBS.NA O~910101 N~M Z~07002 L~TRENTON NJ \r\n";
  const std::string kQuestion = "  ************    Fill blanks  <Y>es <N>o <A>ll <D>ont ask again <Q>uit ?";
};

// The rows of the fill attempt for a stored line with the callbook's values.
Rows FillRows(const std::string& stored, const std::string& values) {
  Rows rows{"CBlup " + stored};
  // The question follows the values on the same row and is too long for it, so the expected text
  // is wrapped like the screen's. The blank at its end belongs to the printed text.
  for (const auto& r : testsupport::Wrapped(values + "  ************    Fill blanks  <Y>es <N>o <A>ll <D>ont ask again <Q>uit ? "))
    rows.push_back(r);
  return rows;
}

// Lets a test write its expected rows as a sum in screen order. The left side is taken by value,
// so the caller's rows are not changed.
Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A filled record counts as cleaned and not as Ok, hence 2 lines and 0 files in the summary. The
// answer is taken in either case, Y or y.
TEST_F(FillQuestion, YesSavesAndCountsAsCleaned) {
  con.Keys("zY").Keys("y");
  Scan();
  EXPECT_EQ(dir.Read("0A.WP"), kFilledW1AAA);
  EXPECT_EQ(dir.Read("0C.WP"), kFilledW1AAC);
  EXPECT_EQ(ScanTranscript(), FillRows("C~W1AAA Q~K1BBS.NA O~910101", "N~JOHN Z~07001 L~NEWARK NJ") +
                                  FillRows("C~W1AAC Q~K1BBS.NA O~910101 N~M", "N~M Z~07002 L~TRENTON NJ"));
  EXPECT_NE(SummaryBox().find(" Found & cleaned up 2 lines , You have 0 Vexor files"), std::string::npos);
  // Three keys were read: z and Y at the first question, y at the second.
  EXPECT_EQ(con.snapshots.size(), 3u) << "the unknown key z is ignored";
}

// No key is queued, since the run must fail before it asks anything. Error 75 reaches the caller
// and both records keep their gaps.
TEST_F(FillQuestion, AFindNotFileThatIsADirectoryEndsTheRunBeforeItFills) {
  std::filesystem::create_directory(dir.path() / "FIND.NOT");
  EXPECT_EQ(testsupport::ErrorOf([&] { Scan(); }), 75);
  EXPECT_EQ(dir.Read("0A.WP"), kW1AAA);
  EXPECT_EQ(dir.Read("0C.WP"), kW1AAC);
}

// After N the record goes on to the Ok rows as it is stored, without the callbook's values, and is
// counted in the total.
TEST_F(FillQuestion, NoShowsTheStoredRecordAsOk) {
  con.Keys("N").Keys("N");
  Scan();
  EXPECT_EQ(dir.Read("0A.WP"), kW1AAA);
  EXPECT_EQ(dir.Read("0C.WP"), kW1AAC);
  const Rows expected = FillRows("C~W1AAA Q~K1BBS.NA O~910101", "N~JOHN Z~07001 L~NEWARK NJ") +
                        Rows{"Ok  1", "0C~W1AAA Q~K1BBS.NA O~910101"} +
                        FillRows("C~W1AAC Q~K1BBS.NA O~910101 N~M", "N~M Z~07002 L~TRENTON NJ") +
                        Rows{"Ok  2", "0C~W1AAC Q~K1BBS.NA O~910101 N~M"};
  EXPECT_EQ(ScanTranscript(), expected);
  EXPECT_NE(SummaryBox().find(" Found & cleaned up 0 lines , You have 2 Vexor files"), std::string::npos);
}

// One key serves for both records. The second is still looked up and its values are shown, but no
// question follows them, so they are the last row.
TEST_F(FillQuestion, AllFillsTheRestWithoutAsking) {
  con.Keys("A");
  Scan();
  EXPECT_EQ(dir.Read("0A.WP"), kFilledW1AAA);
  EXPECT_EQ(dir.Read("0C.WP"), kFilledW1AAC);
  EXPECT_EQ(ScanTranscript().back(), "N~M Z~07002 L~TRENTON NJ");
  EXPECT_TRUE(k.scan.fillAll);
}

// D declines the first record and ends the lookups: W1AAC is never asked for. Both records are
// still good and make the total 2.
TEST_F(FillQuestion, DontAskStopsTheFillAttempts) {
  con.Keys("D");
  Scan();
  EXPECT_EQ(callbook.asked, Rows{"W1AAA"});
  EXPECT_EQ(dir.Read("0C.WP"), kW1AAC);
  EXPECT_EQ(k.listingTotal, 2);
  EXPECT_TRUE(k.scan.noFillAsk);
}

// Q skips the second file and the summary, which is why no bell rings.
TEST_F(FillQuestion, QuitEndsTheRunAtOnce) {
  con.Keys("Q");
  EXPECT_EQ(Scan().state, editor::State::MainMenu);
  EXPECT_EQ(callbook.asked, Rows{"W1AAA"});
  EXPECT_EQ(dir.Read("0A.WP"), kW1AAA);
  EXPECT_EQ(con.bells, 0);
}

// G4ABA still gets the question, because its fields are blank, but without a "CBlup" row and
// without a request to the callbook. The second N answers for W1AAC.
TEST_F(FillQuestion, CallsignTheCallbookDoesNotCoverIsAskedWithoutLookup) {
  dir.Write("0A.WP", "C~G4ABA Q~K1BBS.NA O~910101 \r\n");
  con.Keys("N").Keys("N");
  Scan();
  EXPECT_EQ(ScanTranscript()[0], kQuestion) << "nothing is printed before the question";
  EXPECT_EQ(callbook.asked, Rows{"W1AAC"});
}

// The scan has already taken in W1AAB when the line disappears. It looks for the line again before
// acting on it, reports that it is gone, and neither counts it nor writes it back.
TEST_F(FillQuestion, LineGoneBehindTheScansBackIsLeftAlone) {
  // Another program removes W1AAB while the scan waits on W1AAA's question.
  const std::string w1aab = "C~W1AAB Q~K1BBS.NA O~910101 N~B Z~1 L~C \r\n";
  dir.Write("0A.WP", kW1AAA + w1aab);
  // Runs right after the lookup, so the file changes while the scan is in the middle of it. The
  // hook runs for W1AAC as well and then writes the same text again.
  callbook.afterLookup = [this](const std::string&) { dir.Write("0A.WP", kW1AAA); };
  con.Keys("N").Keys("N");
  Scan();
  const Rows shown = ScanTranscript();
  // Stops the test here when rows are missing, because the lines below read indexes 5 and 6.
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown[5], " Not found again, left unchanged");
  EXPECT_EQ(shown[6], "C~W1AAB Q~K1BBS.NA O~910101 N~B Z~1 L~C");
  EXPECT_EQ(dir.Read("0A.WP"), kW1AAA);
  // W1AAA and W1AAC; the vanished record is left out.
  EXPECT_EQ(k.listingTotal, 2);
}

}  // namespace
