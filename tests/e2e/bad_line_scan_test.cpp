// The bad-line scan of the built Korndale in a real terminal: from the main
// menu through the service menu, the scan's screen, the summary, the previous
// total on the main menu, and the database and reject file afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace {

const std::string kGoodA = "C~K1ABA Q~K1BBS.#WMA.MA.USA.NA O~910101 N~JOHN Z~07001 L~NEWARK \r\n";
const std::string kBadCallsign = "C~KABCA Q~K1BBS.NA O~910101 \r\n";
const std::string kBareHome = "C~K4ABA Q~W2XYZ O~910102 N~A Z~1 L~B \r\n";
const std::string kOrphan = "Q~K1BBS.NA O~910101 \r\n";
const std::string kGoodB = "C~W1XB Q~K1BBS.NA O~910101 N~A Z~1 L~B \r\n";
const std::string kBadHome = "C~K2ABB Q~NOBBS O~910101 \r\n";

// The scratch database: two WP files of good and faulty lines, and the lookup file.
class Database : public testsupport::TempDir {
 public:
  Database() {
    Write("KORNDALE.CFG",
          "MERIVN_DIR = WP\\\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = HIER.TXT\r\n");
    Write("HIER.TXT", "W2XYZ .#NNJ.NJ.USA.NA\r\n");
    Write("WP/0A.WP", kGoodA + kBadCallsign + kBareHome);
    Write("WP/0B.WP", kOrphan + kGoodB + kBadHome);
  }
};

TEST(BadLineScanInATerminal, ScreenFilesSummaryAndTotal) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path()});

  // The Find prompt comes first; S leads to the main menu, C to the service menu.
  ReachMainMenu(t);
  t.Send("C");
  ASSERT_TRUE(t.WaitForRowContains(17, "The functions available are listed below"));
  ASSERT_TRUE(t.WaitForRow(25, std::string(6, ' ') + " <F>ilter <D>ate <B>ad\\add\\fix files <H>ome <R>ead rejects <Q>uit"));
  t.Send("B");
  ASSERT_TRUE(t.WaitForRowContains(25, " Start with what last letter ? ( <Enter> for A )"));
  t.Send("\r");

  // The last line is a rejection: during its one-second pause a key brings up
  // the stop prompt, and the whole run stands on the screen.
  ASSERT_TRUE(t.WaitForScreenContains("Rejected C~K2ABB"));
  t.Send("x");
  ASSERT_TRUE(t.WaitForRow(25, std::string(11, ' ') + "Hit any key to continue or <Q>uit"));
  const std::vector<std::string> expected = {
      "", "", "", "",
      "Ok  1",
      "0C~K1ABA Q~K1BBS.#WMA.MA.USA.NA O~910101 N~JOHN Z~07001 L~NEWARK",
      "",
      "Rejected C~KABCA Q~K1BBS.NA O~910101",
      " Bad callsign",
      "C~KABCA Q~K1BBS.NA O~910101",
      "",
      "                     Looking up Hier.Address for W2XYZ",
      "Repaired Bad QTH data W2XYZ.#NNJ.NJ.USA.NA",
      " Rejected bad formatting",
      "~BADONE Q~K1BBS.NA O~910101",
      "",
      "Ok  2",
      "0C~W1XB Q~K1BBS.NA O~910101 N~A Z~1 L~B",
      "",
      "Rejected C~K2ABB Q~NOBBS O~910101",
      " Bad QTH data",
      "C~K2ABB Q~NOBBS O~910101",
      "",
      "",
  };
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(t.RowCp437(row), expected[row - 1]) << "row " << row << "\n" << t.Dump();
  EXPECT_EQ(t.CursorRow(), 25);

  // Going on: the summary box, then after its wait the main menu with the total.
  t.Send("c");
  ASSERT_TRUE(t.WaitForRowContains(17, " Found & cleaned up 3 lines , You have 2 Vexor files"));
  EXPECT_TRUE(t.WaitForRowContains(25, "Hit any key to proceed"));
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  EXPECT_TRUE(t.WaitForRow(24, std::string(19, ' ') + "Previous listing total was  2"));

  EXPECT_EQ(db.Read("WP/0A.WP"), kGoodA + "C~K4ABA Q~W2XYZ.#NNJ.NJ.USA.NA O~910102 N~A Z~1 L~B \r\n");
  EXPECT_EQ(db.Read("WP/0B.WP"), kOrphan + kGoodB);
  EXPECT_EQ(db.Read("KORNDALE.REJ"),
            "C~KABCA Q~K1BBS.NA O~910101 \r\r\n"
            "~BADONE Q~K1BBS.NA O~910101 \r\r\n"
            "C~K2ABB Q~NOBBS O~910101 \r\r\n");

  // The reject viewer lists the three entries, each followed by an empty line.
  t.Send("C");
  ASSERT_TRUE(t.WaitForRowContains(17, "The functions available are listed below"));
  t.Send("R");
  ASSERT_TRUE(t.WaitForRow(25, std::string(26, ' ') + "<M>ore <S>tart over <Q>uit"));
  EXPECT_EQ(t.RowCp437(1), "C~KABCA Q~K1BBS.NA O~910101");
  EXPECT_EQ(t.RowCp437(2), "");
  EXPECT_EQ(t.RowCp437(3), "~BADONE Q~K1BBS.NA O~910101");
  EXPECT_EQ(t.RowCp437(5), "C~K2ABB Q~NOBBS O~910101");
  t.Send("Q");
  ASSERT_TRUE(t.WaitForRowContains(17, "The functions available are listed below"));
  t.Send("Q");
  QuitFromMainMenu(t);
}

}  // namespace
