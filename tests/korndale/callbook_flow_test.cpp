// Find, edit and add with the file callbook answering: the fill of empty
// fields, FIND.NOT, the callsign-change questions, and a callbook that goes away.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "callbook/callbook.h"
#include "callbook_fakes.h"
#include "korndale/korndale.h"
#include "korndale_run.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "wp/text.h"

namespace {

using platform::ScriptedConsole;
using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::PromptRow;
using testsupport::ScreenWalk;
using testsupport::TempDir;

// Only the W9QQQ row has a former callsign, W9QQP, and that pair raises the change questions.
// W9QQP has no row of its own, and W9ZZZ, N9NEW and VE3ZZ are absent, so looking them up is a
// miss.
const std::string kCallbook =
    "# callsign | first name | city | state | zip code | former callsign\n"
    "Q1ABC  | Anna   | Springvale | QX | 00001  |\n"
    "VE3QQ  | Pierre | Lac Vert   | ON | K0K0K0 |\n"
    "W9QQQ  | Robert | Lake Town  | WI | 53999  | W9QQP\n"
    "W9QQR  | Rita   | Lake Town  | WI | 53998  |\n";

// Expects a snapshot with the message box drawn in row 17: substr throws if that row is shorter
// than three characters.
std::string BoxText(const std::string& snapshot) { return common::Trim(DumpRow(snapshot, 17).substr(3, 73)); }

// The scripted console that removes a file just before the program's nth key read.
class RemovingConsole : public ScriptedConsole {
 public:
  RemovingConsole(std::string file, int beforeRead) : file_(std::move(file)), beforeRead_(beforeRead) {}
  int ReadKey() override {
    // Counting before comparing makes the first read number 1. The file goes before the key is
    // returned, so the program acts on that key with the file already missing.
    if (++reads_ == beforeRead_) std::remove(file_.c_str());
    return ScriptedConsole::ReadKey();
  }

 private:
  std::string file_;
  int beforeRead_;
  int reads_ = 0;
};

// Each test starts with its own small database and callbook file. A record lies in the WP file
// named for the last letter of its callsign, so W9QQR is in 0R.WP.
class WithCallbook : public ::testing::Test {
 protected:
  WithCallbook() {
    ::unsetenv("SAMAPI");
    dir.Write("KORNDALE.CFG", testsupport::Config("WP/"));
    dir.Write("CALLBOOK.TXT", kCallbook);
    dir.Write("WP/0R.WP", "C~W9QQR Q~Q1BBS.#QX.QQ O~240101 N~RITTY \r\n");
    dir.Write("WP/0Q.WP", "C~W9QQQ O~240101 N~ROBERT \r\n");
    dir.Write("WP/0P.WP", "C~W9QQP O~200101 N~BOBBY \r\n");
    dir.Write("WP/0Z.WP", "C~W9ZZZ O~240101 \r\n");
    callbookPath = (dir.path() / "CALLBOOK.TXT").string();
    ::setenv("SAMDATA", callbookPath.c_str(), 1);
  }
  ~WithCallbook() override { ::unsetenv("SAMDATA"); }

  // The guard is declared after the book, so the handler is uninstalled before the book is
  // destroyed. A book that cannot be made fails the check, but the run still goes on with a null
  // handler.
  editor::Outcome Run(ScriptedConsole& console) {
    std::string problem;
    auto book = callbook::FromEnvironment(&problem);
    EXPECT_TRUE(book) << problem;
    testsupport::InstalledHandler guard(book.get());
    return testsupport::RunKorndaleScript(console);
  }

  TempDir dir;
  std::string callbookPath;
  ScriptedConsole con;
};

// The callbook has Rita for W9QQR, yet RITTY stays; the missing zip code and location are added in
// upper case.
TEST_F(WithCallbook, CallbookKeyFillsOnlyEmptyFields) {
  con.Line("W9QQR").Keys("C").Keys("SS").Keys("Q");
  EXPECT_EQ(Run(con), editor::Outcome::Normal);
  EXPECT_EQ(dir.Read("WP/0R.WP"), "C~W9QQR Q~Q1BBS.#QX.QQ O~240101 N~RITTY Z~53998 L~LAKE TOWN WI \r\n");
  EXPECT_FALSE(dir.Has("FIND.NOT"));
  EXPECT_TRUE(con.tones.empty());  // no callsign change known for W9QQR
}

TEST_F(WithCallbook, UsKindCallsignsTheCallbookLacksGoToFindNot) {
  con.Line("W9ZZZ").Keys("C").Keys("Q");                 // a stored record
  con.Keys("A").Line("N9NEW").Keys("Q");                 // a new record: the line it would be stored as
  con.Keys("A").Line("VE3ZZ").Keys("Q").Keys("Q");       // not a US kind: looked up, never listed
  EXPECT_EQ(Run(con), editor::Outcome::Normal);
  const std::string findNot = dir.Read("FIND.NOT");
  const std::string first = "C~W9ZZZ O~240101 \r  \r\n";
  // The new record carries a date that depends on the day of the run, so YYMMDD merely holds its
  // six places and the checks below skip them. The exact size also proves that VE3ZZ added no
  // entry.
  ASSERT_EQ(findNot.size(), first.size() + std::string("C~N9NEW O~YYMMDD   \r\n").size()) << findNot;
  EXPECT_EQ(findNot.substr(0, first.size()), first);
  EXPECT_EQ(findNot.substr(first.size(), 10), "C~N9NEW O~");
  EXPECT_EQ(findNot.substr(first.size() + 16), "   \r\n");
}

TEST_F(WithCallbook, AddFillsTheNewRecordFromTheCallbook) {
  con.Line("S").Keys("A").Line("ve3qq").Keys("SS").Keys("Q");
  EXPECT_EQ(Run(con), editor::Outcome::Normal);
  const std::string stored = "C~W9QQQ O~240101 N~ROBERT \r\n";
  const std::string file = dir.Read("WP/0Q.WP");
  ASSERT_EQ(file.substr(0, stored.size()), stored);
  EXPECT_EQ(file.substr(stored.size(), 10), "C~VE3QQ O~") << file;
  EXPECT_EQ(file.substr(stored.size() + 16), " N~PIERRE Z~K0K0K0 L~LAC VERT ON \r\n") << file;
  EXPECT_FALSE(dir.Has("FIND.NOT"));
}

// In phase 1 x is not an answer, so the same question is drawn again; n is taken like N and leads
// to phase 2, which asks about W9QQQ. The two prompts differ just in their spacing, so the rows
// are compared exactly.
TEST_F(WithCallbook, FindVariantQuestions) {
  con.Line("w9qqp").Keys("x").Keys("n").Keys("N").Keys("Q").Keys("Q");
  EXPECT_EQ(Run(con), editor::Outcome::Normal);
  // After the callsign: x and n in phase 1, N in phase 2, then the edit screen.
  ScreenWalk walk(con);
  for (const char* key : {"x", "n"}) {
    const std::string phase1 = walk.Next("Try <N>ew call", 25);
    EXPECT_EQ(BoxText(phase1), "This call has been updated to W9QQQ") << key;
    EXPECT_EQ(DumpRow(phase1, 25), PromptRow("Try <N>ew call W9QQQ   Try <O>ld call W9QQP     <Q>uit ?")) << key;
  }
  const std::string phase2 = walk.Next("Try <N>ew call", 25);
  EXPECT_EQ(BoxText(phase2), "W9QQQ was formerly W9QQP");
  EXPECT_EQ(DumpRow(phase2, 25), PromptRow("Try <N>ew call W9QQQ     Try <O>ld call W9QQP <Q>uit ?"));
  EXPECT_EQ(DumpRow(walk.Next("1. Callsign", 3), 3), "1. Callsign   - W9QQQ");
  // One tone for each question drawn, the repeated one included.
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{{1000, 1}, {1000, 1}, {1000, 1}}));
}

TEST_F(WithCallbook, AddVariantQuestions) {
  dir.Write("WP/0Q.WP", "");  // W9QQQ is not in the database yet
  // N is no answer in the add variant, so it repeats phase 1. The first A then accepts W9QQQ and
  // brings phase 2, and the second opens the new record.
  con.Line("S").Keys("A").Line("W9QQP").Keys("N").Keys("A").Keys("A").Keys("SS").Keys("Q");
  EXPECT_EQ(Run(con), editor::Outcome::Normal);
  const std::string phase1 = FirstScreenWith(con, "This call has been updated to W9QQQ");
  EXPECT_EQ(DumpRow(phase1, 25),
            PromptRow("<A>dd new call W9QQQ   Check/Edit/Delete <O>ld call W9QQP     <Q>uit ?"));
  const std::string phase2 = FirstScreenWith(con, "W9QQQ was formerly W9QQP");
  EXPECT_EQ(DumpRow(phase2, 25),
            PromptRow("<A>dd new call W9QQQ     Check/Edit/Delete <O>ld call W9QQP <Q>uit ?"));
  const std::string file = dir.Read("WP/0Q.WP");
  EXPECT_EQ(file.substr(0, 10), "C~W9QQQ O~") << file;
  EXPECT_EQ(file.substr(16), " N~ROBERT Z~53999 L~LAKE TOWN WI \r\n") << file;
  EXPECT_EQ(con.tones.size(), 3u);  // phase 1 twice (N repeats it), phase 2 once
}

// Typing W9QQP starts in phase 1 because the callbook knows a newer call; typing W9QQQ goes
// straight to phase 2. The cases share one database, so a script that stored a change would affect
// the later ones.
TEST_F(WithCallbook, ChangeQuestionOutcomes) {
  struct Case {
    const char* name;
    bool add;
    const char* typed;
    const char* keys;    // answers to the questions
    const char* opened;  // the callsign on the edit screen, or the not-found one; empty: started over
  } cases[] = {
      {"find, phase 1: O opens the typed call", false, "W9QQP", "O", "W9QQP"},
      {"find, phase 2: O opens the older call", false, "W9QQP", "NO", "W9QQP"},
      {"find, phase 2 asked directly: N opens the call", false, "W9QQQ", "N", "W9QQQ"},
      {"find, phase 2: an unlisted key asks again", false, "W9QQQ", "ZN", "W9QQQ"},
      {"find, phase 1: Q starts over", false, "W9QQP", "Q", ""},
      {"find, phase 2: Q starts over", false, "W9QQQ", "Q", ""},
      {"add, phase 1: O opens the typed call", true, "W9QQP", "O", "W9QQP"},
      {"add, phase 2: O opens the typed older call", true, "W9QQP", "AO", "W9QQP"},
      {"add, phase 1: Q starts over", true, "W9QQP", "Q", ""},
  };
  for (const auto& c : cases) {
    ScriptedConsole console;
    if (c.add) console.Line("S").Keys("A");
    console.Line(c.typed).Keys(c.keys);
    const bool startedOver = std::string(c.opened).empty();
    // After Q, the find variant is back at its callsign prompt, where the line Q ends the run; the
    // add variant needs an empty line and then Q.
    if (startedOver) console.Line(c.add ? "" : "Q").Keys(c.add ? "Q" : "");
    else console.Keys("Q").Keys("Q");
    EXPECT_EQ(Run(console), editor::Outcome::Normal) << c.name;
    if (startedOver) {
      // The callsign prompt was also on screen before the question, so the walk must pass the
      // question first to reach the later prompt.
      ScreenWalk walk(console);
      walk.Next("<O>ld call", 25);  // the question Q answers
      const std::string prompt = walk.Next("Enter Callsign to", 17);
      EXPECT_EQ(DumpRow(prompt, 3), "") << c.name;  // the screen was cleared
      EXPECT_NE(BoxText(prompt).find(c.add ? "Enter Callsign to ADD" : "Enter Callsign to Find"), std::string::npos)
          << c.name;
    } else {
      EXPECT_EQ(DumpRow(LastScreenWith(console, "1. Callsign", 3), 3), std::string("1. Callsign   - ") + c.opened)
          << c.name;
    }
  }
}

// The callbook is there at start-up and vanishes just before C is read, so the check made by the
// lookup fails. The run ends as Reported and the stored record stays as it was.
TEST_F(WithCallbook, RemovedCallbookEndsTheProgramAtTheNextLookup) {
  RemovingConsole console(callbookPath, 7);  // reads 1-6 type the callsign; 7 is the edit screen's key
  console.Line("W9QQR").Keys("C");
  EXPECT_EQ(Run(console), editor::Outcome::Reported);
  EXPECT_NE(console.screen().Dump().find("*** Sampai not installed"), std::string::npos) << console.screen().Dump();
  EXPECT_EQ(console.bells, 1);
  EXPECT_EQ(dir.Read("WP/0R.WP"), "C~W9QQR Q~Q1BBS.#QX.QQ O~240101 N~RITTY \r\n");
}

TEST_F(WithCallbook, NoCallbookNoQuestions) {
  ::unsetenv("SAMDATA");
  con.Line("W9QQP").Keys("C").Keys("Q").Keys("Q");
  // Started directly because Run expects the environment to supply a callbook. With one installed,
  // W9QQP would have raised the phase 1 question and its tone.
  EXPECT_EQ(testsupport::RunKorndaleScript(con), editor::Outcome::Normal);
  EXPECT_TRUE(con.tones.empty());
  ScreenWalk walk(con);
  walk.Next("1. Callsign", 3);  // the edit screen, where C is typed
  EXPECT_EQ(DumpRow(walk.Next("1. Callsign", 3), 7), "5. Name       - BOBBY");  // C only redrew the screen
}

}  // namespace
