// The Add command without the callbook, driven through the whole program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "korndale/korndale.h"
#include "korndale_run.h"
#include "support/screens.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "support/today.h"

namespace {

using platform::ScriptedConsole;
using testsupport::FirstScreenWith;
using testsupport::DumpRow;
using testsupport::TempDir;

// The last letter of the callsign picks the file in these tests: Q1ABC lies in 0C.WP, Q9NEW
// belongs in 0W.WP.
const std::string kAnna = "C~Q1ABC Q~Q1BBS.#QX.QQ O~240101 N~ANNA \r\n";

using testsupport::Today;

// The constructor writes the files and queues the keys that lead to the Add prompt. A test appends
// its own keys, which must take the program to its end, and only then calls Run.
class AddRecord : public ::testing::Test {
 protected:
  // SAMDATA is unset so that the environment of the test run cannot bring in the callbook.
  AddRecord() {
    ::unsetenv("SAMDATA");
    dir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
    dir.Write("WP/0C.WP", kAnna);
    con.Line("S").Keys("A");  // from the first find prompt to the main menu, then Add
  }
  // Runs the script; `today` is the date as the run saw it (either side of midnight).
  editor::Outcome Run() {
    before_ = Today();
    const auto outcome = testsupport::RunKorndaleScript(con);
    after_ = Today();
    return outcome;
  }
  // Valid only after Run; before it both dates are empty.
  bool IsToday(const std::string& date) const { return date == before_ || date == after_; }

  TempDir dir;
  ScriptedConsole con;

 private:
  std::string before_;
  std::string after_;
};

// The first S saves from the edit screen, the second confirms, and Q leaves the main menu. The
// callsign is typed in lower case with blanks around it and must come out as Q9NEW.
TEST_F(AddRecord, NewRecordGetsTodaysDateAndIsSaved) {
  con.Line(" q9new ").Keys("S").Keys("S").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  const std::string shown = FirstScreenWith(con, "1. Callsign   - Q9NEW");
  EXPECT_NE(DumpRow(FirstScreenWith(con, "Enter Callsign to ADD or <Q>uit"), 17).find("Enter Callsign to ADD or <Q>uit"),
            std::string::npos);
  const std::string lastOn = DumpRow(shown, 5);
  ASSERT_EQ(lastOn.substr(0, 16), "3. Last on    - ");
  EXPECT_TRUE(IsToday(lastOn.substr(16))) << lastOn;
  EXPECT_EQ(DumpRow(shown, 7), "5. Name       -");
  const std::string file = dir.Read("WP/0W.WP");
  // The size is asserted first because the checks below cut at fixed places: 10 characters up to
  // "O~", 6 of the date, then a blank and CR LF. It also shows that the empty fields left no tags
  // in the line.
  ASSERT_EQ(file.size(), std::string("C~Q9NEW O~YYMMDD \r\n").size()) << file;
  EXPECT_EQ(file.substr(0, 10), "C~Q9NEW O~");
  EXPECT_TRUE(IsToday(file.substr(10, 6))) << file;
  EXPECT_EQ(file.substr(16), " \r\n");
}

TEST_F(AddRecord, LeavingANewRecordUnsavedAddsNothing) {
  const std::string kWendy = "C~Q2XYW O~240101 N~WENDY \r\n";  // shares the file of Q9NEW
  const struct {
    const char* name;
    const char* keys;  // on the edit screen and at the confirmation
    bool notFound;     // E at the confirmation reads the record again
  } cases[] = {
      {"Q on the edit screen", "Q", false},
      {"a confirmed delete", "DD", false},
      {"Q at the save confirmation", "SQ", false},
      {"E at the save confirmation", "SE", true},
  };
  // Each case has its own directory and console, so no case sees the files or screens of another;
  // the fixture's own are not used.
  for (const auto& c : cases) {
    TempDir caseDir;
    caseDir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
    caseDir.Write("WP/0W.WP", kWendy);
    ScriptedConsole console;
    console.Line("S").Keys("A").Line("Q9NEW").Keys(c.keys);
    // Reading the record again finds nothing, because it was never saved. The find prompt that
    // follows needs this S to get back to the main menu, where the other cases already are.
    if (c.notFound) console.Line("S");
    console.Keys("Q");
    EXPECT_EQ(testsupport::RunKorndaleScript(console), editor::Outcome::Normal) << c.name;
    EXPECT_EQ(caseDir.Read("WP/0W.WP"), kWendy) << c.name;
    EXPECT_EQ(!FirstScreenWith(console, "Callsign - Q9NEW is not in the current WP database").empty(), c.notFound)
        << c.name;
  }
}

// Saving without an edit must leave the file byte for byte the same. The date stays 240101, so Add
// does not stamp today's date on a record that already exists.
TEST_F(AddRecord, AnExistingCallsignOpensTheStoredRecord) {
  con.Line("Q1ABC").Keys("S").Keys("S").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "1. Callsign   - Q1ABC"), 5), "3. Last on    - 240101");
  EXPECT_EQ(dir.Read("WP/0C.WP"), kAnna);
}

TEST_F(AddRecord, AOneCharacterCallsignIsAccepted) {
  con.Line("x").Keys("SS").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  const std::string file = dir.Read("WP/0X.WP");
  EXPECT_EQ(file.substr(0, 6), "C~X O~") << file;
}

// The three menus are the one before the first Add, the one after "q" and the one after the empty
// line.
TEST_F(AddRecord, QuitAndEmptyLineGoToTheMainMenu) {
  con.Line("q").Keys("A").Line("").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  EXPECT_EQ(testsupport::ScreensWith(con, "Main menu selections"), 3u);
}

TEST_F(AddRecord, ACallsignWithABlankIsRefused) {
  // Saved, "Q1ABC XC" would have replaced the line of Q1ABC, which lies in the same file.
  con.Line("q1abc xc").Line("").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  const std::string refused = FirstScreenWith(con, "cannot hold a blank");
  // The message is 37 characters long and starts at offset 21 of the row; the rest of the row is
  // not compared.
  EXPECT_EQ(DumpRow(refused, 17).substr(21, 37), "Callsign Q1ABC XC cannot hold a blank");
  EXPECT_EQ(DumpRow(refused, 25), std::string(19, ' ') + "?");
  EXPECT_EQ(dir.Read("WP/0C.WP"), kAnna);
}

// After A on the edit screen the next callsign is looked up as in a find, so an unknown one is
// reported and no record is begun. The last Q answers that prompt and ends the run; no menu key
// follows it.
TEST_F(AddRecord, AnotherAfterAddingGivesNotFoundNotANewRecord) {
  con.Line("Q1ABC").Keys("A").Line("Q9ZZZ").Line("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "is not in the current WP database", 3), 3),
            "Callsign - Q9ZZZ is not in the current WP database");
  EXPECT_EQ(dir.Read("WP/0Z.WP"), "");
}

}  // namespace
