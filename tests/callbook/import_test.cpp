// The import of licence files into a callbook: the FCC join of EN, HD and AM,
// ISED's list, the rules for callsigns given twice and for fields made to
// fit, the reading of archives and unpacked files, and the written file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "callbook/callbook.h"
#include "korndale-callbook/licence_import.h"
#include "korndale-callbook/licence_input.h"
#include "support/temp_dir.h"

namespace {

using callbook_tool::CallbookBuilder;
using callbook_tool::ImportCounts;
using callbook_tool::LineReader;
using testsupport::TempDir;

// Serves a text from memory as if it were a file. Read hands out at most what is left and returns
// 0 at the end; at_ never passes the end of the text, so the subtraction cannot wrap around.
class TextStream : public callbook_tool::ByteStream {
 public:
  explicit TextStream(std::string text) : text_(std::move(text)) {}
  size_t Read(char* data, size_t size) override {
    const size_t n = std::min(size, text_.size() - at_);
    std::memcpy(data, text_.data() + at_, n);
    at_ += n;
    return n;
  }
  // The length of the whole text, not of the part still to be read.
  uint64_t Length() const override { return text_.size(); }

 private:
  std::string text_;
  size_t at_ = 0;
};

// Builds one record with the given number of fields, all empty except those named. Field numbers
// start at 1 and must not exceed count. Record(5, {{1, "HD"}, {2, "1"}, {5, "K0Q0X"}}) gives
// "HD|1|||K0Q0X" and a CR LF.
std::string Record(size_t count, std::initializer_list<std::pair<size_t, std::string>> values) {
  std::vector<std::string> fields(count);
  for (const auto& [number, value] : values) fields[number - 1] = value;
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? "|" : "") + fields[i];
  return line + "\r\n";
}
// ULS records with the fields the import reads (numbered from 1) and a few others.
std::string En(int id, const std::string& call, const std::string& first, const std::string& city,
               const std::string& state, const std::string& zip, const std::string& street = "1 QUAY RD") {
  // Field 2, the licence number, is what ties the record to its HD and AM records. The "L" in
  // field 6 marks the licensee's own row, which is the one the import takes name and address from.
  return Record(30, {{1, "EN"}, {2, std::to_string(id)}, {5, call}, {6, "L"}, {8, first + " QUIMBY"}, {9, first},
                     {11, "QUIMBY"}, {16, street}, {17, city}, {18, state}, {19, zip}, {24, "I"}});
}
// Field 6 holds the licence status; of the values used here, "A" is the one that keeps a station
// in the callbook.
std::string Hd(int id, const std::string& status) {
  return Record(59, {{1, "HD"}, {2, std::to_string(id)}, {6, status}, {7, "HA"}, {9, "01/02/2030"}});
}
// Field 16 holds the previous callsign, which becomes the last field of the callbook line if it is
// usable.
std::string Am(int id, const std::string& previous) {
  return Record(18, {{1, "AM"}, {2, std::to_string(id)}, {6, "E"}, {16, previous}});
}
// The twelve column names that an ISED list has to start with. Their number is also the measure
// for the lines that follow, as the refusal "3 fields where its first line names 12" shows.
const std::string kIsedHead =
    "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;club_name;club_city;club_prov_cd;"
    "club_postal_code\r\n";

struct Imported {
  std::string lines;  // the callbook lines, without the comment lines
  ImportCounts counts;
};

// Feeds the texts straight to the record readers, without archives or files, and returns the
// finished lines together with the counts. ImportError is passed on to the caller, which the
// refusal tests rely on.
Imported Import(const std::string& en, const std::string& hd, const std::string& am, const std::string& ised) {
  CallbookBuilder builder;
  auto read = [](const std::string& text, auto reader) {
    TextStream stream(text);
    LineReader lines(stream);
    reader(lines);
  };
  // Without EN text the other two are not read either, so a case about ISED alone is not refused
  // for its empty HD text.
  if (!en.empty()) {
    // Statuses and former callsigns are read first, so both are known for a licence by the time
    // its EN record arrives.
    read(hd, [&](LineReader& l) { builder.ReadFccHeaders(l); });
    read(am, [&](LineReader& l) { builder.ReadFccAmateurs(l); });
    read(en, [&](LineReader& l) { builder.ReadFccEntities(l); });
  }
  // The name is passed along because the error messages quote it; the messages for the FCC files
  // name EN.dat, HD.dat and AM.dat without being told.
  if (!ised.empty()) read(ised, [&](LineReader& l) { builder.ReadIsed(l, "amateur_delim.txt"); });
  Imported out;
  const auto stations = builder.Finish(out.counts);
  // Line gives each entry with its line end, so the joined text can be compared with a piece of a
  // callbook file.
  for (size_t i = 0; i < stations.size(); ++i) out.lines += stations.Line(i);
  return out;
}

// An EN row of another party of licence `id` (a contact licensee "CL", "CE" ...).
std::string EnParty(int id, const std::string& call, const std::string& type, const std::string& first,
                    const std::string& city, const std::string& state, const std::string& zip) {
  // The row has the full 30 fields and a valid callsign, so if it is left out, the party type in
  // field 6 is the reason.
  return Record(30, {{1, "EN"}, {2, std::to_string(id)}, {5, call}, {6, type}, {9, first}, {17, city}, {18, state},
                     {19, zip}});
}

// Each case joins small EN, HD, AM and ISED texts and compares the complete lines and all eight
// counts. The lines come out sorted by callsign whatever the order of the records, as the callbook
// check demands.
TEST(CallbookImport, RecordsToEntries) {
  // The former callsign K2Q4C shows how a tie is settled: three licences claim it, AM lists
  // licence 3 first, and still W4Q6E of licence 3 keeps it, because its EN record comes last. The
  // other two lose it, which makes two reassigned. A former callsign that belongs to another
  // active licence is dropped instead and counted as held.
  struct Case {
    const char* name;
    // Fields are cut to what a lookup answer can carry: 11 characters of the name, 20 of the city
    // and 2 of the state. "MAINE" becomes "MA", "MARY ANN" becomes "MARY" since a name is one
    // word, and "049991234" becomes "04999". Tildes and tabs turn into blanks.
    std::string en, hd, am, ised;
    // Some accented letters are split over two literals, as in "Qu\xe9" "bec": b, e and c are hex
    // digits and would otherwise be taken into the escape. Both encodings of the accent must end
    // up as the plain letter.
    std::string lines;
    // In the junk case the seven skipped are three EN lines, one HD, one AM and two ISED lines;
    // the blank line is not counted. A licence with two contact rows but no licensee row counts
    // once, as the licence is counted and not its rows.
    ImportCounts counts;  // us, ca, formers, skipped, reassigned, inactive, without licensee, formers held
  } cases[] = {
      {"active kept, every other status and a missing one dropped",
       En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999") + En(2, "K0Q1X", "KIRA", "QUEEN", "CO", "80998") +
           En(3, "K0Q2X", "KAY", "QUEEN", "CO", "80997"),
       Hd(1, "A") + Hd(2, "E"), "", "", "K0Q0X|QUERIDA|QUILLFIELD|CO|80999|\n", {1, 0, 0, 0, 0, 2, 0, 0}},
      {"a callsign twice: the active licence wins, though earlier",
       En(1, "N4Q2B", "NORA", "NEWQUAY", "FL", "32998") + En(2, "N4Q2B", "NED", "OLDQUAY", "FL", "32999"),
       Hd(1, "A") + Hd(2, "C"), "", "", "N4Q2B|NORA|NEWQUAY|FL|32998|\n", {1, 0, 0, 0, 0, 1, 0, 0}},
      {"a callsign twice, both active: the later record wins",
       En(1, "K1Q3A", "KARL", "QUAHOG", "MA", "01999") + En(2, "K1Q3A", "KATE", "QUINAPOXET", "MA", "01998"),
       Hd(1, "A") + Hd(2, "A"), "", "", "K1Q3A|KATE|QUINAPOXET|MA|01998|\n", {1, 0, 0, 0, 0, 0, 0, 0}},
      {"ZIP+4 cut to five digits, with or without its dash",
       En(1, "W1Q0A", "AL", "QUAY", "ME", "049991234") + En(2, "W1Q0B", "BO", "QUAY", "ME", "04998-0001") +
           En(3, "W1Q0C", "CY", "QUAY", "ME", "0499"),
       Hd(1, "A") + Hd(2, "A") + Hd(3, "A"), "", "",
       "W1Q0A|AL|QUAY|ME|04999|\nW1Q0B|BO|QUAY|ME|04998|\nW1Q0C|CY|QUAY|ME|0499|\n", {3, 0, 0, 0, 0, 0, 0, 0}},
      {"a record broken by a newline inside a field is joined back",
       En(1, "W9Q0Q", "WALTER", "QUINCY FALLS", "WI", "53999", "12 QUARRY\r\nLANE") +
           En(2, "W9Q0R", "WANDA", "QUAIL CREEK", "IL", "62999"),
       Hd(1, "A") + Hd(2, "A"), "", "", "W9Q0Q|WALTER|QUINCY FALLS|WI|53999|\nW9Q0R|WANDA|QUAIL CREEK|IL|62999|\n",
       {2, 0, 0, 0, 0, 0, 0, 0}},
      {"a former callsign claimed by two stations stays with the later record",
       En(1, "W3Q5D", "WIN", "QUAKERTOWN", "PA", "18999") + En(2, "W2Q4C", "WES", "QUOGUE", "NY", "11999") +
           En(3, "W4Q6E", "WYN", "QUITMAN", "GA", "31999"),
       Hd(1, "A") + Hd(2, "A") + Hd(3, "A"), Am(3, "K2Q4C") + Am(2, "K2Q4C") + Am(1, "K2Q4C"), "",
       "W2Q4C|WES|QUOGUE|NY|11999|\nW3Q5D|WIN|QUAKERTOWN|PA|18999|\nW4Q6E|WYN|QUITMAN|GA|31999|K2Q4C\n",
       {3, 0, 1, 0, 2, 0, 0, 0}},
      {"former callsigns: its own, a bad one and none are left out",
       En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999") + En(2, "K0Q1X", "KIRA", "QUEEN", "CO", "80998"),
       Hd(1, "A") + Hd(2, "A"), Am(1, "k0q0x") + Am(2, "K0/Q1") + Am(9, "N0Q0Z"), "",
       "K0Q0X|QUERIDA|QUILLFIELD|CO|80999|\nK0Q1X|KIRA|QUEEN|CO|80998|\n", {2, 0, 0, 0, 0, 0, 0, 0}},
      {"fields made to fit: one word, no ~ | or control characters, lengths",
       En(1, "a1q6e", "MARY ANN", "QUAIL~CREEK\tEAST", "MAINE", "04999") +
           En(2, "A1Q6F", "MAXIMILIANAS", "A CITY NAME LONGER THAN TWENTY", "ME", "04998"),
       Hd(1, "A") + Hd(2, "A"), "", "",
       "A1Q6E|MARY|QUAIL CREEK EAST|MA|04999|\nA1Q6F|MAXIMILIANA|A CITY NAME LONGER T|ME|04998|\n", {2, 0, 0, 0, 0, 0, 0, 0}},
      {"ISED: postal code without its blank, accents in Latin-1 or UTF-8, a club's address",
       "", "", "",
       kIsedHead + "VE3Q0A;Pierre;Q;1 Rue Q;Lac-Vert;ON;K0K 0Q0;A;;;;\r\n" +
           "VA2Q1B;Am\xe9lie;Q;2 Rang Q;Qu\xe9" "bec;QC;g0q 1q1;A;;;;\r\n" +
           "VA2Q1C;Ren\xc3\xa9" "e;Q;3 Rang Q;Trois-Rivi\xc3\xa8res;QC;G0Q 1Q2;A;;;;\r\n" +
           "VE7Q2C;;;;;;;A;Quarry Bay Radio Club;Quarry Bay;BC;V0Q 2Q2\r\n",
       "VA2Q1B|Amelie|Quebec|QC|G0Q1Q1|\nVA2Q1C|Renee|Trois-Rivieres|QC|G0Q1Q2|\nVE3Q0A|Pierre|Lac-Vert|ON|K0K0Q0|\n"
       "VE7Q2C||Quarry Bay|BC|V0Q2Q2|\n",
       {0, 4, 0, 0, 0, 0, 0, 0}},
      {"junk is skipped and counted",
       En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999") + "no record at all\r\n" +
           En(2, "K0Q/X", "BAD", "QUIRK", "CO", "80998") + "EN|x|||K0Q3X\r\n" + "\r\n",
       Hd(1, "A") + "HD|1\r\n", Am(1, "") + "AM\r\n",
       kIsedHead + "%%%;junk\r\n;nobody\r\nVE3Q0A;Pierre;;;Lac-Vert;ON;K0K 0Q0;A;;;;\r\n" +
           "VE3Q0B;Paul;;;Lac-Vert;ON;K0K 0Q1;A;;;;\r\n",
       "K0Q0X|QUERIDA|QUILLFIELD|CO|80999|\nVE3Q0A|Pierre|Lac-Vert|ON|K0K0Q0|\nVE3Q0B|Paul|Lac-Vert|ON|K0K0Q1|\n",
       {1, 2, 0, 7, 0, 0, 0, 0}},
      {"only the licensee's row: a contact row of the licence, before or after it, gives nothing",
       En(1, "W9Z2AA", "ZOE", "ZANESVILLE", "OH", "43999") +
           EnParty(1, "W9Z2AA", "CL", "BOB", "WASHINGTON", "DC", "20554") +
           EnParty(2, "W9Z2AB", "CE", "CAL", "WASHINGTON", "DC", "20554") + En(2, "W9Z2AB", "ABE", "ZOAR", "OH", "44697"),
       Hd(1, "A") + Hd(2, "A"), "", "", "W9Z2AA|ZOE|ZANESVILLE|OH|43999|\nW9Z2AB|ABE|ZOAR|OH|44697|\n",
       {2, 0, 0, 0, 0, 0, 0, 0}},
      {"a licence without a licensee row is left out and counted once",
       En(1, "W9Z2AA", "ZOE", "ZANESVILLE", "OH", "43999") +
           EnParty(2, "W9Z2FF", "CL", "FAY", "QUINCY", "IL", "62301") +
           EnParty(2, "W9Z2FF", "O", "FLO", "QUINCY", "IL", "62301"),
       Hd(1, "A") + Hd(2, "A"), "", "", "W9Z2AA|ZOE|ZANESVILLE|OH|43999|\n", {1, 0, 0, 0, 0, 0, 1, 0}},
      {"a former callsign held today by another active licence is left out; one held by an expired licence stays",
       En(1, "W9Z2AA", "ZOE", "ZANESVILLE", "OH", "43999") + En(2, "W9Z2EE", "EVE", "ZOAR", "OH", "44697") +
           En(3, "K9Z2XX", "XAN", "QUINCY", "IL", "62301") + En(4, "W9Z2GG", "GIL", "QUINCY", "IL", "62302"),
       Hd(1, "A") + Hd(2, "A") + Hd(3, "E") + Hd(4, "A"), Am(2, "W9Z2AA") + Am(4, "K9Z2XX"), "",
       "W9Z2AA|ZOE|ZANESVILLE|OH|43999|\nW9Z2EE|EVE|ZOAR|OH|44697|\nW9Z2GG|GIL|QUINCY|IL|62302|K9Z2XX\n",
       {3, 0, 1, 0, 0, 1, 0, 1}},
      {"the last header of a licence decides its status",
       En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999") + En(2, "K0Q1X", "KIRA", "QUEEN", "CO", "80998"),
       Hd(1, "E") + Hd(2, "A") + Hd(1, "A") + Hd(2, "C"), "", "", "K0Q0X|QUERIDA|QUILLFIELD|CO|80999|\n",
       {1, 0, 0, 0, 0, 1, 0, 0}},
      {"ISED lines with too few fields are skipped and counted",
       "", "", "", kIsedHead + "VE9Z2C;Ann;Quill\r\n" + "VE3Q0A;Pierre;Q;1 Rue Q;Lac-Vert;ON;K0K 0Q0;A;;;;\r\n",
       "VE3Q0A|Pierre|Lac-Vert|ON|K0K0Q0|\n", {0, 1, 0, 1, 0, 0, 0, 0}},
      {"an overlong line and a record that grows past any record's length are unusable; what follows is read",
       En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999") + std::string(200000, 'x') + "\r\n" +
           "EN|7|||W9Z2ZZ\r\n" + [] {
             // None of these lines starts a record, so they are taken as the continuation of the
             // short EN record of licence 7, in the same way as a field broken by a newline. The
             // joining must stop at the length limit, or the records behind would be swallowed.
             std::string lines;
             for (int i = 0; i < 6000; ++i) lines += "a few words\r\n";  // 72,000 bytes
             return lines;
           }() + En(2, "K0Q1X", "KIRA", "QUEEN", "CO", "80998") + En(3, "K0Q2X", "KAY", "QUEEN", "CO", "80997") +
           En(4, "K0Q3X", "KEN", "QUEEN", "CO", "80996"),
       Hd(1, "A") + Hd(2, "A") + Hd(3, "A") + Hd(4, "A"), "", "",
       "K0Q0X|QUERIDA|QUILLFIELD|CO|80999|\nK0Q1X|KIRA|QUEEN|CO|80998|\nK0Q2X|KAY|QUEEN|CO|80997|\n"
       "K0Q3X|KEN|QUEEN|CO|80996|\n",
       {4, 0, 0, 3, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = Import(c.en, c.hd, c.am, c.ised);
    // Comparing the whole text also catches an entry too many or in the wrong place, which looking
    // for single lines would not.
    EXPECT_EQ(got.lines, c.lines) << c.name;
    EXPECT_EQ(got.counts.us, c.counts.us) << c.name;
    EXPECT_EQ(got.counts.ca, c.counts.ca) << c.name;
    EXPECT_EQ(got.counts.formers, c.counts.formers) << c.name;
    EXPECT_EQ(got.counts.skipped, c.counts.skipped) << c.name;
    EXPECT_EQ(got.counts.formersReassigned, c.counts.formersReassigned) << c.name;
    EXPECT_EQ(got.counts.inactive, c.counts.inactive) << c.name;
    EXPECT_EQ(got.counts.withoutLicensee, c.counts.withoutLicensee) << c.name;
    EXPECT_EQ(got.counts.formersHeld, c.counts.formersHeld) << c.name;
  }
}

// A file whose records are not of its layout is refused, naming the file and
// the line; so is an HD or EN file without any record. A few bad records among
// good ones are only skipped (the table above).
TEST(CallbookImport, FilesNotOfTheirLayoutAreRefused) {
  const std::string en = En(1, "K0Q0X", "QUERIDA", "QUILLFIELD", "CO", "80999");
  const std::string hd = Hd(1, "A");
  struct Case {
    const char* name;
    std::string en, hd, am, ised;
    const char* message;
  } cases[] = {
      {"EN records of 10 fields", Record(10, {{1, "EN"}, {2, "1"}, {5, "K0Q0X"}}) +
                                      Record(10, {{1, "EN"}, {2, "2"}, {5, "K0Q1X"}}), hd, "", "",
       "EN.dat, line 1: 10 fields where an EN record has 30"},
      {"HD records of 5 fields", en, Record(5, {{1, "HD"}, {2, "1"}, {5, "K0Q0X"}}), "", "",
       "HD.dat, line 1: 5 fields where an HD record has 59"},
      {"an empty HD.dat", en, "\r\n", "", "", "HD.dat: it holds no HD record"},
      {"an AM.dat of another record type", en, hd, Hd(1, "A") + Am(1, "N0Q0Z") + Hd(2, "A"), "",
       "AM.dat, line 1: no AM record"},
      {"a page of text as EN.dat", "<html>\r\n<body>Not found</body>\r\n</html>\r\n", hd, "", "",
       "EN.dat, line 1: no EN record"},
      {"an ISED list of short lines", "", "", "", kIsedHead + "VE9Z2C;Ann;Quill\r\n;\r\n", 
       "amateur_delim.txt, line 2: 3 fields where its first line names 12"},
  };
  for (const auto& c : cases) {
    // Coming back without an exception is the failure here, so the line behind Import reports it.
    // An exception of another type is not caught and fails the test as well.
    try {
      Import(c.en, c.hd, c.am, c.ised);
      ADD_FAILURE() << c.name << ": taken";
    } catch (const callbook_tool::ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// An overlong line is cut to the limit and its remainder dropped, so it does not turn up as
// further lines. The lengths tried are three times the limit plus 5, and just one above it.
TEST(CallbookImport, LineReaderCutsOverlongLinesAndCountsLines) {
  const std::string text = "one\r\n" + std::string(LineReader::kMaxRecordLength * 3 + 5, 'y') + "\r\nthree\n" +
                           std::string(LineReader::kMaxRecordLength + 1, 'z');
  TextStream stream(text);
  LineReader lines(stream);
  struct Want {
    size_t size;
    bool overlong;
  } wants[] = {{3, false}, {LineReader::kMaxRecordLength, true}, {5, false}, {LineReader::kMaxRecordLength, true}};
  for (uint64_t number = 1; const auto& want : wants) {
    const auto line = lines.Next();
    ASSERT_TRUE(line) << number;
    // The size is that of the line without its end, be it CR LF, LF or the end of the text.
    EXPECT_EQ(line->size(), want.size) << number;
    EXPECT_EQ(lines.overlong(), want.overlong) << number;
    EXPECT_EQ(lines.lineNumber(), number) << number;
    ++number;
  }
  // After the last line, which here has no line end, the reader reports the end with an empty
  // result.
  EXPECT_FALSE(lines.Next());
}

// The first line has to name the columns. Here it is already a station, and taking it as one would
// mean guessing which field is which, so the import stops.
TEST(CallbookImport, IsedListWithoutItsHeaderIsRefused) {
  EXPECT_THROW(Import("", "", "", "VE3Q0A;Pierre;Q;1 Rue Q;Lac-Vert;ON;K0K 0Q0\r\n"), callbook_tool::ImportError);
}

// WP_TESTDATA is set by the build and holds the directory above testdata.
std::filesystem::path TestData(const std::string& name) { return std::filesystem::path(WP_TESTDATA) / "testdata" / name; }

// The fixtures imported from the given places, as the callbook lines.
std::string ImportFixtures(const std::string& fcc, const std::string& ised, ImportCounts& counts) {
  CallbookBuilder builder;
  callbook_tool::LicenceInput us(TestData(fcc).string());
  builder.AddFcc(us);
  callbook_tool::LicenceInput ca(TestData(ised).string());
  builder.AddIsed(ca);
  std::string lines;
  const auto stations = builder.Finish(counts);
  for (size_t i = 0; i < stations.size(); ++i) lines += stations.Line(i);
  return lines;
}

// The archives are read first and their result serves as the measure for the unpacked files. The
// expected counts describe the fixtures, so a record added to them means new numbers here and in
// the test of the written file.
TEST(CallbookImport, ArchivesAndUnpackedFilesGiveTheSameCallbook) {
  ImportCounts zipped;
  const std::string fromArchives = ImportFixtures("l_amat.zip", "amateur_delim.zip", zipped);
  EXPECT_EQ(zipped.us, 9u);
  EXPECT_EQ(zipped.ca, 3u);
  EXPECT_EQ(zipped.formers, 2u);
  EXPECT_EQ(zipped.skipped, 4u);
  EXPECT_EQ(zipped.formersReassigned, 1u);
  EXPECT_EQ(zipped.inactive, 2u);
  EXPECT_EQ(zipped.withoutLicensee, 1u);
  EXPECT_EQ(zipped.formersHeld, 1u);
  EXPECT_NE(fromArchives.find("W9Z2AA|ZOE|ZANESVILLE|OH|43999|\n"), std::string::npos) << fromArchives;
  EXPECT_NE(fromArchives.find("W9Z2EE|EVE|ZOAR|OH|44697|\n"), std::string::npos) << fromArchives;
  // The ISED fixture's short line must leave no trace in the callbook.
  EXPECT_EQ(fromArchives.find("VE9Z2C"), std::string::npos) << fromArchives;
  EXPECT_NE(fromArchives.find("K0Q0X|QUERIDA|QUILLFIELD|CO|80999|N0Q0Z\n"), std::string::npos) << fromArchives;
  EXPECT_NE(fromArchives.find("VA2Q1B|Amelie|Quebec|QC|G0Q1Q1|\n"), std::string::npos) << fromArchives;
  // The unpacked files may be given by their directory or by naming one of them: "fcc/EN.dat" is
  // enough for HD.dat and AM.dat beside it to be used too.
  for (const auto& [fcc, ised] : {std::pair{"fcc", "ised"}, std::pair{"fcc/EN.dat", "ised/amateur_delim.txt"}}) {
    ImportCounts counts;
    EXPECT_EQ(ImportFixtures(fcc, ised, counts), fromArchives) << fcc << " " << ised;
  }
  CallbookBuilder builder;
  // This is a proper archive, so it opens without complaint; it is AddFcc that finds EN.dat
  // missing. A path that does not exist, as in the last check, already fails in the constructor.
  callbook_tool::LicenceInput wrong(TestData("amateur_delim.zip").string());
  try {
    builder.AddFcc(wrong);
    ADD_FAILURE() << "an archive without EN.dat was taken";
  } catch (const callbook_tool::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("amateur_delim.zip: no EN.dat"), std::string::npos) << e.what();
  }
  EXPECT_THROW(callbook_tool::LicenceInput(TestData("missing.zip").string()), callbook_tool::ImportError);
}

// A failed download saved under the archive's name never stands for the
// unpacked files beside it, nor does a file that is none of the ULS files.
TEST(CallbookImport, AFileThatIsNoArchiveIsRefused) {
  TempDir dir;
  // Complete and valid files lie right beside the false archive, so falling back on them would
  // succeed and show up below as a failure of the test.
  for (const char* name : {"EN.dat", "HD.dat", "AM.dat"})
    std::filesystem::copy_file(TestData(std::string("fcc/") + name), dir.path() / name);
  dir.Write("l_amat.zip", "<html><body>503 Service Unavailable</body></html>\n");
  dir.Write("README.txt", "the licence files\n");
  try {
    // The contents decide and not the name: the page of text is refused on opening, before a
    // builder is involved.
    callbook_tool::LicenceInput input((dir.path() / "l_amat.zip").string());
    ADD_FAILURE() << "an error page was taken for an archive";
  } catch (const callbook_tool::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("l_amat.zip: not a zip archive"), std::string::npos) << e.what();
  }
  // A file with another name opens, and the refusal comes when AddFcc asks it for the ULS files.
  callbook_tool::LicenceInput other((dir.path() / "README.txt").string());
  CallbookBuilder builder;
  try {
    builder.AddFcc(other);
    ADD_FAILURE() << "README.txt was taken for the ULS files";
  } catch (const callbook_tool::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("README.txt: neither a zip archive nor one of EN.dat"), std::string::npos)
        << e.what();
  }
}

// Takes the import to its end: the file it writes must be accepted by the same check that the
// callbook runs at its start, and the lookups must find what was imported.
TEST(CallbookImport, WrittenFilePassesTheCheckAndReplacesTheOldOne) {
  TempDir dir;
  ImportCounts counts;
  CallbookBuilder builder;
  callbook_tool::LicenceInput us(TestData("fcc").string());
  builder.AddFcc(us);
  const auto stations = builder.Finish(counts);
  const std::string path = (dir.path() / "CALLBOOK.TXT").string();
  // A missing file counts as empty and is no error, so the count can be asked for before the first
  // import.
  EXPECT_EQ(callbook_tool::CountCallbookEntries(path), 0u) << "no file yet";
  dir.Write("CALLBOOK.TXT", "old\n");
  // Narrows the old file to its owner before it is replaced. The new file must take over these
  // permissions instead of getting the defaults.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  callbook_tool::WriteCallbook(path, stations);
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // This has to come before the callbook is opened: opening writes an index beside the file, and
  // the directory would then hold two files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
  std::string problem;
  const auto book = callbook::FileCallbook::Open(path, 0x99, problem);
  ASSERT_TRUE(book) << problem;
  EXPECT_EQ(book->Find("W9Q0Q")->city, "QUINCY FALLS");
  // The fixtures hold a former callsign claimed twice, and the lookup gives the station that kept
  // it in the import.
  EXPECT_EQ(book->FindByFormer("K2Q4C")->callsign, "W3Q5D");
  EXPECT_FALSE(book->FindByFormer("W9Z2AA")) << "W9Z2AA is an active licence of its own";
  // Nine, the same as the number of US stations in the fixtures: comment lines in the written file
  // are not counted as entries.
  EXPECT_EQ(callbook_tool::CountCallbookEntries(path), 9u);

  // Missing directories are not created; the write fails with ImportError, the same type as the
  // errors in reading.
  EXPECT_THROW(callbook_tool::WriteCallbook((dir.path() / "no/such/dir/CB.TXT").string(), stations),
               callbook_tool::ImportError);
}

}  // namespace
