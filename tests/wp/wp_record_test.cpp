// The record line, WP file naming, and finding, replacing, deleting and
// appending records in files of every line-end kind.
#include "wp/wp_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"

namespace {

using common::WriteMode;
using testsupport::TempDir;

// Checks how a callsign picks its WP file and how a record line is built, parsed, found and
// rewritten on disk. The file tests write literal bytes into a TempDir, call FindRecord or
// WriteRecord with a bare file name and compare the line found or the resulting file byte for
// byte. The layout tests run the same steps over CR LF, LF and CR files, with and without a final
// line end, since that last detail decides what an append must add. Format supplies the two
// settings that WpFileName works from, the file type and the directory.
common::Settings Format(const std::string& type, const std::string& dir = "") {
  common::Settings s;
  s.fileType = type;
  s.databaseDir = dir;
  return s;
}

// In format M the last character names the file and the one before it picks the digit: Q1ABC ends
// in C, and B belongs to group 1, so the file is 1C.WP. H/I, N/O and W/X lie on either side of a
// group's edge: 3/4, 5/6 and 8/9. A callsign of one character serves as both, so Q gives 6Q.WP.
// Format S puts 0 in place of the digit.
TEST(WpFileName, Table) {
  struct Case {
    const char* callsign;
    const char* type;
    const char* file;  // "" for no WP file
  } cases[] = {
      {"Q1ABC", "M", "1C.WP"},  {"Q1ABC", "S", "0C.WP"},  {"Q1AB", "M", "1B.WP"},   {"Q1ZZ", "M", "9Z.WP"},
      {"Q1A0", "M", "1" "0.WP"}, {"Q10A", "M", "0A.WP"},  {"Q1WA", "M", "8A.WP"},   {"Q1XA", "M", "9A.WP"},
      {"Q1HA", "M", "3A.WP"},   {"Q1IA", "M", "4A.WP"},   {"Q1NA", "M", "5A.WP"},   {"Q1OA", "M", "6A.WP"},
      {"Q1TA", "M", "7A.WP"},   {"Q1_A", "M", "9A.WP"},   {"Q1aB", "M", "9B.WP"},   {"Q1Ab", "M", "1B.WP"},
      {"Q", "M", "6Q.WP"},      {"5", "M", "05.WP"},      {"Q", "S", "0Q.WP"},
      {"Q1A-B", "M", ""},       {"Q1A-B", "S", ""},       {"Q1{B", "M", ""},        {"Q1A/", "M", ""},
      {"Q1A-", "S", ""},        {"Q1A.", "M", ""},        {"", "S", ""},
  };
  for (const auto& c : cases) {
    const auto name = common::WpFileName(c.callsign, Format(c.type));
    EXPECT_EQ(name.value_or(""), c.file) << c.callsign << " in format " << c.type;
  }
  // The directory is put in front as it stands, so the setting has to bring its own backslash.
  EXPECT_EQ(common::WpFileName("Q1ABC", Format("S", "WP\\")).value(), "WP\\0C.WP");
}

// The second character must be a letter, so 10.WP is no match although WpFileName gives that name
// for Q1A0. The case with byte C4 lies above ASCII, where a plain char may be negative, and must
// not pass as a letter.
TEST(IsWpFileName, DigitLetterAndWpLetterCaseAside) {
  const struct {
    const char* name;
    bool wp;
  } cases[] = {
      {"0A.WP", true}, {"9z.wp", true}, {"5Q.Wp", true}, {"10.WP", false}, {"AA.WP", false},  {"0A.WPX", false},
      {"0A.W", false}, {"0A_WP", false}, {"", false},     {"0A.TX", false}, {"0\xc4.WP", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::IsWpFileName(c.name), c.wp) << c.name;
}

// Each field is followed by a blank, the last one before CR LF too. FindRecord relies on the blank
// after the callsign.
TEST(BuildRecordLine, FieldsInOrderEmptyOnesLeftOut) {
  common::WpRecord r;
  r.callsign = "Q1ABC";
  EXPECT_EQ(common::BuildRecordLine(r), "C~Q1ABC \r\n");
  r.homeBbs = "Q9BBS.#NE.USA.NA";
  r.lastOn = "240101";
  r.name = "Joe";
  r.location = "Some Town";
  EXPECT_EQ(common::BuildRecordLine(r), "C~Q1ABC Q~Q9BBS.#NE.USA.NA O~240101 N~Joe L~Some Town \r\n");
}

TEST(ExtractFields, FromStoredLines) {
  // The text has the shape FindRecord returns: no LF, the CR kept and a blank behind it. The
  // location runs on to the CR, so Some Town keeps its inner blank, while the name stops at the
  // first one.
  const auto r = common::ExtractFields("C~Q1ABC Q~Q9BBS O~240101 E~250101 N~Joe Z~12345 L~Some Town\r ");
  EXPECT_EQ(r.callsign, "Q1ABC");
  EXPECT_EQ(r.homeBbs, "Q9BBS");
  EXPECT_EQ(r.lastOn, "240101");
  EXPECT_EQ(r.expiresOn, "250101");
  EXPECT_EQ(r.name, "Joe");
  EXPECT_EQ(r.zipCode, "12345");
  EXPECT_EQ(r.location, "Some Town");
  // A name typed with a blank reads back as its first word; a field without a
  // blank before CR loses the CR.
  const auto s = common::ExtractFields("C~Q1ABC N~Joe Smith Z~9\r ");
  EXPECT_EQ(s.name, "Joe");
  EXPECT_EQ(s.zipCode, "9");
  EXPECT_EQ(s.location, "");
}

// One record set in files of every line-end kind, with and without a final line end.
struct Layout {
  const char* name;
  const char* eol;
  bool finalEol;
};
const Layout kLayouts[] = {
    {"CR LF", "\r\n", true}, {"CR LF, no final line end", "\r\n", false},
    {"LF", "\n", true},      {"LF, no final line end", "\n", false},
    {"CR", "\r", true},      {"CR, no final line end", "\r", false},
};

std::string FileOf(const Layout& l, std::initializer_list<const char*> lines) {
  std::string text;
  size_t i = 0;
  for (const char* line : lines) {
    text += line;
    // i counts the lines already added. With three lines it is 3 after the last, no longer below
    // the size, so that line gets its end only when finalEol is set.
    if (++i < lines.size() || l.finalEol) text += l.eol;
  }
  return text;
}

TEST(FindRecord, FindsTheWholeLineInEveryLayout) {
  for (const auto& l : kLayouts) {
    TempDir dir;
    dir.Write("0C.WP", FileOf(l, {"C~Q1AAC Q~Q9BBS N~Ann ", "C~Q1ABC Q~Q9BBS.#NE N~Bob ", "C~Q1ACC N~Cy "}));
    for (const char* call : {"Q1AAC", "Q1ABC", "Q1ACC"}) {
      const auto found = common::FindRecord(call, "0C.WP");
      ASSERT_TRUE(found.found) << l.name << " " << call;
      EXPECT_EQ(found.record.callsign, call) << l.name;
      EXPECT_EQ(found.lineText.find('\n'), std::string::npos) << l.name << " " << call;
      // The search starts at 1 to skip the record's own tag. A second C~ would mean that the line
      // ran on into the next record, as it would if a lone CR were not taken as a line end.
      EXPECT_EQ(found.lineText.find("C~", 1), std::string::npos) << l.name << " " << call << ": one line only";
    }
    EXPECT_EQ(common::FindRecord("Q1ABC", "0C.WP").record.homeBbs, "Q9BBS.#NE") << l.name;
    EXPECT_EQ(common::FindRecord("Q1ACC", "0C.WP").record.name, "Cy") << l.name;
  }
}

TEST(FindRecord, KeepsTheCrOfACrLfLine) {
  TempDir dir;
  dir.Write("0C.WP", "C~Q1ABC N~Bob \r\nC~Q1ACC \r\n");
  // The LF is dropped and one blank is put behind the CR, which gives the shape that ExtractFields
  // is tested with above.
  EXPECT_EQ(common::FindRecord("Q1ABC", "0C.WP").lineText, "C~Q1ABC N~Bob \r ");
}

// Without the blank in the key, Q1ABC would also match the line of Q1ABCD. The price is that a
// callsign followed at once by CR is not found.
TEST(FindRecord, NeedsTheBlankAfterTheCallsign) {
  TempDir dir;
  dir.Write("0C.WP", "C~Q1ABC\r\nC~Q1ABCD N~X \r\n");
  EXPECT_FALSE(common::FindRecord("Q1ABC", "0C.WP").found);
}

// A lookup has a side effect here: it makes the file. A caller that must not leave an empty WP
// file behind has to check for the file first.
TEST(FindRecord, MissingFileIsCreatedEmpty) {
  TempDir dir;
  EXPECT_FALSE(common::FindRecord("Q1ABC", "0C.WP").found);
  EXPECT_TRUE(dir.Has("0C.WP"));
  EXPECT_EQ(dir.Read("0C.WP"), "");
}

TEST(WriteRecord, ReplaceDeleteAppendInEveryLayout) {
  // WriteRecord finds the stored line by the callsign alone: the delete below passes this line
  // although its Q~ field is nowhere in the file.
  const std::string newLine = "C~Q1ABC Q~Q9NEW N~Bob \r\n";
  for (const auto& l : kLayouts) {
    // A rewritten file has CR LF line ends throughout, whatever it had before.
    const std::string eol = "\r\n";
    // Append keeps the missing or present final line end of the old text but changes the ends
    // between the lines, so the expected text is built from this layout.
    const Layout crlf{l.name, "\r\n", l.finalEol};
    // Replace the middle line: the lines around it stay as they were.
    {
      TempDir dir;
      dir.Write("0C.WP", FileOf(l, {"C~Q1AAC N~Ann ", "C~Q1ABC N~Bob ", "C~Q1ACC N~Cy "}));
      common::WriteRecord(WriteMode::Save, newLine, "0C.WP");
      EXPECT_EQ(dir.Read("0C.WP"), "C~Q1AAC N~Ann " + eol + newLine + "C~Q1ACC N~Cy " + (l.finalEol ? eol : ""))
          << l.name << ": replace";
    }
    // Replace the last line.
    {
      TempDir dir;
      dir.Write("0C.WP", FileOf(l, {"C~Q1AAC N~Ann ", "C~Q1ABC N~Bob "}));
      common::WriteRecord(WriteMode::Save, newLine, "0C.WP");
      // The new line brings its own CR LF, so the file ends with one even where the layout had no
      // final line end.
      EXPECT_EQ(dir.Read("0C.WP"), "C~Q1AAC N~Ann " + eol + newLine) << l.name << ": replace last";
    }
    // Delete the middle and the last line.
    {
      TempDir dir;
      dir.Write("0C.WP", FileOf(l, {"C~Q1AAC N~Ann ", "C~Q1ABC N~Bob ", "C~Q1ACC N~Cy "}));
      common::WriteRecord(WriteMode::Delete, newLine, "0C.WP");
      EXPECT_EQ(dir.Read("0C.WP"), "C~Q1AAC N~Ann " + eol + "C~Q1ACC N~Cy " + (l.finalEol ? eol : ""))
          << l.name << ": delete";
      common::WriteRecord(WriteMode::Delete, "C~Q1ACC \r\n", "0C.WP");
      // The line before the deleted one keeps its line end, so the file ends with CR LF in the
      // layouts without a final end as well.
      EXPECT_EQ(dir.Read("0C.WP"), "C~Q1AAC N~Ann " + eol) << l.name << ": delete last";
    }
    // Append: the new record starts a line of its own.
    {
      TempDir dir;
      const std::string old = FileOf(l, {"C~Q1AAC N~Ann ", "C~Q1ACC N~Cy "});
      dir.Write("0C.WP", old);
      common::WriteRecord(WriteMode::Save, newLine, "0C.WP");
      // Without a final line end a CR LF must go in first; otherwise the new record would run on
      // in the line of Q1ACC and no longer start a line.
      EXPECT_EQ(dir.Read("0C.WP"), FileOf(crlf, {"C~Q1AAC N~Ann ", "C~Q1ACC N~Cy "}) + (l.finalEol ? "" : "\r\n") + newLine)
          << l.name << ": append";
      EXPECT_TRUE(common::FindRecord("Q1AAC", "0C.WP").found) << l.name;
      // The CR shows up for the LF layouts too, because the append has rewritten the file with CR
      // LF.
      EXPECT_EQ(common::FindRecord("Q1AAC", "0C.WP").lineText, "C~Q1AAC N~Ann \r ") << l.name;
      EXPECT_TRUE(common::FindRecord("Q1ACC", "0C.WP").found) << l.name;
      EXPECT_EQ(common::FindRecord("Q1ACC", "0C.WP").record.name, "Cy") << l.name;
    }
  }
}

// A bare LF becomes CR LF in a file that has LF ends throughout, but beside CR LF ends it is left
// alone, here inside the line of another record.
TEST(WriteRecord, StrayLfInACrLfFileStays) {
  TempDir dir;
  dir.Write("0C.WP", "C~Q1AAC N~A\nnn \r\nC~Q1ABC N~Bob \r\n");
  common::WriteRecord(WriteMode::Save, "C~Q1ABC N~New \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1AAC N~A\nnn \r\nC~Q1ABC N~New \r\n");
}

TEST(WriteRecord, TwoLinesForOneCallsignTouchOnlyTheFirst) {
  TempDir dir;
  dir.Write("0C.WP", "C~Q1ABC N~First \r\nC~Q1ABC N~Second \r\n");
  EXPECT_EQ(common::FindRecord("Q1ABC", "0C.WP").record.name, "First");
  common::WriteRecord(WriteMode::Save, "C~Q1ABC N~New \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1ABC N~New \r\nC~Q1ABC N~Second \r\n");
  // Deleting takes one line at a time, so the second line for the callsign now becomes the one a
  // lookup finds.
  common::WriteRecord(WriteMode::Delete, "C~Q1ABC \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1ABC N~Second \r\n");
}

TEST(WriteRecord, EmptyAndMissingFiles) {
  TempDir dir;
  // Deleting from a missing file makes it empty, as a lookup does, and raises no error.
  common::WriteRecord(WriteMode::Delete, "C~Q1ABC \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "");
  common::WriteRecord(WriteMode::Save, "C~Q1ABC \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1ABC \r\n");
  common::WriteRecord(WriteMode::Delete, "C~Q9ZZZ \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1ABC \r\n");
}

// The tag is found in the middle of a line too. The record goes from C~ through its line end, and
// xx gets a CR LF of its own so that Q1ACC does not join it.
TEST(WriteRecord, TextBeforeTheTagStaysALineOfItsOwn) {
  TempDir dir;
  dir.Write("0C.WP", "xxC~Q1ABC N~Bob \r\nC~Q1ACC \r\n");
  common::WriteRecord(WriteMode::Delete, "C~Q1ABC \r\n", "0C.WP");
  EXPECT_EQ(dir.Read("0C.WP"), "xx\r\nC~Q1ACC \r\n");
}

// A lone CR or a stray LF ends the record's line: a save or delete takes the
// record and that line end and leaves the next line whole.
TEST(WriteRecord, ALoneCrOrStrayLfEndsTheRecord) {
  struct Case {
    const char* name;
    std::string before;
    WriteMode mode;
    std::string after;
  } cases[] = {
      {"save, lone CR", "C~K1ABA Q~Q9BBS O~910101 \rC~K2ABA N~Two \r\n", WriteMode::Save,
       "C~K1ABA N~New \r\nC~K2ABA N~Two \r\n"},
      {"delete, lone CR", "C~K1ABA Q~Q9BBS O~910101 \rC~K2ABA N~Two \r\n", WriteMode::Delete, "C~K2ABA N~Two \r\n"},
      {"save, stray LF", "C~K1ABA Q~Q9BBS \nC~K2ABA N~Two \r\n", WriteMode::Save,
       "C~K1ABA N~New \r\nC~K2ABA N~Two \r\n"},
      {"delete, stray LF", "C~K1ABA Q~Q9BBS \nC~K2ABA N~Two \r\n", WriteMode::Delete, "C~K2ABA N~Two \r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("0A.WP", c.before);
    // One line serves both modes: Delete takes just the callsign from it, Save writes it whole, so
    // its CR LF replaces the lone CR or LF that ended the old record.
    common::WriteRecord(c.mode, "C~K1ABA N~New \r\n", "0A.WP");
    EXPECT_EQ(dir.Read("0A.WP"), c.after) << c.name;
  }
}

// The new text has to be complete before it takes the old file's place, so a failure at the write,
// the flush or the rename must leave the old bytes untouched.
TEST(WriteRecord, AFailedWriteLeavesTheOldFile) {
  const platform::files::FaultOp ops[] = {platform::files::FaultOp::Write, platform::files::FaultOp::Flush,
                                          platform::files::FaultOp::Rename};
  for (const auto op : ops) {
    TempDir dir;
    const std::string old = "C~Q1AAC N~Ann \r\nC~Q1ABC N~Bob \r\n";
    dir.Write("0C.WP", old);
    int number = 0;
    {
      // The guard lives in a block of its own, so the checks below run after the simulated fault
      // has ended. Its last argument is the error number that WriteRecord must pass on.
      platform::files::FaultGuard fault(op, 1, 61);
      number = testsupport::ErrorOf([] { common::WriteRecord(WriteMode::Save, "C~Q1ABC N~New \r\n", "0C.WP"); });
    }
    EXPECT_EQ(number, 61) << static_cast<int>(op);
    EXPECT_EQ(dir.Read("0C.WP"), old) << static_cast<int>(op);
    // One entry in the directory means that the failed save left no temporary file beside 0C.WP.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << static_cast<int>(op);
  }
}

}  // namespace
