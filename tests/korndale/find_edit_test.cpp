// Find and edit, driven through the whole program on a scripted console: the
// find prompt, the edit screen, the line edits, and the save and delete dialog.
#include <gtest/gtest.h>

#include "support/process_name.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "korndale/korndale.h"
#include "korndale_run.h"
#include "platform/files.h"
#include "support/screens.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"
#include "wp/text.h"

namespace {

using platform::ScriptedConsole;
using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::PromptRow;
using testsupport::ScreensWith;
using testsupport::ScreenWalk;
using testsupport::TempDir;

// Three records of 0C.WP, each ending in a blank, CR and LF. Q1ABC, the one that gets edited,
// stands in the middle, so the tests can see that the lines before and after it stay as they were.
const std::string kOtto = "C~Q2XYC Q~Q1BBS.#QX.QQ O~230505 N~OTTO \r\n";
const std::string kAnna = "C~Q1ABC Q~Q1BBS.#QX.QQ O~240101 E~250101 N~ANNA Z~00001 L~SPRINGVALE QX \r\n";
const std::string kLast = "C~Q3C O~220202 \r\n";
const std::string kFile = kOtto + kAnna + kLast;

// The prompts and questions are used both to find a screen and to check its row. The leading
// blanks belong to the text and affect how PromptRow places it.
const std::string kEditPrompt = " <A>nother <E>dit <C>allbook <S>ave <D>elete <Q>uit or Line# ";
const std::string kLinePrompt = "What line do you wish to edit <N>one <Q>uit";
const std::string kSaveQuestion = "Are you sure you wish to record this file ?";
const std::string kDeleteQuestion = "Are you sure you want to delete this file ?";
const std::string kFindBox = "Enter Callsign to Find or Edit     <S>ervice menu    <Q>uit";

// Every test gets its own directory with a configuration and the three records. The script in con
// has to be filled before Run, which plays the whole program until it ends.
class FindEdit : public ::testing::Test {
 protected:
  // SAMDATA is removed from the environment so that a value set on the machine running the tests
  // cannot reach the program.
  FindEdit() {
    ::unsetenv("SAMDATA");
    dir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
    dir.Write("WP/0C.WP", kFile);
  }
  editor::Outcome Run() { return testsupport::RunKorndaleScript(con); }

  TempDir dir;
  ScriptedConsole con;
};

TEST_F(FindEdit, ShowsTheRecordEditsLines2And5AndSavesThatLineOnly) {
  con.Line("q1abc").Keys("2").Line("q9bbs.#qx.qq").Keys("5").Line("  Bob  ").Keys("S").Keys("S").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);

  const std::string shown = FirstScreenWith(con, "1. Callsign   - Q1ABC");
  ASSERT_FALSE(shown.empty());
  const char* rows[] = {"1. Callsign   - Q1ABC",  "2. Home BBS   - Q1BBS.#QX.QQ", "3. Last on    - 240101",
                        "4. Expires on - 250101", "5. Name       - ANNA",          "6. Zipcode    - 00001",
                        "7. Location   - SPRINGVALE QX"};
  for (int r = 3; r <= 9; ++r) EXPECT_EQ(DumpRow(shown, r), rows[r - 3]) << "row " << r;
  EXPECT_EQ(DumpRow(shown, 2), "");
  EXPECT_EQ(DumpRow(shown, 10), "");
  EXPECT_EQ(DumpRow(shown, 25), PromptRow(kEditPrompt));

  const std::string homeInput = FirstScreenWith(con, "Enter new Home BBS & Hier.address");
  EXPECT_EQ(DumpRow(homeInput, 20), std::string(19, ' ') + "?");
  // The home BBS typed in lower case is already in upper case on the edit screen, before anything
  // is saved.
  EXPECT_EQ(DumpRow(LastScreenWith(con, "5. Name"), 4), "2. Home BBS   - Q9BBS.#QX.QQ");

  const std::string question = FirstScreenWith(con, kSaveQuestion);
  EXPECT_NE(DumpRow(question, 17).find(kSaveQuestion), std::string::npos);
  EXPECT_EQ(DumpRow(question, 25), PromptRow(" <E>dit <S>ave <Q>uit "));
  // The record stays visible behind the question. The name has lost its outer blanks but, unlike
  // the home BBS, keeps the case it was typed in.
  EXPECT_EQ(DumpRow(question, 7), "5. Name       - Bob");
  // The save question rings no bell; only the delete question does.
  EXPECT_EQ(con.bells, 0);

  // The record is rebuilt with the two edits, the other fields keep their values, and the
  // neighbouring lines are unchanged.
  EXPECT_EQ(dir.Read("WP/0C.WP"),
            kOtto + "C~Q1ABC Q~Q9BBS.#QX.QQ O~240101 E~250101 N~Bob Z~00001 L~SPRINGVALE QX \r\n" + kLast);
}

TEST_F(FindEdit, DeleteAsksAfterTheBellAndRemovesTheLine) {
  // The first D asks and the second confirms. The file then holds the two other records, with no
  // gap between them.
  con.Line("Q1ABC").Keys("D").Keys("D").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  const std::string question = FirstScreenWith(con, kDeleteQuestion);
  EXPECT_EQ(DumpRow(question, 25), PromptRow("<D>elete  <Q>uit"));
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(dir.Read("WP/0C.WP"), kOtto + kLast);
}

TEST_F(FindEdit, ConfirmationKeys) {
  const std::string saved = kOtto + "C~Q1ABC Q~Q1BBS.#QX.QQ O~240101 E~250101 N~ZED Z~00001 L~SPRINGVALE QX \r\n" + kLast;
  const std::string deleted = kOtto + kLast;
  // The two questions do not treat each other's keys alike: D at the save question writes nothing,
  // but S at the delete question deletes. A key outside the list repeats the question, which the
  // questions count shows.
  struct Case {
    const char* name;
    char command;      // S or D on the edit screen
    const char* keys;  // at the confirmation, and after E on the edit screen
    std::string file;
    size_t questions;  // times the question was shown
  } cases[] = {
      {"save: S writes", 'S', "S", saved, 1},
      {"save: Y writes", 'S', "Y", saved, 1},
      {"save: D writes nothing", 'S', "D", kFile, 1},
      {"save: Q writes nothing", 'S', "Q", kFile, 1},
      {"save: N writes nothing", 'S', "N", kFile, 1},
      {"save: an unlisted key asks again", 'S', "XS", saved, 2},
      {"save: E reads the record again", 'S', "EQ", kFile, 1},
      {"delete: D deletes", 'D', "D", deleted, 1},
      {"delete: S deletes", 'D', "S", deleted, 1},
      {"delete: Y deletes", 'D', "Y", deleted, 1},
      {"delete: Q deletes nothing", 'D', "Q", kFile, 1},
      {"delete: N deletes nothing", 'D', "N", kFile, 1},
      {"delete: an unlisted key asks again", 'D', "5D", deleted, 2},
      {"delete: E reads the record again", 'D', "EQ", kFile, 1},
  };
  // Each case has its own directory and console, because most of the others would otherwise find
  // an already changed file.
  for (const auto& c : cases) {
    TempDir caseDir;
    caseDir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
    caseDir.Write("WP/0C.WP", kFile);
    ScriptedConsole console;
    // Every script first changes the name to ZED, so a write shows in the file and a discarded
    // edit can be told from a saved one. The final Q is for the main menu.
    console.Line("Q1ABC").Keys("5").Line("ZED").Keys(std::string(1, c.command)).Keys(c.keys).Keys("Q");
    EXPECT_EQ(testsupport::RunKorndaleScript(console), editor::Outcome::Normal) << c.name;
    EXPECT_EQ(caseDir.Read("WP/0C.WP"), c.file) << c.name;
    const std::string& question = c.command == 'S' ? kSaveQuestion : kDeleteQuestion;
    EXPECT_EQ(ScreensWith(console, question), c.questions) << c.name;
    // The bell rings each time the delete question is shown: "5D" shows it twice and gives two
    // bells. Saving gives none.
    EXPECT_EQ(console.bells, c.command == 'D' ? static_cast<int>(c.questions) : 0) << c.name;
    // E at the confirmation goes back to the record as it is in the file, so ZED is lost and ANNA
    // is shown again.
    if (std::string(c.keys) == "EQ") {
      EXPECT_EQ(DumpRow(LastScreenWith(console, "1. Callsign"), 7), "5. Name       - ANNA") << c.name;
    }
  }
}

TEST_F(FindEdit, SaveAfterAnAbandonedDeleteAsksTheSaveQuestion) {
  // D and Q give up a deletion and lead to the main menu. E then finds the record again and S asks
  // to save, which must not bring back the delete question from before.
  con.Line("Q1ABC").Keys("DQ").Keys("E").Line("Q1ABC").Keys("S").Keys("Q").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  // Both questions begin with these words, "wish" in one and "want" in the other, so the search
  // finds whichever came last and the next check tells which it was.
  const std::string last = LastScreenWith(con, "Are you sure you w", 17);  // the second confirmation
  EXPECT_NE(DumpRow(last, 17).find(kSaveQuestion), std::string::npos);
  EXPECT_EQ(dir.Read("WP/0C.WP"), kFile);
}

TEST_F(FindEdit, LineChoiceAndLinesThatCannotBeChanged) {
  con.Line("Q1ABC").Keys("E0").Keys("1").Keys("3").Keys("4").Keys("N");  // line choice, refusals, None
  con.Keys("3").Keys("Q");                                                // a refusal from the edit screen, Quit
  con.Keys("E").Line("Q1ABC").Keys("5").Line("ZED").Keys("9").Keys("Q");  // 9 leaves without saving
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  // After the callsign: E, 0, 1, 3, 4, N, 3, Q.
  ScreenWalk walk(con);
  // Moves the walk past the first display of the record, so that the screens found from here on
  // belong to the keys in the order listed above.
  walk.Next(PromptRow(kEditPrompt), 25);  // the record, waiting for E
  const std::string afterE = walk.Next(kLinePrompt, 25);
  EXPECT_EQ(DumpRow(afterE, 25), PromptRow(kLinePrompt));
  const std::string afterZero = walk.Next(kLinePrompt, 25);  // 0 asks again
  EXPECT_EQ(DumpRow(afterZero, 25), PromptRow(kLinePrompt));
  EXPECT_EQ(DumpRow(afterZero, 17).find("can't be changed"), std::string::npos) << "0 is no line";
  // Each call goes on to the next refusal, so the order of the calls has to follow the order of
  // the keys. The line prompt must still be there, since a refusal leaves the user at the line
  // choice.
  const auto refused = [&](const char* box) {
    const std::string shown = walk.Next("can't be changed", 17);
    EXPECT_NE(DumpRow(shown, 17).find(box), std::string::npos) << box;
    EXPECT_EQ(DumpRow(shown, 25), PromptRow(kLinePrompt)) << box;
  };
  refused("Callsign can't be changed");
  refused("Last on can't be changed");
  refused("Expires on can't be changed");
  const std::string again = walk.Next(PromptRow(kEditPrompt), 25);  // N shows the record again
  EXPECT_EQ(DumpRow(again, 3), "1. Callsign   - Q1ABC");
  EXPECT_EQ(DumpRow(again, 25), PromptRow(kEditPrompt));
  // This 3 was typed on the edit screen, not at the line choice, yet the refusal ends at the line
  // prompt too.
  refused("Last on can't be changed");
  EXPECT_FALSE(walk.Next("Main menu selections", 17).empty()) << "Q leads to the main menu";
  // The name ZED typed in the last part was dropped by 9, so the file is as it was.
  EXPECT_EQ(dir.Read("WP/0C.WP"), kFile);
}

TEST_F(FindEdit, InputRules) {
  // Enter alone keeps the name, blanks only empty the zip code, the home BBS is upper-cased.
  con.Line("Q1ABC").Keys("5").Line("").Keys("6").Line("   ").Keys("2").Line(" low.case ").Keys("SS").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  // An emptied field disappears together with its tag: there is no Z~ left in the line. The home
  // BBS has also lost its outer blanks.
  EXPECT_EQ(dir.Read("WP/0C.WP"), kOtto + "C~Q1ABC Q~LOW.CASE O~240101 E~250101 N~ANNA L~SPRINGVALE QX \r\n" + kLast);
}

// A "~" typed into a field is refused with a short tone and the question is
// asked again, so no line is stored that the scan rejects. (Control keys type
// nothing at all.)
TEST_F(FindEdit, ATildeInATypedFieldIsAskedAgain) {
  // "Jo~e", "~" and "Re~no ~" are each refused as a whole and the field is asked for again; the ~
  // is not just dropped from the text.
  con.Line("Q1ABC").Keys("5").Line("Jo~e").Line("Joe").Keys("7").Line("~").Line("Re~no ~").Line("Reno");
  con.Keys("SS").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  // One tone for each refused text, not for each ~, since the last one has two of them.
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{{2000, 3}, {2000, 3}, {2000, 3}}));
  EXPECT_EQ(dir.Read("WP/0C.WP"), kOtto + "C~Q1ABC Q~Q1BBS.#QX.QQ O~240101 E~250101 N~Joe Z~00001 L~Reno \r\n" + kLast);
}

TEST_F(FindEdit, NotFoundMessageStaysWhileTheNextCallsignIsTyped) {
  // Q1ZZZ is not in the database. The prompt stays open, so the next callsign can be typed at
  // once.
  con.Line("Q1ZZZ").Line("Q1ABC").Keys("Q").Keys("Q");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  // A callsign that is not found has its own tone, different from the one for refused input.
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{{1000, 1}}));
  ScreenWalk walk(con);
  walk.Next("is not in the current WP database", 3);
  // Console screens are recorded between typed characters. The walk is already past the message,
  // so this "? Q1" comes from the second callsign, not from Q1ZZZ.
  const std::string typing = walk.Next("? Q1", 25);  // two characters of Q1ABC typed
  EXPECT_EQ(DumpRow(typing, 3), "Callsign - Q1ZZZ is not in the current WP database");
  EXPECT_NE(DumpRow(typing, 17).find(kFindBox), std::string::npos);
  EXPECT_EQ(DumpRow(typing, 25), std::string(24, ' ') + "? Q1");
  // The record is drawn over the message on row 3 once the callsign is found.
  EXPECT_EQ(DumpRow(walk.Next("1. Callsign", 3), 3), "1. Callsign   - Q1ABC");
}

TEST_F(FindEdit, ShortCallsignsAreAskedAgainAndQuitEndsTheProgram) {
  // Two characters are too few for a callsign and are asked again without a tone. The blanks
  // around q are ignored, and it quits in lower case.
  con.Line("AB").Line(" q ");
  EXPECT_EQ(Run(), editor::Outcome::Normal);
  EXPECT_TRUE(con.tones.empty());
  ScreenWalk walk(con);
  walk.Next("? AB", 25);                          // AB typed
  const std::string again = walk.Next("?", 25);  // the next key asked for at the prompt
  EXPECT_NE(DumpRow(again, 17).find(kFindBox), std::string::npos) << "AB is asked again";
  // 24 line ends and nothing else mean 25 empty rows: the program leaves a blank screen with the
  // cursor on the last one.
  EXPECT_EQ(con.screen().Dump(), std::string(24, '\n'));
  EXPECT_EQ(con.screen().row(), 25);
}

TEST_F(FindEdit, CallsignsThatNameNoWpFileAreRefusedAtBothPrompts) {
  // The sign is at the end in two of them and inside in the other two, so a callsign is refused
  // for either.
  const char* callsigns[] = {"Q1AB-", "Q1AB/", "Q1-B", "Q1:B"};
  for (const char* call : callsigns) {
    for (bool add : {false, true}) {
      TempDir caseDir;
      caseDir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
      ScriptedConsole console;
      // S and A lead through the service menu to the prompt for a new record. Without them the
      // callsign goes to the find prompt.
      if (add) console.Line("S").Keys("A");
      // The two prompts are left in different ways: an empty line and then the key Q when adding,
      // the line Q when finding. Empty text in Keys types nothing.
      console.Line(call).Line(add ? "" : "Q").Keys(add ? "Q" : "");
      EXPECT_EQ(testsupport::RunKorndaleScript(console), editor::Outcome::Normal) << call << (add ? " add" : " find");
      const std::string refused = FirstScreenWith(console, " cannot name a WP file");
      // Cuts the frame off row 17 and trims the blanks, so the message is compared without
      // depending on how it is centred.
      EXPECT_EQ(common::Trim(DumpRow(refused, 17).substr(3, 73)),
                std::string("Callsign ") + call + " cannot name a WP file")
          << call << (add ? " add" : " find");
      // The input starts after 19 blanks when adding and after 24 when finding, which shows that
      // the refusal came back to the same prompt.
      EXPECT_EQ(DumpRow(refused, 25), std::string(add ? 19 : 24, ' ') + "?") << call;
      // A refused callsign is an answer to the user, not an error, so no report is written.
      EXPECT_FALSE(caseDir.Has("ERROR.LOG")) << call;
    }
  }
}

TEST(FindEditFaults, FileFaultsEndInTheErrorReportAndLeaveTheFile) {
  using platform::files::FaultOp;
  // The first two cases fail as soon as the record is looked up and need no further keys. The
  // other two get as far as the confirmed save or delete and fail at the first write.
  const struct {
    const char* name;
    const char* databaseDir;
    bool wpFileIsADirectory;
    int faultAtWrite;  // the nth write fails with a full disk; 0: none
    const char* keys;  // after the callsign
    const char* errorRow;
  } cases[] = {
      {"missing database directory", "NODIR/", false, 0, "", "Execution Error # 76  Path not found"},
      {"WP file that is a directory", "WP/", true, 0, "", "Execution Error # 75  Path/File access error"},
      {"full disk at a save", "WP/", false, 1, "SS", "Execution Error # 61  Disk full"},
      {"full disk at a delete", "WP/", false, 1, "DD", "Execution Error # 61  Disk full"},
  };
  ::unsetenv("SAMDATA");
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("KORNDALE.CFG", testsupport::Config(c.databaseDir));
    // A directory of the file's name makes opening it fail with error 75 instead of "not found".
    if (c.wpFileIsADirectory) std::filesystem::create_directories(dir.path() / "WP" / "0C.WP");
    else dir.Write("WP/0C.WP", kFile);
    ScriptedConsole con;
    con.Line("Q1ABC").Keys(c.keys);
    // Optional, so that only the write cases get a fault. It is set after the test's own files are
    // written and removed before the results are read.
    std::optional<platform::files::FaultGuard> fault;
    if (c.faultAtWrite) fault.emplace(FaultOp::Write, c.faultAtWrite, 61);
    EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Reported) << c.name;
    fault.reset();
    EXPECT_EQ(con.screen().RowTrimmed(12), std::string(11, ' ') + c.errorRow) << c.name;
    // The heading of ERROR.LOG is 35 characters and the error number two more, 37 in all. The
    // number is taken from position 18 of errorRow, just behind "Execution Error # ".
    EXPECT_EQ(dir.Read("ERROR.LOG").substr(0, 37),
              std::string("*** Korndale *** Execution error # ") + std::string(c.errorRow).substr(18, 2))
        << c.name;
    // A failed save or delete must leave all three records in place. The cases without a readable
    // WP file have nothing to compare.
    if (!c.wpFileIsADirectory && std::string(c.databaseDir) == "WP/") {
      EXPECT_EQ(dir.Read("WP/0C.WP"), kFile) << c.name;
    }
    EXPECT_TRUE(con.ScriptDone()) << c.name;
  }
}

// The write of the current record: under the lock, only while the stored line
// is the one last found, without a question.
TEST(WriteCurrentRecord, WritesOnlyWhatWasLastFound) {
  // The expected line when the write succeeds: the record set below has no expiry date, zip code
  // or location, so their tags are missing.
  const std::string written = "C~Q1ABC Q~Q1BBS.#QX.QQ O~240101 N~ANNA \r\n";
  // An empty after stands for the file with the new line in it. In the last case an empty
  // lastFound means that no stored line was known, so finding Q1ABC in the file counts as a
  // change.
  const struct {
    const char* name;
    std::string lastFound;  // recordLineText
    editor::WriteOutcome outcome;
    std::string after;
  } cases[] = {
      {"the stored line as found", "", editor::WriteOutcome::Written, ""},
      {"changed meanwhile", "C~Q1ABC N~OLDER \r ", editor::WriteOutcome::Changed, kFile},
      {"a new record whose callsign was added meanwhile", "", editor::WriteOutcome::Changed, kFile},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("0C.WP", kFile);
    ScriptedConsole con;
    editor::Korndale k(con);
    k.recordFileName = "0C.WP";
    const auto stored = common::FindRecord("Q1ABC", "0C.WP");
    // The first case needs the exact text of the stored line, so it is read from the file rather
    // than written in the table.
    k.recordLineText = std::string(c.name) == "the stored line as found" ? stored.lineText : c.lastFound;
    // The fields are in the order of the edit screen: callsign, home BBS, last on, expires on,
    // name, zip code, location.
    k.record = {"Q1ABC", "Q1BBS.#QX.QQ", "240101", "", "ANNA", "", ""};
    EXPECT_EQ(editor::WriteCurrentRecord(k, common::WriteMode::Save, [](const std::string&) {}), c.outcome) << c.name;
    EXPECT_EQ(dir.Read("0C.WP"), c.after.empty() ? kOtto + written + kLast : c.after) << c.name;
    EXPECT_TRUE(con.snapshots.empty()) << c.name << ": no key was asked for";
    // The lock is given back after a refused write as well as after a successful one. If it stayed
    // held, later writes would have to wait for it.
    EXPECT_FALSE(k.databaseLock->held()) << c.name;
  }
}

TEST(WriteCurrentRecord, AKeyGivesUpTheWaitForTheLock) {
  TempDir dir;
  dir.Write("0C.WP", kFile);
  // Gives this process the name that the lock's owner is reported under, so the waiting message
  // can be compared word for word.
  const testsupport::ProcessNamed holderName("fallowby");
  platform::DatabaseLock other("", "fallowby");
  // Without this lock held there would be no wait to give up, so the test stops here if it cannot
  // be taken.
  ASSERT_TRUE(other.TryTake());
  ScriptedConsole con;
  // This key arrives during the wait and is not an answer to a question. The write must use it up,
  // which ScriptDone confirms at the end.
  con.Waiting("x");
  editor::Korndale k(con);
  k.recordFileName = "0C.WP";
  k.recordLineText = common::FindRecord("Q1ABC", "0C.WP").lineText;
  k.record = {"Q1ABC", "", "", "", "NEW", "", ""};
  std::string shown;
  EXPECT_EQ(editor::WriteCurrentRecord(k, common::WriteMode::Save, [&](const std::string& t) { shown = t; }),
            editor::WriteOutcome::GaveUp);
  // The holder is a second lock object in this same process, hence the test's own process id in
  // the message.
  EXPECT_EQ(shown, "Database in use by fallowby (pid " + std::to_string(::getpid()) + "), waiting - any key gives up");
  EXPECT_EQ(dir.Read("0C.WP"), kFile);
  EXPECT_TRUE(con.ScriptDone());
}

// A lock file that cannot be opened (a directory of that name): nothing is
// written, and the current record, the typed edit, stays as it was.
TEST(WriteCurrentRecord, ALockThatCannotBeHadKeepsTheEdit) {
  TempDir dir;
  dir.Write("0C.WP", kFile);
  // A directory of this name cannot be opened as the lock file, so the lock fails at once instead
  // of waiting for a holder.
  std::filesystem::create_directory(dir.path() / "KORNDALE.LCK");
  ScriptedConsole con;
  editor::Korndale k(con);
  k.recordFileName = "0C.WP";
  k.recordLineText = common::FindRecord("Q1ABC", "0C.WP").lineText;
  k.record = {"Q1ABC", "", "", "", "NEW", "", ""};
  // A copy taken before the call, to show that the failed write has not replaced the typed name
  // with the stored one.
  const auto edit = k.record;
  EXPECT_EQ(editor::WriteCurrentRecord(k, common::WriteMode::Save, [](const std::string&) {}),
            editor::WriteOutcome::NoLock);
  // Checked with an assertion because the next line reads the stored error, which exists only if
  // the lock failed.
  ASSERT_TRUE(k.lockProblem.has_value());
  EXPECT_EQ(k.lockProblem->number(), 75);
  EXPECT_EQ(k.record.name, edit.name);
  EXPECT_EQ(dir.Read("0C.WP"), kFile);
}

}  // namespace
