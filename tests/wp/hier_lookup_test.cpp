// The hierarchical-address lookup: both calling forms, the whole-word match,
// the pieces of 10000 bytes, the remembered answers and the failures.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "wp/hier_lookup.h"

namespace {

using common::LookupForm;

// The rows a lookup prints, each followed by the key or address. "Looking up" stands for a search
// of the file, "on file" for a remembered answer, so the tests can tell the two apart by the
// screen. The leading blanks belong to the expected text.
const std::string kLookingUp = "                     Looking up Hier.Address for ";
const std::string kOnFile = "                     Hier.Address  on file  for ";
const std::string kRejected = "Rejected   no hier.address on file";

// One lookup with its remembered answers, and a screen that catches its progress lines. A test
// that makes a new Lookup starts with nothing remembered; one that keeps its Lookup exercises the
// remembered answers too.
struct Lookup {
  common::HierLookup hier;
  platform::Screen screen;

  Lookup() { common::SetLookupFile(hier, "HIERLOOK.TXT"); }

  // LookupHierAddress rewrites the field in place, so this works on a copy and returns it. In the
  // merge form an empty result means the field was rejected.
  std::string Run(LookupForm form, std::string field) {
    common::LookupHierAddress(hier, Progress(), form, field);
    return field;
  }
  // The callback holds `this`, so it must not be used after the Lookup is gone.
  common::LookupProgress Progress() {
    return [this](std::string_view line) { screen.PrintLine(line); };
  }
  // The rows printed so far, trimmed, up to the first empty row.
  std::vector<std::string> Rows() const {
    // Rows count from 1 and the screen has 24. An empty row ends the list, so anything printed
    // below a blank line would not be seen.
    std::vector<std::string> rows;
    for (int r = 1; r <= 24 && !screen.RowTrimmed(r).empty(); ++r) rows.push_back(screen.RowTrimmed(r));
    return rows;
  }
};

// Lines "QFnnnn .#Rnnnn.USA.NA" for n = first ... first + count - 1.
std::string Filler(int first, int count, const std::string& end = "\r\n") {
  // A line has 21 characters before its end: 23 bytes with CR LF, 22 with a single character. The
  // tests that place data at a piece's edge count on these lengths.
  std::string out;
  char buf[64];
  for (int n = first; n < first + count; ++n) {
    std::snprintf(buf, sizeof buf, "QF%04d .#R%04d.USA.NA", n, n);
    out += buf + end;
  }
  return out;
}

// tolower is undefined for negative values other than EOF, hence the step through unsigned char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One lookup in a file of less than one piece: `field` goes in, `expected` comes out, and
// `rejected` asks for the second row on the screen.
struct OneFileCase {
  const char* name;
  std::string file;
  LookupForm form;
  std::string field;
  std::string expected;
  bool rejected;
};

// The merge form takes "Q~Q9BBS " and empties the field when no routing part is found; the editor
// form takes the bare callsign and then leaves it as it was. A line answers only if its first word
// is the whole key, so neither Q9BBSX nor a Q9BBS further along a line will do. Found answers come
// back in upper case.
TEST(HierLookup, OnePieceAnswers) {
  // In the window case the callsign and 70 blanks fill 75 of the 80 characters, so only the first
  // five of the routing part, ".#NY.", are taken.
  const OneFileCase cases[] = {
      {"merge form", "Q1AAA .#A.USA.NA\r\nQ9BBS .#NY.USA.NA\r\n", LookupForm::Fallowby, "Q~Q9BBS ",
       "Q~Q9BBS.#NY.USA.NA ", false},
      {"editor form", "Q9BBS .#NY.USA.NA\r\n", LookupForm::Korndale, "Q9BBS", "Q9BBS.#NY.USA.NA", false},
      {"extra blanks and more words", "Q9BBS   .#NY.USA.NA  OTHER WORDS\r\n", LookupForm::Fallowby, "Q~Q9BBS ",
       "Q~Q9BBS.#NY.USA.NA ", false},
      {"leading blanks", "   Q9BBS .#NY.USA.NA\r\n", LookupForm::Korndale, "Q9BBS", "Q9BBS.#NY.USA.NA", false},
      {"lower case in the file and the field", "q9bbs .#ny.usa.na\r\n", LookupForm::Fallowby, "Q~q9bbs ",
       "Q~Q9BBS.#NY.USA.NA ", false},
      {"no routing part, editor form", "Q9BBS\r\n", LookupForm::Korndale, "Q9BBS", "Q9BBS", false},
      {"no routing part, merge form", "Q9BBS\r\n", LookupForm::Fallowby, "Q~Q9BBS ", "", true},
      {"longer callsign only", "Q9BBSX .#XX.USA.NA\r\n", LookupForm::Fallowby, "Q~Q9BBS ", "", true},
      {"longer callsign first", "Q9BBSX .#XX.USA.NA\r\nQ9BBS .#NY.USA.NA\r\n", LookupForm::Korndale, "Q9BBS",
       "Q9BBS.#NY.USA.NA", false},
      {"inside another line", "Q7AAA .Q9BBS.USA.NA\r\nQ6AAA Q9BBS .#XX\r\n", LookupForm::Korndale, "Q9BBS",
       "Q9BBS", false},
      {"key not in the file, editor form", "Q1AAA .#A.USA.NA\r\n", LookupForm::Korndale, "Q9BBS", "Q9BBS", false},
      {"field that holds an address", "Q9BBS .#NY.USA.NA\r\n", LookupForm::Fallowby, "Q~Q9BBS.#OLD ",
       "Q~Q9BBS.#OLD ", false},
      {"LF line ends", "Q1AAA .#A\nQ9BBS .#NY.USA.NA\nQ2BBB .#B\n", LookupForm::Korndale, "Q9BBS",
       "Q9BBS.#NY.USA.NA", false},
      {"CR line ends", "Q1AAA .#A\rQ9BBS .#NY.USA.NA\rQ2BBB .#B\r", LookupForm::Korndale, "Q9BBS",
       "Q9BBS.#NY.USA.NA", false},
      {"last line without line end", "Q1AAA .#A\r\nQ9BBS .#NY.USA.NA", LookupForm::Korndale, "Q9BBS",
       "Q9BBS.#NY.USA.NA", false},
      {"80-character window", "Q9BBS" + std::string(70, ' ') + ".#NY.USA.NA\r\n", LookupForm::Fallowby, "Q~Q9BBS ",
       "Q~Q9BBS.#NY. ", false},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.Write("HIERLOOK.TXT", c.file);
    Lookup l;
    EXPECT_EQ(l.Run(c.form, c.field), c.expected) << c.name;
    // The screen shows the key as searched, without the "Q~" and the closing blank. A field that
    // already holds an address is searched with that address as part of the key, which the file
    // does not have, so it stays unchanged.
    const std::string key = c.form == LookupForm::Korndale ? c.field : c.field == "Q~Q9BBS.#OLD " ? "Q9BBS.#OLD" : "Q9BBS";
    std::vector<std::string> rows = {kLookingUp + key};
    if (c.rejected) rows.push_back(kRejected);
    EXPECT_EQ(l.Rows(), rows) << c.name;
  }
}

// Looks up every line in turn, so a line that is lost or cut where two pieces meet is caught
// wherever the meeting point falls. The variants change the line length or shift the lines, which
// moves those points.
TEST(HierLookup, EveryLineOfAFileOfSeveralPiecesIsFound) {
  struct Case {
    const char* name;
    std::string file;
  };
  constexpr int kLines = 1500;  // 23 bytes a line with CR LF: four pieces
  const Case cases[] = {
      {"CR LF", Filler(0, kLines)},
      {"LF only", Filler(0, kLines, "\n")},
      {"CR only", Filler(0, kLines, "\r")},
      {"begins with an empty line", "\r\n" + Filler(0, kLines)},
      {"no final line end", Filler(0, kLines - 1) + "QF1499 .#R1499.USA.NA"},
      {"lower case", Lower(Filler(0, kLines))},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.Write("HIERLOOK.TXT", c.file);
    // Above 30000 bytes a file needs a fourth piece. The shortest variants, with one-character
    // line ends, have 1500 times 22, or 33000 bytes.
    ASSERT_GT(c.file.size(), 30000u) << c.name;
    for (int n = 0; n < kLines; ++n) {
      char key[16], expected[32];
      std::snprintf(key, sizeof key, "QF%04d", n);
      std::snprintf(expected, sizeof expected, "QF%04d.#R%04d.USA.NA", n, n);
      // A new Lookup for each key makes every answer come from the file and none from the
      // remembered ones.
      Lookup l;
      ASSERT_EQ(l.Run(LookupForm::Korndale, key), expected) << c.name << " " << key;
    }
  }
}

// The filler takes 434 times 23, or 9982 bytes; "Q9BBS .#NY.U" with CR LF brings it to 9996 and
// "Q8 ." to exactly 10000. One more letter in the address puts the last byte beyond the first
// piece.
TEST(HierLookup, PieceBoundaries) {
  // 434 lines of 23 bytes, then two short lines, the last without a line end.
  struct Case {
    const char* name;
    std::string file;
    size_t size;
    std::string q9bbs;
  };
  const Case cases[] = {
      {"10000 bytes: one piece", Filler(0, 434) + "Q9BBS .#NY.U\r\nQ8 .", 10000, "Q9BBS.#NY.U"},
      {"10001 bytes: a piece and the rest", Filler(0, 434) + "Q9BBS .#NY.US\r\nQ8 .", 10001, "Q9BBS.#NY.US"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.Write("HIERLOOK.TXT", c.file);
    // Checks the sizes themselves, since a slip in the test data would move the boundary and leave
    // the test proving nothing.
    EXPECT_EQ(c.file.size(), c.size) << c.name;
    Lookup l;
    EXPECT_EQ(l.Run(LookupForm::Korndale, "QF0000"), "QF0000.#R0000.USA.NA") << c.name;
    EXPECT_EQ(l.Run(LookupForm::Korndale, "QF0433"), "QF0433.#R0433.USA.NA") << c.name;
    EXPECT_EQ(l.Run(LookupForm::Korndale, "Q9BBS"), c.q9bbs) << c.name;
    // The file's last byte belongs to the last piece.
    EXPECT_EQ(l.Run(LookupForm::Korndale, "Q8"), "Q8.") << c.name;
  }
}

// The first Q9BBS line starts at byte 9982 and runs past byte 10000, so it has to be carried whole
// into the second piece. The search must stop there: the later line for the same key would give
// .#THIRD.
TEST(HierLookup, KeyInTheSecondOfThreePiecesIsAnsweredFromIt) {
  testsupport::TempDir dir;
  // Pieces of about 10000 bytes: lines 0-433; the key and lines 434-867; the
  // key again and the rest.
  const std::string file = Filler(0, 434) + "Q9BBS .#SECOND.USA.NA\r\n" + Filler(434, 434) +
                           "Q9BBS .#THIRD.USA.NA\r\n" + Filler(868, 200);
  ASSERT_LT(file.size(), 30000u);
  dir.Write("HIERLOOK.TXT", file);
  Lookup l;
  EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q9BBS "), "Q~Q9BBS.#SECOND.USA.NA ");
}

// A piece without a line end offers no place to cut, yet the search has to move on through the
// 25000 characters and find the lines behind them. In the second file no line end ever comes, and
// the search must still finish and reject the key.
TEST(HierLookup, PiecesWithoutAnyLineEndStillEnd) {
  testsupport::TempDir dir;
  // A first line longer than a piece, then ordinary lines.
  dir.Write("HIERLOOK.TXT", std::string(25000, 'Z') + "\r\nQ9BBS .#NY.USA.NA\r\n" + Filler(0, 10));
  Lookup l;
  EXPECT_EQ(l.Run(LookupForm::Korndale, "Q9BBS"), "Q9BBS.#NY.USA.NA");
  EXPECT_EQ(l.Run(LookupForm::Korndale, "QF0009"), "QF0009.#R0009.USA.NA");
  EXPECT_EQ(l.Run(LookupForm::Korndale, "QZZZZ"), "QZZZZ");

  // The same Lookup goes on with the new file. QQ1 was not asked for before, so no remembered
  // answer can hide the search.
  dir.Write("HIERLOOK.TXT", std::string(35000, 'Q'));
  EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~QQ1 "), "");
}

TEST(HierLookup, NothingLeftAfterThePiecesIsTheEndOfTheFile) {
  // The first piece ends with the file's last line; only its LF and an end-of-file mark remain.
  struct Case {
    const char* name;
    std::string tail;
  };
  const Case cases[] = {{"end-of-file mark", "\x1A"}, {"empty last line", "\r\n"}};
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // The filler's 9982 bytes and the 18 of the last line make exactly 10000, so the tail is all
    // that is left for a second piece.
    const std::string file = Filler(0, 434) + "Q9BBS .#NY.USA.N\r\n" + c.tail;
    ASSERT_EQ(file.size(), 10000 + c.tail.size()) << c.name;
    dir.Write("HIERLOOK.TXT", file);
    Lookup l;
    EXPECT_EQ(l.Run(LookupForm::Korndale, "Q9BBS"), "Q9BBS.#NY.USA.N") << c.name;
    // An unknown key forces the search past the first piece into the tail, which must read as the
    // end of the file and not as an error.
    EXPECT_EQ(l.Run(LookupForm::Korndale, "QZZZZ"), "QZZZZ") << c.name;
    EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q7XYZ "), "") << c.name;
    const std::vector<std::string> rows = {kLookingUp + "Q9BBS", kLookingUp + "QZZZZ", kLookingUp + "Q7XYZ", kRejected};
    EXPECT_EQ(l.Rows(), rows) << c.name;
  }
}

// Even 12000 line ends, more than a piece, are no error when no line follows them; the next test
// has the same run with lines behind it.
TEST(HierLookup, AFileOfNothingButControlCharactersHasNoLines) {
  // An empty lookup file (as a new station has), one of line ends and an end-of-file mark, one of
  // more than a piece: the key is not found, so the merge rejects a bare BBS and files a full address.
  for (const std::string& file : {std::string(), std::string("\r\n\r\n\x1A"), std::string(12000, '\n')}) {
    testsupport::TempDir dir;
    dir.Write("HIERLOOK.TXT", file);
    Lookup l;
    EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q9BBS "), "") << "a file of " << file.size() << " bytes";
    EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q9BBS.#NY.USA.NA "), "Q~Q9BBS.#NY.USA.NA ") << file.size();
    EXPECT_EQ(l.Run(LookupForm::Korndale, "Q8BBS"), "Q8BBS") << file.size();
    // There is one rejection only: the field that already had a full address is searched for too,
    // but it is kept when nothing is found.
    const std::vector<std::string> rows = {kLookingUp + "Q9BBS", kRejected, kLookingUp + "Q9BBS.#NY.USA.NA",
                                           kLookingUp + "Q8BBS"};
    EXPECT_EQ(l.Rows(), rows) << file.size();
  }
}

// The key's line exists, but a piece holding no line at all lies before it. The lookup then fails
// with error 5 and does not report the key as missing, whether or not ordinary lines come first.
TEST(HierLookup, APieceOfNothingButControlCharactersInsideAFileIsError5AndLeavesTheField) {
  // Lines, then more than a piece of line ends, then more lines.
  for (const std::string& file : {Filler(0, 434) + "Q9BBS .#NY.USA.N\r\n" + std::string(12000, '\n') + "Q8BBS .#X\r\n",
                                  std::string(12000, '\n') + "Q8BBS .#X\r\n"}) {
    testsupport::TempDir dir;
    dir.Write("HIERLOOK.TXT", file);
    Lookup l;
    // Calls LookupHierAddress directly, because Run would lose its copy of the field when the
    // error is thrown.
    std::string field = "Q~Q8BBS ";
    EXPECT_EQ(testsupport::ErrorOf([&] { common::LookupHierAddress(l.hier, l.Progress(), LookupForm::Fallowby, field); }), 5)
        << "a file of " << file.size() << " bytes";
    EXPECT_EQ(field, "Q~Q8BBS ");
    // The row is printed before the file is searched, so it is there despite the error, and no
    // rejection follows it.
    EXPECT_EQ(l.Rows(), std::vector<std::string>{kLookingUp + "Q8BBS"});
  }
}

TEST(HierLookup, RememberedAnswers) {
  testsupport::TempDir dir;
  dir.Write("HIERLOOK.TXT", "Q9BBS .#NY.USA.NA\r\nQ9BB .#SHORT.USA.NA\r\nQ8NOR\r\n");
  Lookup l;
  EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q9BBS "), "Q~Q9BBS.#NY.USA.NA ");
  EXPECT_EQ(l.hier.cache.count, 1);
  // A slot holds the whole address and a closing blank.
  EXPECT_EQ(l.hier.cache.slots[0], "Q9BBS.#NY.USA.NA ");

  // A shorter callsign is not answered from the longer one's slot.
  EXPECT_EQ(l.Run(LookupForm::Korndale, "Q9BB"), "Q9BB.#SHORT.USA.NA");
  // An answer without a routing part is not remembered.
  EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~Q8NOR "), "");
  // Still two: the lookup of Q8NOR found its line but no routing part, so it took no slot.
  EXPECT_EQ(l.hier.cache.count, 2);

  // Remembered answers are used without reading the file.
  std::remove("HIERLOOK.TXT");
  EXPECT_EQ(l.Run(LookupForm::Fallowby, "Q~q9bbs "), "Q~Q9BBS.#NY.USA.NA ");
  EXPECT_EQ(l.Run(LookupForm::Korndale, "Q9BBS"), "Q9BBS.#NY.USA.NA");
  // The last two rows show the forms' difference: for a remembered answer the merge form prints
  // the key, the editor form the completed address.
  const std::vector<std::string> rows = {
      kLookingUp + "Q9BBS", kLookingUp + "Q9BB", kLookingUp + "Q8NOR", kRejected,
      kOnFile + "Q9BBS", kOnFile + "Q9BBS.#NY.USA.NA",
  };
  EXPECT_EQ(l.Rows(), rows);
}

// Keys 0 to 50 make 51 answers for 50 slots. The last one finds them full and pushes none out, so
// slot 49 still holds QF0049.
TEST(HierLookup, The51stAnswerIsNotRemembered) {
  testsupport::TempDir dir;
  dir.Write("HIERLOOK.TXT", Filler(0, 60));
  Lookup l;
  char key[16];
  for (int n = 0; n <= 50; ++n) {
    std::snprintf(key, sizeof key, "QF%04d", n);
    l.Run(LookupForm::Korndale, key);
  }
  EXPECT_EQ(l.hier.cache.count, 50);
  EXPECT_EQ(l.hier.cache.slots[49], "QF0049.#R0049.USA.NA ");
  // Drops the 51 rows printed so far, so that the final check sees just the two lookups below.
  l.screen.Clear();
  // Answered correctly, but from the file again, as the "Looking up" row shows; QF0049 comes from
  // its slot.
  EXPECT_EQ(l.Run(LookupForm::Korndale, "QF0050"), "QF0050.#R0050.USA.NA");
  EXPECT_EQ(l.Run(LookupForm::Korndale, "QF0049"), "QF0049.#R0049.USA.NA");
  const std::vector<std::string> rows = {kLookingUp + "QF0050", kOnFile + "QF0049.#R0049.USA.NA"};
  EXPECT_EQ(l.Rows(), rows);
}

TEST(HierLookup, Availability) {
  testsupport::TempDir dir;
  // Made in lower case and configured in upper case below, so both the directory and the file name
  // must be matched without regard to case.
  dir.Write("sub/hierlook.txt", "Q9BBS .#NY\r\n");
  struct Case {
    const char* name;
    const char* lookupFile;
    bool available;
  };
  const Case cases[] = {
      {"found regardless of case", "SUB/HIERLOOK.TXT", true},
      {"backslash separator", "SUB\\HIERLOOK.TXT", true},
      {"missing", "SUB/OTHER.TXT", false},
      {"not configured", "", false},
  };
  for (const auto& c : cases) {
    common::HierLookup h;
    common::SetLookupFile(h, c.lookupFile);
    EXPECT_EQ(common::HierLookupAvailable(h), c.available) << c.name;
  }
}

}  // namespace

// Complete asks the routes first, then the lookup file, and otherwise returns the field as it was
// given. Q8BBS is known to both and gets the routes' .#NEW, not the file's .#OLD. A second word
// counts as a routing part only if it starts with a dot and holds no "~", which would read as a
// tag in a record. A missing or empty file is no error.
TEST(HomeBbsCompleter, RoutesFirstThenTheLookupFileElseAsGiven) {
  const std::string lookupFile = "Q9BBS .#NY.USA.NA\r\nQ8BBS .#OLD.USA.NA\r\nQ7BBS\r\nQ6BBS .#A~B\r\nQ5BBS NOROUTE\r\n";
  struct Case {
    const char* name;
    std::string file;  // the lookup file's content; "-" for no file
    std::string homeBbs;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"known to the lookup file", lookupFile, "q9bbs", "Q9BBS.#NY.USA.NA"},
      {"the routes win over the lookup file", lookupFile, "Q8BBS", "Q8BBS.#NEW.USA.NA"},
      {"known to the routes alone", lookupFile, "Q4BBS", "Q4BBS.#R.USA.NA"},
      {"known to neither", lookupFile, "Q1BBS", "Q1BBS"},
      {"a full address stays", lookupFile, "Q9BBS.#X", "Q9BBS.#X"},
      {"an empty field stays", lookupFile, "", ""},
      {"a line without a routing part", lookupFile, "Q7BBS", "Q7BBS"},
      {"a routing part holding a tag mark", lookupFile, "Q6BBS", "Q6BBS"},
      {"a second word without a dot", lookupFile, "Q5BBS", "Q5BBS"},
      {"an empty lookup file", "", "Q9BBS", "Q9BBS"},
      {"a lookup file of line ends", "\r\n\r\n\x1A", "Q9BBS", "Q9BBS"},
      {"no lookup file", "-", "Q9BBS", "Q9BBS"},
      {"no lookup file, the routes still", "-", "Q4BBS", "Q4BBS.#R.USA.NA"},
  };
  // Stands in for the station's routes: it returns just the routing part, or nothing for an
  // unknown BBS, and the completer joins it to the callsign.
  const auto routes = [](const std::string& bbs) -> std::optional<std::string> {
    if (bbs == "Q8BBS") return ".#NEW.USA.NA";
    if (bbs == "Q4BBS") return ".#R.USA.NA";
    return std::nullopt;
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // With "-" the file is not created at all, which is a different case from a file that exists
    // and is empty.
    if (c.file != "-") dir.Write("HIERLOOK.TXT", c.file);
    // A new completer for each case, so no answer is carried over from the case before.
    common::HomeBbsCompleter completer("HIERLOOK.TXT", routes);
    EXPECT_EQ(completer.Complete(c.homeBbs), c.expected) << c.name;
    // The answer remembered for the run is the same.
    EXPECT_EQ(completer.Complete(c.homeBbs), c.expected) << c.name;
  }
}
