// Find, edit, delete and add in the built Korndale in a real terminal, on a
// copy of the demo database and with the demo callbook that SAMDATA names:
// the callsign-change questions, the fill of empty fields, FIND.NOT, SAMAPI,
// and callbook files that are faulty or removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/temp_dir.h"
#include "support/today.h"

namespace {

namespace fs = std::filesystem;
using e2e::DemoCopy;
using e2e::PromptRow;

// A stored record is one line: two-character tags, a space after each value, then CR LF. The last
// letter of the callsign picks the WP file, so Q2XYC and Q1ABC share 0C.WP while W9QQX lies in
// 0X.WP.
const std::string kOtto = "C~Q2XYC Q~Q2BBS.#SFL.FL.USA.NOAM O~960301 N~OTTO \r\n";
const std::string kAlice = "C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~960412 E~970412 N~ALICE Z~89501 L~RENO NV \r\n";
// Has no N, Z or L field, which leaves the callbook three fields to fill.
const std::string kWanda = "C~W9QQX Q~Q9BBS.#NY.USA.NOAM O~960401 \r\n";
// The entries must stay sorted by callsign, or the program refuses to start. K9QQX as the former
// callsign of W9QQX is what raises both callsign-change questions.
const std::string kCallbook =
    "# callsign | first name | city | state | zip code | former callsign\n"
    "Q1ABC | Alice | Reno        | NV | 89501 |\n"
    "W9QQX | Wanda | Quail Creek | IL | 62999 | K9QQX\n";

// The scratch database: two WP files and a callbook that SAMDATA names when asked for.
class Database : public testsupport::TempDir {
 public:
  Database() {
    // The configuration does not name the callbook; a run sees it only when given the environment
    // from WithCallbook.
    Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = \r\n");
    Write("WP/0C.WP", kOtto + kAlice);
    Write("WP/0X.WP", kWanda);
    Write("CALLBOOK.TXT", kCallbook);
  }
  std::map<std::string, std::string> WithCallbook() const { return {{"SAMDATA", (path() / "CALLBOOK.TXT").string()}}; }
};

using testsupport::Today;

// From the first screen through the main menu's A to the typed callsign.
void StartAdd(e2e::PtySession& t, const std::string& typed) {
  ReachMainMenu(t);
  t.Send("A");
  // A failed ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
  t.Send(typed + "\r");
}

// An added line carries the date of the day it was added: `before` or `after`
// (the day may turn while the test runs), between `head` and `tail`.
void ExpectAddedOn(const std::string& added, const std::string& head, const std::string& tail,
                   const std::string& before, const std::string& after) {
  // Holds only if the caller took `before` ahead of the add and `after` once the record stood.
  // With 260301 and 260302 either date passes, and no other does.
  EXPECT_TRUE(added == head + before + tail || added == head + after + tail) << added;
}

// One line of the edit screen typed anew: the key of the line, the box that
// asks for it, the text typed, and the row that shows the line afterwards.
struct LineEdit {
  std::string key;
  std::string box;
  std::string typed;
  int row;
  // The whole row without trailing blanks: an emptied zipcode shows as "6. Zipcode    -".
  std::string shown;
};

void EditLines(e2e::PtySession& t, const std::vector<LineEdit>& edits) {
  for (const LineEdit& e : edits) {
    t.Send(e.key);
    // The box must stand before the text is sent, and the changed row before the next key, so that
    // no key reaches a screen that is not ready for it.
    ASSERT_TRUE(t.WaitForRowContains(17, e.box)) << t.Dump();
    t.Send(e.typed + "\r");
    ASSERT_TRUE(t.WaitForRow(e.row, e.shown)) << t.Dump();
  }
}

// One callsign-change question: its box and prompt, and the keys that answer it.
struct ChangeQuestion {
  std::string box;
  std::string prompt;
  // Empty keys leave the question standing unanswered, which lets a test look at the screen and
  // the bells first.
  std::string keys;
};

// Answers the questions in turn, each once its box and prompt stand.
void AnswerQuestions(e2e::PtySession& t, const std::vector<ChangeQuestion>& questions) {
  for (const ChangeQuestion& q : questions) {
    ASSERT_TRUE(t.WaitForRowContains(17, q.box)) << t.Dump();
    ASSERT_TRUE(t.WaitForRow(25, PromptRow(q.prompt))) << t.Dump();
    // The wait above is satisfied by a part of row 17; this demands that the box holds the
    // question and nothing else.
    EXPECT_EQ(BoxText(t), q.box);
    t.Send(q.keys);
  }
}

TEST_F(DemoCopy, FindAnEntryEditLines2And5AndSaveThatLineOnly) {
  e2e::PtySession t(Run());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("q1abc\r");
  ASSERT_TRUE(t.WaitForRow(25, PromptRow(" <A>nother <E>dit <C>allbook <S>ave <D>elete <Q>uit or Line# ")));
  // Wait for the bottom line of the record, because the loop below reads each row once and does
  // not wait.
  ASSERT_TRUE(t.WaitForRow(9, "7. Location   - Reno"));
  const char* rows[] = {"1. Callsign   - Q1ABC",  "2. Home BBS   - Q1BBS.#NEV.NV.USA.NOAM", "3. Last on    - 250612",
                        "4. Expires on - 260612", "5. Name       - Alice",                  "6. Zipcode    - 89501",
                        "7. Location   - Reno"};
  // Row r shows rows[r - 3]: row 3 is the callsign, row 9 the location. The other rows up to 24
  // must be blank, so the find box on row 17 has to be gone. Row 25 holds the prompt and was
  // checked above.
  for (int r = 1; r <= 24; ++r)
    EXPECT_EQ(t.RowCp437(r), r >= 3 && r <= 9 ? rows[r - 3] : "") << "row " << r << "\n" << t.Dump();

  t.Send("2");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter new Home BBS & Hier.address"));
  EXPECT_TRUE(t.WaitForRow(20, std::string(19, ' ') + "?"));
  // Typed in lower case and shown in upper case, whereas the name typed below keeps its case.
  t.Send("q9bbs.#ny.usa.noam\r");
  ASSERT_TRUE(t.WaitForRow(4, "2. Home BBS   - Q9BBS.#NY.USA.NOAM"));
  ASSERT_NO_FATAL_FAILURE(EditLines(t, {{"5", "Enter new Name", "Alicia", 7, "5. Name       - Alicia"}}));
  t.Send("S");
  ASSERT_TRUE(t.WaitForRowContains(17, "Are you sure you wish to record this file ?"));
  EXPECT_TRUE(t.WaitForRow(25, PromptRow(" <E>dit <S>ave <Q>uit ")));
  EXPECT_EQ(Read("WP/0C.WP"), Original("WP/0C.WP")) << "nothing written before the answer";
  // The first S only raised the question; this one answers it and saves. Other tests send both at
  // once as "SS".
  t.Send("S");
  QuitFromMainMenu(t);

  std::string expected = Original("WP/0C.WP");
  const std::string stored = "C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612 E~260612 N~Alice Z~89501 L~Reno \r\n";
  const size_t at = expected.find(stored);
  // Stops here if the demo data has changed, since replace() with npos would throw.
  ASSERT_NE(at, std::string::npos);
  // The new address is 4 characters shorter and the new name 1 longer, so the file shrinks by 3
  // bytes and the records behind it must move up intact. The O and E dates stay: an edit does not
  // renew them.
  expected.replace(at, stored.size(), "C~Q1ABC Q~Q9BBS.#NY.USA.NOAM O~250612 E~260612 N~Alicia Z~89501 L~Reno \r\n");
  EXPECT_EQ(Read("WP/0C.WP"), expected);
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{"WP/0C.WP"});
}

TEST_F(DemoCopy, DeleteAnEntryAfterTheBellAndTheQuestion) {
  e2e::PtySession t(Run());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("Q5MRC\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q5MRC"));
  // The bell count runs on through the session, so zero here shows that the one bell below belongs
  // to the delete question.
  EXPECT_EQ(t.Bells(), 0);
  t.Send("D");
  ASSERT_TRUE(t.WaitForRowContains(17, "Are you sure you want to delete this file ?"));
  EXPECT_TRUE(t.WaitForRow(25, PromptRow("<D>elete  <Q>uit")));
  EXPECT_EQ(t.Bells(), 1);
  EXPECT_EQ(Read("WP/0C.WP"), Original("WP/0C.WP"));
  t.Send("D");
  QuitFromMainMenu(t);
  std::string expected = Original("WP/0C.WP");
  const std::string stored = "C~Q5MRC Q~Q9BBS.#NY.USA.NOAM O~240711 N~Greta Z~10001 L~New York \r\n";
  // The record to delete is the first of its file, so the expected result is simply everything
  // after it, with no blank line left in its place.
  ASSERT_EQ(expected.substr(0, stored.size()), stored);
  EXPECT_EQ(Read("WP/0C.WP"), expected.substr(stored.size()));
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{"WP/0C.WP"});
}

TEST_F(DemoCopy, AddANewCallsignWithTodaysDate) {
  e2e::PtySession t(Run());
  // Taken before the callsign is typed, so that it cannot be later than the date the program puts
  // in the record.
  const std::string before = Today();
  ASSERT_NO_FATAL_FAILURE(StartAdd(t, "q9new"));
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q9NEW"));
  // The full row cannot be awaited, as its date may be either of two days. Rows come without
  // trailing blanks, so these 16 characters, the last one a space, match only once some of the
  // date has followed.
  EXPECT_TRUE(t.WaitUntil([&] { return t.RowCp437(5).substr(0, 16) == "3. Last on    - "; })) << t.Dump();
  const std::string after = Today();
  EXPECT_TRUE(t.RowCp437(5) == "3. Last on    - " + before || t.RowCp437(5) == "3. Last on    - " + after) << t.Dump();
  t.Send("SS");
  QuitFromMainMenu(t);
  // The new record is appended, so what lies beyond the original length is the added line. Fields
  // without a value are left out, tag included.
  ExpectAddedOn(Read("WP/0W.WP").substr(Original("WP/0W.WP").size()), "C~Q9NEW O~", " \r\n", before, after);
  EXPECT_EQ(Read("WP/0W.WP").substr(0, Original("WP/0W.WP").size()), Original("WP/0W.WP"));
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{"WP/0W.WP"});
}

TEST_F(DemoCopy, NotFoundMessageStaysWhileTypingAndQuitOnANewRecordAddsNothing) {
  e2e::PtySession t(Run());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("q1zzc\r");
  const std::string message = "Callsign - Q1ZZC is not in the current WP database";
  ASSERT_TRUE(t.WaitForRow(3, message));
  // No Enter yet: the find box is caught half typed, to see that the message on row 3 outlives the
  // first keys.
  t.Send("q1a");
  ASSERT_TRUE(t.WaitForRow(25, std::string(24, ' ') + "? q1a"));
  EXPECT_EQ(t.RowCp437(3), message);
  EXPECT_EQ(BoxText(t), "Enter Callsign to Find or Edit     <S>ervice menu    <Q>uit");
  EXPECT_EQ(t.Bells(), 1) << "the not-found tone";
  // Completes the "q1a" already typed to q1abc.
  t.Send("bc\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ABC"));

  t.Send("Q");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  t.Send("A");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
  t.Send("q9zzc\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q9ZZC"));
  // Q on the new record drops it, which the empty list of changed files below confirms.
  t.Send("Q");
  QuitFromMainMenu(t);
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{});
}

// The callsign-change questions of the find and of the add, from a callsign
// the callbook names as the former one of Q9NEW; then what each variant's last
// answer opens.
TEST_F(DemoCopy, VariantsOfTheCallsignChangeQuestions) {
  struct Case {
    const char* name;
    bool add;
    std::vector<ChangeQuestion> questions;
    // One bell for each time a question is asked: 2 for the find, 3 for the add, whose refused n
    // brings the first question up again.
    int bells;  // once the last question stands
    // From the last answer on; `before`: the day before that answer was sent.
    std::function<void(e2e::PtySession&, const std::string& before)> then;
  };
  const std::string updated = "This call has been updated to Q9NEW";
  const std::string formerly = "Q9NEW was formerly Q0OLD";
  const Case cases[] = {
      {"find", false,
       {{updated, "Try <N>ew call Q9NEW   Try <O>ld call Q0OLD     <Q>uit ?", "n"},
        {formerly, "Try <N>ew call Q9NEW     Try <O>ld call Q0OLD <Q>uit ?", "o"}},  // o: the older callsign
       2,
       [this](e2e::PtySession& t, const std::string&) {
         ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q0OLD"));
         EXPECT_TRUE(t.WaitForRow(7, "5. Name       - Nora"));
         t.Send("A");
         ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
         t.Send("Q0OLD\r");
         ASSERT_TRUE(t.WaitForRowContains(17, "This call has been updated to Q9NEW"));
         t.Send("q");  // start over on a cleared screen
         ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
         // Row 3 held the record of Q0OLD before, so a blank row shows that the screen was
         // cleared.
         EXPECT_TRUE(t.WaitForRow(3, ""));
         t.Send("Q9NEW\r");  // no newer callsign: the second question at once
         ASSERT_TRUE(t.WaitForRow(25, PromptRow("Try <N>ew call Q9NEW     Try <O>ld call Q0OLD <Q>uit ?")));
         t.Send("N");  // the typed callsign, which is not in the database
         ASSERT_TRUE(t.WaitForRow(3, "Callsign - Q9NEW is not in the current WP database"));
         // The count goes on from the 2 bells of the opening questions: 1 for Q0OLD typed again, 1
         // for Q9NEW and 1 for the miss make 5.
         EXPECT_EQ(t.Bells(), 5) << "four questions and the not-found tone";
         // The find box reads a line, so S needs Enter here, unlike the single keys of the menus.
         t.Send("S\r");
         QuitFromMainMenu(t);
         EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{});
       }},
      {"add", true,
       // n is no key of the add variant: the question is asked again
       {{updated, "<A>dd new call Q9NEW   Check/Edit/Delete <O>ld call Q0OLD     <Q>uit ?", "n"},
        {updated, "<A>dd new call Q9NEW   Check/Edit/Delete <O>ld call Q0OLD     <Q>uit ?", "a"},
        {formerly, "<A>dd new call Q9NEW     Check/Edit/Delete <O>ld call Q0OLD <Q>uit ?", "a"}},
       3,
       [this](e2e::PtySession& t, const std::string& before) {
         ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q9NEW"));
         const std::string after = Today();
         t.Send("SS");
         QuitFromMainMenu(t);
         ExpectAddedOn(Read("WP/0W.WP").substr(Original("WP/0W.WP").size()), "C~Q9NEW O~", " \r\n", before, after);
         EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{"WP/0W.WP"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The add case writes to 0W.WP, so each case starts from a fresh copy.
    ResetCopy();
    e2e::PtySession t(RunWithCallbook());
    if (c.add) {
      ASSERT_NO_FATAL_FAILURE(StartAdd(t, "q0old"));
    } else {
      ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
      t.Send("q0old\r");
    }
    // A copy, since the cases are const. The keys of the last question are taken off, so that it
    // still stands while the bells are counted and the date is read; only then is its answer sent.
    // A case needs at least one question, because back() of an empty vector is undefined.
    std::vector<ChangeQuestion> asked = c.questions;
    const std::string last = asked.back().keys;
    asked.back().keys.clear();
    ASSERT_NO_FATAL_FAILURE(AnswerQuestions(t, asked));
    EXPECT_EQ(t.Bells(), c.bells);
    const std::string before = Today();
    t.Send(last);
    c.then(t, before);
  }
}

TEST_F(DemoCopy, CallbookFillsOnlyEmptyFieldsAndListsUsKindMisses) {
  e2e::PtySession t(RunWithCallbook());
  const std::string before = Today();
  ASSERT_NO_FATAL_FAILURE(StartAdd(t, "w9q0x"));
  // W9Q0X has no newer callsign, so only the second of the two questions comes.
  ASSERT_NO_FATAL_FAILURE(AnswerQuestions(
      t, {{"W9Q0X was formerly K9Q0X", "<A>dd new call W9Q0X     Check/Edit/Delete <O>ld call K9Q0X <Q>uit ?", "A"}}));
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - W9Q0X"));
  EXPECT_TRUE(t.WaitForRow(7, "5. Name       - WANDA"));
  EXPECT_TRUE(t.WaitForRow(8, "6. Zipcode    - 62999"));
  EXPECT_TRUE(t.WaitForRow(9, "7. Location   - QUAIL CREEK IL"));
  // Sets up both sides of the rule: name and location hold text of their own, while blanks empty
  // the zipcode.
  ASSERT_NO_FATAL_FAILURE(EditLines(t, {{"5", "Enter new Name", "Wendy", 7, "5. Name       - Wendy"},
                                         {"6", "Enter new Zipcode", "   ", 8, "6. Zipcode    -"},
                                         {"7", "Enter new Location", "Home", 9, "7. Location   - Home"}}));
  t.Send("c");
  // The zipcode is the one line the second callbook lookup may change. Once it and the prompt
  // stand, the name and location can be compared without waiting.
  ASSERT_TRUE(t.WaitForRow(8, "6. Zipcode    - 62999"));
  ASSERT_TRUE(t.WaitForRowContains(25, "<A>nother <E>dit"));
  EXPECT_EQ(t.RowCp437(7), "5. Name       - Wendy");
  EXPECT_EQ(t.RowCp437(9), "7. Location   - Home");
  t.Send("SS");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));

  // A US-kind callsign that the callbook lacks, left unsaved.
  t.Send("A");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
  t.Send("w9q9z\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - W9Q9Z"));
  ASSERT_TRUE(t.WaitForRowContains(25, "<A>nother <E>dit"));
  // Taken after both new records were opened, so `before` and `after` bracket the date in 0X.WP as
  // well as the one in FIND.NOT.
  const std::string after = Today();
  EXPECT_EQ(t.RowCp437(7), "5. Name       -");
  t.Send("Q");
  QuitFromMainMenu(t);

  ExpectAddedOn(Read("WP/0X.WP").substr(Original("WP/0X.WP").size()), "C~W9Q0X O~", " N~Wendy Z~62999 L~Home \r\n",
                before, after);
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{"WP/0X.WP"});
  // The whole file is compared: W9Q0X, which the callbook knows, must not be listed, and W9Q9Z is
  // listed although its record was never saved.
  ExpectAddedOn(Read("FIND.NOT"), "C~W9Q9Z O~", "   \r\n", before, after);
}

TEST_F(DemoCopy, SamApiSelectsTheNumberTheCallbookAnswersOn) {
  const struct {
    const char* samapi;  // nullptr: unset
    bool answers;
  } cases[] = {{nullptr, true}, {"0", true}, {"200", true}, {"&H99", true}, {"256", false}};
  // &H99 is hexadecimal for 153. Where the callbook does not answer, Q0OLD opens with no question
  // asked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samapi ? c.samapi : "unset");
    std::map<std::string, std::string> env;
    // A null entry leaves the variable out altogether, which is a different case from setting it
    // to "0".
    if (c.samapi) env["SAMAPI"] = c.samapi;
    e2e::PtySession t(RunWithCallbook(env));
    ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
    t.Send("Q0OLD\r");
    if (c.answers) {
      ASSERT_TRUE(t.WaitForRowContains(17, "This call has been updated to Q9NEW"));
      // O at the first question opens the old callsign directly, so both branches meet at the same
      // record.
      t.Send("O");
    }
    ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q0OLD"));
    t.Send("Q");
    QuitFromMainMenu(t);
  }
}

TEST(FindEditInATerminal, CallbookQuestionsAndFill) {
  // Declared before the session and therefore destroyed after it.
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path(), db.WithCallbook()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("k9qqx\r");
  // K9QQX is not in the database. The first N moves on to W9QQX, the second stays with it, and
  // that record exists.
  ASSERT_NO_FATAL_FAILURE(AnswerQuestions(
      t, {{"This call has been updated to W9QQX", "Try <N>ew call W9QQX   Try <O>ld call K9QQX     <Q>uit ?", "N"},
          {"W9QQX was formerly K9QQX", "Try <N>ew call W9QQX     Try <O>ld call K9QQX <Q>uit ?", "N"}}));
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - W9QQX"));
  t.Send("C");
  ASSERT_TRUE(t.WaitForRow(9, "7. Location   - QUAIL CREEK IL"));
  ASSERT_TRUE(t.WaitForRowContains(25, "<A>nother <E>dit"));
  EXPECT_EQ(t.RowCp437(7), "5. Name       - WANDA");
  EXPECT_EQ(t.RowCp437(8), "6. Zipcode    - 62999");
  t.Send("SS");
  QuitFromMainMenu(t);
  // The fill adds N, Z and L behind the stored fields; the home BBS and the O date of the found
  // record stay as they were.
  EXPECT_EQ(db.Read("WP/0X.WP"), "C~W9QQX Q~Q9BBS.#NY.USA.NOAM O~960401 N~WANDA Z~62999 L~QUAIL CREEK IL \r\n");
  // The fixture writes no such file, so the index beside the callbook comes from the run.
  EXPECT_TRUE(fs::exists(db.path() / "CALLBOOK.TXT.idx"));
}

TEST_F(DemoCopy, CallbookRemovedWhileRunningEndsTheProgramAtTheNextLookup) {
  e2e::PtySession t(RunWithCallbook());
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("Q1ABC\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ABC"));
  // Removed only after a record is shown, so the start has already accepted the callbook and the
  // failure falls to a later lookup.
  fs::remove(dir_.path() / "CALLBOOK.TXT");
  t.Send("C");  // Q1ABC is of no kind the callbook covers: only a redraw
  t.Send("Q");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  t.Send("A");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
  t.Send("w9q0x\r");  // no questions now; the lookup of the new record finds no callbook
  ASSERT_TRUE(e2e::ExitsWith(t, 1));
  EXPECT_NE(t.TerminalText().find("*** Sampai not installed"), std::string::npos) << t.TerminalText();
  EXPECT_EQ(ChangedWpFiles(), std::vector<std::string>{});
  // A lookup that fails for want of a callbook is not recorded as a callsign the callbook lacks.
  EXPECT_FALSE(fs::exists(dir_.path() / "FIND.NOT"));
}

TEST(FindEditInATerminal, FaultyCallbookStopsTheStartWithItsLine) {
  Database db;
  db.Write("CALLBOOK.TXT", "W9QQX|Wanda|Quail Creek|IL|62999|\nQ1ABC|Alice|Reno|NV|89501|\n");
  e2e::PtySession t({e2e::KorndalePath(), db.path(), db.WithCallbook()});
  // Status 2 marks a start that was refused; a callbook lost during the run ends with 1.
  ASSERT_TRUE(e2e::ExitsWith(t, 2));
  // The message wraps at column 80; read it with the row breaks taken out.
  std::string text = t.TerminalText();
  // Where the message breaks depends on the length of the temporary path, so the expected text
  // cannot contain the breaks itself.
  std::erase(text, '\n');
  EXPECT_NE(text.find("korndale: callbook " + (db.path() / "CALLBOOK.TXT").string() +
                      ", line 2: Q1ABC is out of order: it comes after W9QQX (line 1); the entries must be sorted "
                      "by callsign"),
            std::string::npos)
      << t.TerminalText();
  EXPECT_EQ(db.Read("WP/0C.WP"), kOtto + kAlice);
}

}  // namespace
