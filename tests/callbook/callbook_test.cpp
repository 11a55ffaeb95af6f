// The file callbook: its line format and the checks of a whole file, the
// lookups in both directions, the answer layouts, the installation check and
// the index of former callsigns kept beside the file.
#include "callbook/callbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/random_wp.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using callbook::FileCallbook;
using callbook::ParsedLine;
using testsupport::TempDir;

// The sample book mixes what a file may hold: comment and blank lines, padded and unpadded fields,
// one CR LF line end, a lower-case former callsign and a last line without a line end. The entries
// must stay sorted by callsign or every test that opens it fails. W9QQP and Q0ZZZ appear solely as
// former callsigns, and the values of W9QQR are long on purpose for the answer layout test.
const std::string kBook =
    "# callsign | first name | city | state | zip code | former callsign\n"
    "\n"
    "Q1ABC  | Anna   | Springvale | QX | 00001  |\n"
    "Q1ABD|Bert|Springvale|QX|00002|q0zzz\r\n"
    "   # a comment between entries\n"
    "VE3QQ  | Pierre | Lac Vert   | ON | K0K0K0 |\n"
    "W9QQQ  | Robert | Lake Town  | WI | 53999  | W9QQP\n"
    "W9QQR  | Maximiliana | Very Long City Name Here | WIS | 539981234 |";

// Writes the text as BOOK.TXT into the given directory, replacing an earlier one, and opens it. A
// refused file gives a null pointer and the reason in problem. A test that reopens the file must
// use the same directory, since the index is kept there too.
std::unique_ptr<FileCallbook> OpenBook(const TempDir& dir, const std::string& text, std::string& problem,
                                       uint8_t number = 0x99) {
  dir.Write("BOOK.TXT", text);
  return FileCallbook::Open((dir.path() / "BOOK.TXT").string(), number, problem);
}

// Puts a request together from its fixed head, the callsign as it is, without padding, and a run
// of zero bytes. The callsign therefore starts right behind the head, at an offset equal to the
// head's length.
std::vector<uint8_t> Request(std::initializer_list<uint8_t> head, const std::string& call, size_t tail) {
  std::vector<uint8_t> r(head);
  r.insert(r.end(), call.begin(), call.end());
  r.insert(r.end(), tail, 0);
  return r;
}
// The callsign starts at offset 6 and is followed by 500 blanks before the closing zero byte, so
// here it is a blank that ends the callsign, whereas in the two change requests below it is a zero
// byte.
std::vector<uint8_t> LookupRequest(const std::string& call) {
  auto r = Request({0x04, 0, 0, 0, 0, '?'}, call, 0);
  r.insert(r.end(), 500, ' ');
  r.push_back(0);
  return r;
}
// Function byte 17h asks for the station that formerly held the callsign, which stands at offset
// 4; 18h below asks for the former callsign of a station and has its callsign at offset 6, behind
// the two characters "10".
std::vector<uint8_t> NewCallRequest(const std::string& call) { return Request({0x17, 0, 0, 0}, call, 6); }
std::vector<uint8_t> OldCallRequest(const std::string& call) { return Request({0x18, 0, 0, 0, '1', '0'}, call, 6); }

// Cuts n bytes out of an answer, zero bytes included, so that padding and terminators can be
// compared as well. The range is not checked: offset + n must not pass the end of the answer.
std::string Text(const std::vector<uint8_t>& a, size_t offset, size_t n) {
  return std::string(a.begin() + static_cast<std::ptrdiff_t>(offset), a.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// Runs single lines through the parser without a file. The three kinds are told apart here: an
// entry, a line to skip, and a bad line that carries its reason. A line must have exactly six
// fields, so the last bar is needed even when there is no former callsign.
TEST(CallbookLine, Parsing) {
  struct Case {
    const char* name;
    const char* line;
    ParsedLine::Kind kind;
    const char* why;  // a part of the message, for Bad
  } cases[] = {
      {"entry", "Q1ABC|Anna|Springvale|QX|00001|", ParsedLine::Kind::Entry, ""},
      {"blanks and tabs around fields", " q1abc \t| Anna |Spring vale| QX |00001| q0abc ", ParsedLine::Kind::Entry, ""},
      {"comment", "  # anything | at all", ParsedLine::Kind::Skip, ""},
      {"blank line", " \t ", ParsedLine::Kind::Skip, ""},
      {"five fields", "Q1ABC|Anna|Springvale|QX|00001", ParsedLine::Kind::Bad, "found 5 fields"},
      {"seven fields", "Q1ABC|Anna|Springvale|QX|00001||", ParsedLine::Kind::Bad, "found 7 fields"},
      {"no callsign", "|Anna|Springvale|QX|00001|", ParsedLine::Kind::Bad, "no callsign"},
      {"callsign too long", "Q1ABCDE|Anna|Springvale|QX|00001|", ParsedLine::Kind::Bad, "callsign \"Q1ABCDE\""},
      {"callsign with a slash", "Q1AB/P|Anna|Springvale|QX|00001|", ParsedLine::Kind::Bad, "callsign \"Q1AB/P\""},
      {"bad former callsign", "Q1ABC|Anna|Springvale|QX|00001|Q-1", ParsedLine::Kind::Bad, "former callsign \"Q-1\""},
      {"former is itself", "Q1ABC|Anna|Springvale|QX|00001|q1abc", ParsedLine::Kind::Bad, "the callsign itself"},
      {"name of two words", "Q1ABC|Anna Lee|Springvale|QX|00001|", ParsedLine::Kind::Bad, "more than one word"},
      {"zip with a blank", "Q1ABC|Anna|Springvale|QX|000 01|", ParsedLine::Kind::Bad, "zip code"},
      {"tilde", "Q1ABC|Anna|Spring~vale|QX|00001|", ParsedLine::Kind::Bad, "~"},
      {"control byte", "Q1ABC|An\x01na|Springvale|QX|00001|", ParsedLine::Kind::Bad, "control character"},
      {"tab inside a field", "Q1ABC|Anna|Spring\tvale|QX|00001|", ParsedLine::Kind::Bad, "tab"},
  };
  // The reason is compared for bad lines alone, and as a fragment, so the wording around it may
  // change without breaking the table.
  for (const auto& c : cases) {
    const auto parsed = callbook::ParseLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.name;
    if (c.kind == ParsedLine::Kind::Bad) {
      EXPECT_NE(parsed.why.find(c.why), std::string::npos) << c.name << ": " << parsed.why;
    }
  }
  // Blanks and tabs around a field are dropped, while the blank inside "Spring vale" stays. Both
  // callsigns come out in upper case, and a CR left at the end of the line does not become part of
  // the last field.
  const auto e = callbook::ParseLine(" q1abc \t| Anna |Spring vale| QX |00001| q0abc \r").entry;
  EXPECT_EQ(e.callsign, "Q1ABC");
  EXPECT_EQ(e.name, "Anna");
  EXPECT_EQ(e.city, "Spring vale");
  EXPECT_EQ(e.state, "QX");
  EXPECT_EQ(e.zipCode, "00001");
  EXPECT_EQ(e.formerCall, "Q0ABC");
}

// Each file here has to be refused as a whole, whatever number of good entries it holds, and the
// message must name the line at fault. For the order and duplicate faults it names the earlier
// line too, because the mistake may lie in either.
TEST(CallbookFile, FaultsNameTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"out of order", "Q1ABC|A|C|S|1|\nQ1ABZ|A|C|S|1|\nQ1ABD|A|C|S|1|\n",
       "line 3: Q1ABD is out of order: it comes after Q1ABZ (line 2); the entries must be sorted by callsign"},
      {"a shorter callsign sorts first", "Q1AB|A|C|S|1|\nQ1A|A|C|S|1|\n", "line 2: Q1A is out of order"},
      {"order ignores letter case", "q1abz|A|C|S|1|\nQ1ABC|A|C|S|1|\n", "line 2: Q1ABC is out of order"},
      {"the same callsign twice", "Q1ABC|A|C|S|1|\n# note\nq1abc|B|C|S|1|\n",
       "line 3: Q1ABC is given twice (lines 1 and 3)"},
      {"a malformed line", "# head\nQ1ABC|A|C|S|1|\nQ1ABD|A|C|S\n", "line 3: found 4 fields"},
      {"a malformed last line without a line end", "Q1ABC|A|C|S|1|\nQ1ABD", "line 2: found 1 fields"},
      {"an overlong line", "Q1ABC|A|" + std::string(600, 'c') + "|S|1|\n", "line 1: the line is longer than 512"},
      {"CR line ends only", "Q1ABC|A|C|S|1|\rQ1ABD|A|C|S|1|\r", "line 1: the line holds a control character"},
      {"twice, once in a line with blanks around its fields", "Q1ABC|A|C|S|1|\nq1abc | A |C|S|1|\n",
       "line 2: Q1ABC is given twice (lines 1 and 2)"},
      {"out of order in six letters of either case", "Q1ABCZ|A|C|S|1|\nq1abcd|A|C|S|1|\n",
       "line 2: Q1ABCD is out of order: it comes after Q1ABCZ (line 1)"},
      {"a former callsign the callsign in other letters", "Q1ABC|A|C|S|1|\nQ1ABD|A|C|S|1|q1AbD\n",
       "line 2: the former callsign is the callsign itself"},
  };
  for (const auto& c : cases) {
    // A fresh directory for every case, so that an index left by one file could not be mistaken
    // for that of the next.
    TempDir dir;
    std::string problem;
    EXPECT_EQ(OpenBook(dir, c.text, problem), nullptr) << c.name;
    // The message has a fixed shape: "callbook ", the path, a comma and the line with its reason.
    // The three checks look at these parts separately because the path differs from run to run.
    EXPECT_EQ(problem.rfind("callbook ", 0), 0u) << c.name << ": " << problem;
    EXPECT_NE(problem.find("BOOK.TXT, "), std::string::npos) << c.name << ": " << problem;
    EXPECT_NE(problem.find(c.message), std::string::npos) << c.name << ": " << problem;
    // The index must not appear beside a refused file; otherwise a later start could take it as a
    // sign that the file had passed the check.
    EXPECT_FALSE(dir.Has("BOOK.TXT.idx")) << c.name;
  }
}

TEST(CallbookFile, FindsBothWays) {
  TempDir dir;
  std::string problem;
  auto book = OpenBook(dir, kBook, problem);
  ASSERT_TRUE(book) << problem;
  for (const char* call : {"Q1ABC", "q1abd", "VE3QQ", "W9QQQ", "W9QQR"})
    EXPECT_TRUE(book->Find(call)) << call;
  // Near misses for the search: a prefix of an entry, an entry with one letter more, values before
  // the first and behind the last entry, a former callsign, an empty string, a blank inside, and
  // the sign that starts a comment line. None may match, which shows that the whole callsign is
  // compared.
  for (const char* call : {"Q1AB", "Q1ABCD", "A", "ZZZZZZ", "VE3QR", "W9QQP", "", "Q1AB C", "#"})
    EXPECT_FALSE(book->Find(call)) << call;
  EXPECT_EQ(book->Find("W9QQQ")->name, "Robert");
  EXPECT_EQ(book->Find("W9QQQ")->formerCall, "W9QQP");
  // The two directions are separate: W9QQP leads to W9QQQ by way of the former callsigns, but is
  // no entry itself, and W9QQQ in turn is nobody's former callsign. Letter case is ignored, as in
  // Find.
  EXPECT_EQ(book->FindByFormer("w9qqp")->callsign, "W9QQQ");
  EXPECT_EQ(book->FindByFormer("Q0ZZZ")->callsign, "Q1ABD");
  EXPECT_FALSE(book->FindByFormer("W9QQQ"));
  // A prefix of the former callsign Q0ZZZ must not match either.
  EXPECT_FALSE(book->FindByFormer("Q0ZZ"));
}

// Two stations may name the same former callsign and the file is still accepted, unlike a callsign
// given twice. The lookup then has to settle on one of them, here the one further down in the
// file.
TEST(CallbookFile, AFormerCallsignGivenTwiceBelongsToTheLaterEntry) {
  TempDir dir;
  std::string problem;
  const std::string text = "Q1ABC|A|C|S|1|Q0AAA\nQ1ABD|A|C|S|1|Q0AAB\nQ1ABE|A|C|S|1|q0aaa\nQ1ABF|A|C|S|1|Q0AA\n";
  ASSERT_TRUE(OpenBook(dir, text, problem)) << problem;
  // Built now, and read from the index beside the file at the next start.
  for (int start = 0; start < 2; ++start) {
    auto book = FileCallbook::Open((dir.path() / "BOOK.TXT").string(), 0x99, problem);
    ASSERT_TRUE(book) << problem;
    // Four lines name a former callsign but the count is three: Q0AAA and q0aaa are the same
    // callsign and take one place, next to Q0AAB and Q0AA.
    EXPECT_EQ(book->formerCount(), 3u);
    EXPECT_EQ(book->FindByFormer("Q0AAA")->callsign, "Q1ABE") << start;
    EXPECT_EQ(book->FindByFormer("Q0AAB")->callsign, "Q1ABD") << start;
    EXPECT_EQ(book->FindByFormer("Q0AA")->callsign, "Q1ABF") << start;
    EXPECT_EQ(book->Find("Q1ABC")->formerCall, "Q0AAA");  // its own line still says so
  }
}

TEST(CallbookFile, EveryEntryOfALargerFileIsFoundAndNothingElse) {
  // Entries of varied length with comments among them, so that the search
  // meets lines of every length at every probe; the odd numbers are missing.
  std::string text = "# generated\n";
  // The zero padding makes the order of the callsigns equal to the order of the numbers: without
  // it Q10 would sort before Q2 and the file would be refused. The largest number asked for is
  // 5999, so the text is "Q05999", six characters plus the terminator in a buffer of eight.
  auto call = [](int n) {
    char c[8];
    std::snprintf(c, sizeof c, "Q%05d", n);
    return std::string(c);
  };
  const int count = 3000;
  for (int i = 0; i < count; ++i) {
    // City lengths run from 0 to 36 and repeat out of step with the former callsigns, which every
    // third entry has. Entry 6 for example is "Q00012|N6|cccccc|ST|6|Z6".
    text += call(2 * i) + "|N" + std::to_string(i) + "|" + std::string(static_cast<size_t>(i % 37), 'c') + "|ST|" +
            std::to_string(i) + "|" + (i % 3 == 0 ? "Z" + std::to_string(i) : "") + "\n";
    // The longest of these comments has fewer than 300 dashes, well below the 512 at which a line
    // is refused as too long.
    if (i % 97 == 0) text += "# " + std::string(static_cast<size_t>(i % 300), '-') + "\n";
  }
  TempDir dir;
  std::string problem;
  auto book = OpenBook(dir, text, problem);
  ASSERT_TRUE(book) << problem;
  for (int i = 0; i < count; ++i) {
    const auto e = book->Find(call(2 * i));
    ASSERT_TRUE(e) << call(2 * i);
    EXPECT_EQ(e->name, "N" + std::to_string(i));
    // An odd number lies right between two neighbouring entries, so the search has to narrow down
    // to the exact gap before it can answer that there is nothing.
    EXPECT_FALSE(book->Find(call(2 * i + 1))) << call(2 * i + 1);
    const auto newer = book->FindByFormer("Z" + std::to_string(i));
    // Asks for the former callsign of every number, also of the two in three that have none: Z6
    // must give Q00012, Z7 must give nothing.
    EXPECT_EQ(newer ? newer->callsign : "", i % 3 == 0 ? call(2 * i) : "") << i;
  }
  EXPECT_FALSE(book->Find("Q0000"));  // shorter than every entry, sorts before them all
}

// The check of a whole file takes most lines by a shortcut; whatever a line
// holds, and wherever it stands in the file's buffer, the file check must
// decide as the line parser does: refuse what it refuses, with its reason,
// and index the former callsign of every entry it takes.
TEST(CallbookFile, TheFileCheckJudgesEveryLineAsTheLineParser) {
  // "Q\x81" and "AB" are written as two literals because a hex escape takes all the hex digits
  // that follow it, and A and B are such digits. Joined, they would be read as part of the escape.
  const std::vector<std::string> calls = {"Q1ABC", "q1abc", "W9", "Q1ABCDE", "Q1-AB", "", " Q1AB", "Q1AB ", "Q\x81" "AB"};
  const std::vector<std::string> names = {"Anna", "", "An na", " Anna", "Anna\t", "An\x7F"};
  const std::vector<std::string> cities = {"Lake Town", "", "Lake~Town", "\xE9" "vry", " Town "};
  const std::vector<std::string> zips = {"00001", "000 01", "", "1\x01"};
  const std::vector<std::string> formers = {"", "Q0ZZZ", "q1abc", "Q1ABC", "Q0~Z", "Q0 Z", "Q0ZZZZZ", " Q0ZZ "};
  // The seed is fixed, so a failing line comes up again in the next run.
  testsupport::Rng rng(27);
  for (int i = 0; i < 3000; ++i) {
    // Combines good and bad values field by field. Several faults can meet in one line, and then
    // the file check must report the same one as the parser, not just any of them.
    std::string line = rng.Pick(calls) + "|" + rng.Pick(names) + "|" + rng.Pick(cities) + "|ST|" + rng.Pick(zips);
    // Now and then the sixth field is left out or a further bar is added, which gives lines of
    // five and seven fields; a "#" in front turns whatever was built into a comment.
    if (!rng.Chance(5)) line += "|" + rng.Pick(formers);
    if (rng.Chance(5)) line += "|";
    if (rng.Chance(3)) line = "#" + line;
    // A comment of any length in front, so that the line starts anywhere in a word of the marks.
    const std::string text = "#" + std::string(rng.Below(130), '-') + "\n" + line + (rng.Chance(30) ? "\r\n" : "\n");
    // The parser's verdict on the bare line, without its line end, is the reference. Whatever it
    // returns is what the file check is then held to.
    const ParsedLine parsed = callbook::ParseLine(line);
    TempDir dir;
    std::string problem;
    const auto book = OpenBook(dir, text, problem);
    if (parsed.kind == ParsedLine::Kind::Bad) {
      EXPECT_FALSE(book) << line;
      EXPECT_NE(problem.find("line 2: " + parsed.why), std::string::npos) << line << ": " << problem;
      continue;
    }
    // A line to be skipped has to open as well, so a file of comments without a single entry
    // counts as a valid callbook.
    ASSERT_TRUE(book) << line << ": " << problem;
    if (parsed.kind == ParsedLine::Kind::Entry && !parsed.entry.formerCall.empty()) {
      const auto newer = book->FindByFormer(parsed.entry.formerCall);
      EXPECT_TRUE(newer && newer->callsign == parsed.entry.callsign) << line;
    }
  }
}

// Entries of every length, starting at every byte of the check's words of
// marks, their callsigns and former callsigns of 1 to 6 letters and digits in
// either case up to the line's end: each is found by both, in upper case.
TEST(CallbookFile, EntriesOfEveryLengthAndPlaceAreIndexed) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Gives the number in base 36, and an empty text for 0. There are no leading zeros, so different
  // numbers give different texts.
  const auto base36 = [](size_t n) {
    std::string text;
    for (; n != 0; n /= 36) text.insert(text.begin(), kDigits[n % 36]);
    return text;
  };
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  testsupport::Rng rng(64);
  // Callsigns from "Q" to six characters, sorted as the check sorts them.
  std::vector<std::string> calls;
  for (size_t i = 0; calls.size() < 2000; ++i) {
    // 60466176 is 36 to the fifth power, which keeps the base 36 part within five digits and the
    // callsign within six characters. For i = 1 the text is "q63z", cut to two characters: "q6".
    // For i = 0 it is the bare "q".
    const std::string call = ("q" + base36(i * 7919 % 60466176)).substr(0, 1 + i % 6);
    calls.push_back(call);
  }
  // The cutting yields many repeated callsigns, "q" alone at every sixth step, and a callsign
  // given twice would be refused. Sorting in lower case gives the same order as in upper case,
  // since digits come before letters in both.
  std::sort(calls.begin(), calls.end());
  calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
  std::string text;
  std::vector<std::pair<std::string, std::string>> formers;  // former, callsign
  for (size_t i = 0; i < calls.size(); ++i) {
    std::string call = calls[i];
    std::string former = "k" + base36(i);
    // Widens the former callsign with zeros behind the "k", up to six characters at most. The
    // number behind the zeros still differs from entry to entry, so no former callsign is claimed
    // twice, and the "k" keeps it apart from the callsigns, which start with "q".
    former.insert(1, rng.Below(7 - former.size()), '0');
    for (std::string* name : {&call, &former})
      for (char& c : *name)
        if (rng.Chance(50)) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool hasFormer = !rng.Chance(20);
    // Name, city and line end vary in length independently of each other, which moves the start of
    // the following entries to ever different places in the file.
    text += call + "|N" + std::to_string(i % 97) + "|" + std::string(rng.Below(60), 'c') + "|ST|" +
            std::to_string(10000 + i) + "|" + (hasFormer ? former : "") + (rng.Chance(20) ? "\r\n" : "\n");
    // Kept in upper case, the form in which the book must give the callsign back whatever the
    // letter case in the file.
    if (hasFormer) formers.emplace_back(upper(former), upper(call));
  }
  TempDir dir;
  std::string problem;
  const auto book = OpenBook(dir, text, problem);
  ASSERT_TRUE(book) << problem;
  for (const auto& call : calls) {
    const auto entry = book->Find(upper(call));
    EXPECT_TRUE(entry && entry->callsign == upper(call)) << call;
  }
  for (const auto& [former, call] : formers) {
    const auto newer = book->FindByFormer(former);
    EXPECT_EQ(newer ? newer->callsign : "", call) << former;
  }
}

// Opens the sample book under number C8h instead of 99h, so that an answer to the usual number
// would show up as an error. The constructor cannot use a fatal assertion, which is why the tests
// begin by checking book themselves.
class Answering : public ::testing::Test {
 protected:
  Answering() { book = OpenBook(dir, kBook, problem, 0xC8); }
  // The high byte of ax is the number the callbook listens on, the low byte the function: 00h is
  // the installation check, 01h passes a request and fills the answer.
  uint16_t Call(uint16_t ax, const std::vector<uint8_t>& request, std::vector<uint8_t>& answer) {
    return book->Interrupt2F(ax, request, answer);
  }
  // Declared before book, so that the book is destroyed first and the directory that holds its
  // file afterwards.
  TempDir dir;
  std::string problem;
  std::unique_ptr<FileCallbook> book;
};

// Being installed shows in the low byte, which turns from 00h to 01h. A call for another number,
// or with a function that is not known, must return ax as it came.
TEST_F(Answering, InstallationCheckOnItsOwnNumberOnly) {
  ASSERT_TRUE(book) << problem;
  std::vector<uint8_t> none;
  EXPECT_EQ(Call(0xC800, none, none), 0xC801);
  EXPECT_EQ(Call(0x9900, none, none), 0x9900);
  EXPECT_EQ(Call(0xC802, none, none), 0xC802);
}

TEST_F(Answering, LookupAnswerLayout) {
  ASSERT_TRUE(book) << problem;
  // Filled with blanks, not zeros, so that bytes the callbook wrote as terminators can be told
  // from those it left alone.
  std::vector<uint8_t> answer(600, ' ');
  EXPECT_EQ(Call(0xC801, LookupRequest("W9QQQ"), answer), 0xC801);
  // The callsign is padded with a blank to six characters and has no terminator, while name, city,
  // state and zip code are filled up with zero bytes.
  EXPECT_EQ(Text(answer, 40, 6), "W9QQQ ");
  EXPECT_EQ(Text(answer, 70, 12), std::string("Robert") + std::string(6, '\0'));
  EXPECT_EQ(Text(answer, 120, 21), std::string("Lake Town") + std::string(12, '\0'));
  EXPECT_EQ(Text(answer, 141, 3), std::string("WI") + '\0');
  EXPECT_EQ(Text(answer, 144, 7), std::string("53999") + std::string(2, '\0'));
  EXPECT_EQ(Text(answer, 0, 40), std::string(40, ' '));
  // The zip code ends at offset 150. What lies behind it, and the first 40 bytes, belong to the
  // caller and must come back unchanged.
  EXPECT_EQ(Text(answer, 151, 449), std::string(449, ' '));

  // Values too long for their fields are cut, keeping the terminator.
  std::vector<uint8_t> cut(600, ' ');
  Call(0xC801, LookupRequest("W9QQR"), cut);
  EXPECT_EQ(Text(cut, 70, 12), std::string("Maximiliana") + '\0');
  // The field has 21 bytes, so 20 characters remain of the 24 in the city, the last of them a
  // blank. The name with its 11 letters just fits into 12 bytes.
  EXPECT_EQ(Text(cut, 120, 21), std::string("Very Long City Name ") + '\0');
  EXPECT_EQ(Text(cut, 141, 3), std::string("WI") + '\0');
  EXPECT_EQ(Text(cut, 144, 7), std::string("539981") + '\0');

  std::vector<uint8_t> unknown(600, ' ');
  Call(0xC801, LookupRequest("W9ZZZ"), unknown);
  EXPECT_EQ(unknown, std::vector<uint8_t>(600, ' '));
}

TEST_F(Answering, ChangeAnswerLayouts) {
  ASSERT_TRUE(book) << problem;
  std::vector<uint8_t> answer(100, ' ');
  Call(0xC801, NewCallRequest("W9QQP"), answer);
  // Byte 0 held a blank before the call, so the zero is a result that was written. The callsign
  // found goes to offset 4 here and to offset 8 in the answer for the former callsign.
  EXPECT_EQ(answer[0], 0);
  EXPECT_EQ(Text(answer, 4, 6), "W9QQQ ");

  answer.assign(100, ' ');
  Call(0xC801, OldCallRequest("W9QQQ"), answer);
  EXPECT_EQ(answer[0], 0);
  EXPECT_EQ(Text(answer, 8, 6), "W9QQP ");

  // The one-character field of five bytes: the callsign ends at its first 00h.
  TempDir other;
  std::string why;
  auto single = OpenBook(other, "Q|Q|C|S|1|Q9\nQ8|A|C|S|1|X\n", why);
  ASSERT_TRUE(single) << why;
  answer.assign(100, ' ');
  single->Interrupt2F(0x9901, Request({0x18, 0, 0, 0, '1', '0'}, "Q", 5), answer);
  EXPECT_EQ(Text(answer, 8, 6), "Q9    ");
  answer.assign(100, ' ');
  single->Interrupt2F(0x9901, Request({0x17, 0, 0, 0}, "X", 5), answer);
  EXPECT_EQ(Text(answer, 4, 6), "Q8    ");

  // Three ways to find nothing: a callsign that is nobody's former one, a station without a former
  // callsign, and a station not in the book. Byte 0 must then differ from 0 and the rest of the
  // answer stay untouched.
  for (const auto& request : {NewCallRequest("W9QQQ"), OldCallRequest("Q1ABC"), OldCallRequest("W9ZZZ")}) {
    answer.assign(100, ' ');
    Call(0xC801, request, answer);
    EXPECT_NE(answer[0], 0);
    EXPECT_EQ(Text(answer, 1, 99), std::string(99, ' '));
  }
}

TEST_F(Answering, RemovedFileStopsEveryAnswer) {
  ASSERT_TRUE(book) << problem;
  std::filesystem::remove(dir.path() / "BOOK.TXT");
  std::vector<uint8_t> none;
  // The removal is noticed at the next call and not before, so there is no problem to report yet
  // at this point.
  EXPECT_EQ(book->problem(), "");
  EXPECT_EQ(Call(0xC800, none, none), 0xC800);
  EXPECT_EQ(book->problem(), "callbook " + (dir.path() / "BOOK.TXT").string() + ": the file has been removed");
  std::vector<uint8_t> answer(600, ' ');
  Call(0xC801, LookupRequest("W9QQQ"), answer);
  EXPECT_EQ(answer, std::vector<uint8_t>(600, ' '));
  dir.Write("BOOK.TXT", kBook);  // back again: answers again
  EXPECT_EQ(Call(0xC800, none, none), 0xC801);
  EXPECT_EQ(book->problem(), "");

}

// The same book object follows the file through a bad and then a good version. While the file is
// faulty it does not answer from the earlier contents either.
TEST_F(Answering, ChangedFileIsCheckedAgain) {
  ASSERT_TRUE(book) << problem;
  std::vector<uint8_t> none;
  dir.Write("BOOK.TXT", "Q1ABC|A|C|S|1|\nK1ABC|A|C|S|1|\n");
  EXPECT_EQ(Call(0xC800, none, none), 0xC800);
  EXPECT_NE(book->problem().find("line 2: K1ABC is out of order"), std::string::npos) << book->problem();
  dir.Write("BOOK.TXT", "K1ABC|Kay|C|S|1|\nQ1ABC|A|C|S|1|\n");
  EXPECT_EQ(Call(0xC800, none, none), 0xC801);
  EXPECT_EQ(book->problem(), "");
  EXPECT_EQ(book->Find("K1ABC")->name, "Kay");
  // The entries of the first version are gone: nothing of them may survive the new check.
  EXPECT_FALSE(book->Find("W9QQQ"));
}

TEST(CallbookIndex, BuiltOnceAndRebuiltWhenTheFileChanges) {
  TempDir dir;
  std::string problem;
  ASSERT_TRUE(OpenBook(dir, kBook, problem)) << problem;
  ASSERT_TRUE(dir.Has("BOOK.TXT.idx"));
  // The time of the index file stands for its identity: if a later start wrote the index again,
  // the time would move.
  const auto built = std::filesystem::last_write_time(dir.path() / "BOOK.TXT.idx");

  // A second start uses the index as it is.
  auto again = FileCallbook::Open((dir.path() / "BOOK.TXT").string(), 0x99, problem);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "BOOK.TXT.idx"), built);
  EXPECT_EQ(again->FindByFormer("W9QQP")->callsign, "W9QQQ");

  // A changed file gets a new index; a spoilt index is built again.
  dir.Write("BOOK.TXT", "A1A|A|C|S|1|W9QQP\n");
  auto changed = FileCallbook::Open((dir.path() / "BOOK.TXT").string(), 0x99, problem);
  ASSERT_TRUE(changed) << problem;
  EXPECT_EQ(changed->FindByFormer("W9QQP")->callsign, "A1A");
  // Replaces the index with a few characters of text, which cannot hold the former callsigns. The
  // lookup below still has to work, so the index must be judged by its contents and not by its
  // mere presence.
  dir.Write("BOOK.TXT.idx", "KCBIDX1");
  auto spoilt = FileCallbook::Open((dir.path() / "BOOK.TXT").string(), 0x99, problem);
  ASSERT_TRUE(spoilt) << problem;
  EXPECT_EQ(spoilt->FindByFormer("W9QQP")->callsign, "A1A");
}

// Run as a user that may not write the directory (root may write any), the
// callbook answers from an index in memory and writes nothing beside the file.
TEST(CallbookIndex, ReadOnlyDirectoryKeepsTheIndexInMemory) {
  if (!testsupport::CanRunAsNonRoot()) GTEST_SKIP() << testsupport::kNoOtherUser;
  namespace fs = std::filesystem;
  TempDir dir;
  dir.Write("ro/BOOK.TXT", kBook);
  // The directory above must be open to the other user too, or the path to ro/BOOK.TXT could not
  // be followed.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "ro/BOOK.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Read and execute for everybody, write for nobody. Execute is what lets a user reach files
  // inside a directory, so without it the book itself could not be opened.
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path() / "ro", readOnly);
  // The result of the check comes back as a plain status number, so the possible outcomes are
  // numbered and compared outside the lambda.
  enum : int { kAnswered = 0, kNotOpened = 1, kWrongAnswer = 2 };
  const int status = testsupport::ExitStatusAsNonRoot([&] {
    std::string problem;
    auto book = FileCallbook::Open((dir.path() / "ro/BOOK.TXT").string(), 0x99, problem);
    if (!book) return static_cast<int>(kNotOpened);
    const auto found = book->FindByFormer("W9QQP");
    return static_cast<int>(found && found->callsign == "W9QQQ" ? kAnswered : kWrongAnswer);
  });
  // Gives the owner the write permission back, without which the files inside could not be deleted
  // later.
  fs::permissions(dir.path() / "ro", fs::perms::owner_all);
  EXPECT_EQ(status, kAnswered);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "ro")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"BOOK.TXT"}) << "neither an index nor a temporary file is written";
}

TEST(CallbookEnvironment, SamDataAndSamApi) {
  TempDir dir;
  dir.Write("BOOK.TXT", kBook);
  const std::string path = (dir.path() / "BOOK.TXT").string();
  // A text left over from before, to show that the call clears it when there is nothing to report.
  std::string problem = "stale";
  ::unsetenv("SAMAPI");
  ::unsetenv("SAMDATA");
  EXPECT_EQ(callbook::FromEnvironment(&problem), nullptr);
  EXPECT_EQ(problem, "");

  ::setenv("SAMDATA", (dir.path() / "MISSING.TXT").c_str(), 1);
  EXPECT_EQ(callbook::FromEnvironment(&problem), nullptr);
  EXPECT_EQ(problem, "");  // an unreadable file: nothing answers, nothing to report

  // SAMAPI gives the number in decimal: 200 is C8h, so the check returns C801h. With the variable
  // unset, "0" or "-4" the callbook answers on 99h, but with "256", which does not fit into one
  // byte, on no number.
  struct Case {
    const char* samApi;
    uint16_t installedAx;  // 0: nothing answers on any number
  } cases[] = {{nullptr, 0x9901}, {"0", 0x9901}, {"200", 0xC801}, {"&H99", 0x9901}, {"-4", 0x9901}, {"256", 0}};
  ::setenv("SAMDATA", path.c_str(), 1);
  for (const auto& c : cases) {
    if (c.samApi) ::setenv("SAMAPI", c.samApi, 1);
    else ::unsetenv("SAMAPI");
    auto book = callbook::FromEnvironment(&problem);
    std::vector<uint8_t> none;
    if (c.installedAx == 0) {
      EXPECT_EQ(book, nullptr) << c.samApi;
      continue;
    }
    ASSERT_TRUE(book) << problem;
    // Masking off the low byte turns the expected result into the question: C801h becomes C800h,
    // the installation check for that number.
    EXPECT_EQ(book->Interrupt2F(c.installedAx & 0xFF00, none, none), c.installedAx) << (c.samApi ? c.samApi : "unset");
  }

  ::unsetenv("SAMAPI");
  // In contrast to a missing file, one that is there but malformed is reported, with its line.
  dir.Write("BOOK.TXT", "W9QQQ|Robert|Lake Town|WI|53999\n");
  EXPECT_EQ(callbook::FromEnvironment(&problem), nullptr);
  EXPECT_NE(problem.find("line 1: found 5 fields"), std::string::npos) << problem;
  ::unsetenv("SAMDATA");
}

}  // namespace
