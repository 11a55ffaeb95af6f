// The database written out as WP update lines: the line of one entry, the walk
// and date test over the WP files, and the round trip of the demo database
// through the update-line reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "merge/update_line.h"
#include "platform/run_error.h"
#include "server/export.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "wp/lines.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace {

using common::WpRecord;

// Checks the export from a single record up to a whole database. UpdateLineFromRecord turns one
// record into a line or refuses it; ExportUpdateLines walks the WP files, picks the entries by
// date and writes their lines to a stream, returning a status, a count and the lines it had to
// skip. The tests write small databases into a temporary directory and compare the output text.
// The last one sends the demo database out and reads each line back through the update-line reader
// to compare it with the stored entry.
struct LineCase {
  const char* name;
  WpRecord record;
  char type;
  std::optional<std::string> line;
};

TEST(UpdateLineFromRecord, Table) {
  // An update line has no place for the expiry date, so the 260612 of the first case appears
  // nowhere in its text. Empty fields become "?" because the values are told apart by position. A
  // tilde or control byte refuses the whole record instead of being dropped from it.
  const LineCase cases[] = {
      {"every field", {"Q1ABC", "Q9BBS.#NY.USA.NA", "250612", "260612", "Alice", "89501", "Reno NV"}, 'G',
       "On 250612 Q1ABC/G @ Q9BBS.#NY.USA.NA zip 89501 Alice Reno NV"},
      {"user type", {"Q1ABC", "Q9BBS", "250612", "", "Alice", "89501", "Reno"}, 'U',
       "On 250612 Q1ABC/U @ Q9BBS zip 89501 Alice Reno"},
      {"empty fields give ?", {"Q1ABC", "", "", "260612", "", "", ""}, 'G', "On ? Q1ABC/G @ ? zip ? ? ?"},
      {"callsign and home BBS upper case", {"q1abc", "q9bbs.#ny", "250612", "", "alice", "", "reno"}, 'G',
       "On 250612 Q1ABC/G @ Q9BBS.#NY zip ? alice reno"},
      {"location's leading blanks left out, inner runs kept", {"Q1ABC", "Q9BBS", "", "", "", "", "  New  York"},
       'G', "On ? Q1ABC/G @ Q9BBS zip ? ? New  York"},
      {"callsign of 7 characters", {"Q1ABCDE", "Q9BBS", "250612", "", "", "", ""}, 'G', std::nullopt},
      {"callsign with a hyphen", {"Q1AB-1", "Q9BBS", "250612", "", "", "", ""}, 'G', std::nullopt},
      {"date not six digits", {"Q1ABC", "Q9BBS", "2506123", "", "", "", ""}, 'G', std::nullopt},
      {"tilde in the location", {"Q1ABC", "Q9BBS", "250612", "", "", "", "Reno N~BOB"}, 'G', std::nullopt},
      {"tilde in the name", {"Q1ABC", "Q9BBS", "250612", "", "Jo~e", "", ""}, 'G', std::nullopt},
      {"control byte in the location", {"Q1ABC", "Q9BBS", "250612", "", "", "", "Re\nno"}, 'G', std::nullopt},
      {"tab in the zip code", {"Q1ABC", "Q9BBS", "250612", "", "", "89\t501", ""}, 'G', std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(merge::UpdateLineFromRecord(c.record, c.type), c.line) << c.name;
}

// The directory is relative and matches the "WP/" names the tests write through their TempDir. The
// type letter decides which files the walk visits.
common::Settings SettingsFor(const std::string& type) {
  common::Settings s;
  s.databaseDir = "WP/";
  s.fileType = type;
  return s;
}

struct Exported {
  merge::ExportResult result;
  std::string text;
};

// The result and the text are returned together, so a test can check that a refused call also
// wrote nothing.
Exported Export(const common::Settings& s, std::string_view since, char type) {
  std::ostringstream out;
  Exported e;
  e.result = merge::ExportUpdateLines(s, since, type, out);
  e.text = out.str();
  return e;
}

TEST(ExportUpdateLines, DateBoundaryAndWhatIsPassedOver) {
  testsupport::TempDir dir;
  // The order of these lines matters: the skipped entry is looked up below by its line number, 8,
  // which counts the junk line and the entries passed over as well.
  dir.Write("WP/0A.WP",
            "C~Q1AAA Q~Q9BBS O~250611 N~Old \r\n"         // a day before SINCE
            "C~Q1BBA Q~Q9BBS O~250612 N~Same \r\n"        // SINCE itself
            "C~Q1CCA O~000101 \r\n"                       // 2000: newer than SINCE 991231
            "junk without a record\r\n"
            "C~ Q~Q9BBS O~260101 \r\n"                    // no callsign
            "C~Q1DDA Q~Q9BBS N~NoDate \r\n"               // no last-on date: older than any
            "C~Q1BBA Q~Q9BBS O~261231 N~Twin \r\n"        // second line of a callsign
            "C~Q1EEA Q~Q9BBS O~260101 L~Reno N~X~Y \r\n"  // a tilde: cannot be an update line
            // text in front of a record, left of a cut line, is not part of it
            "N~Nemo L~left over C~Q1FFA Q~Q9BBS O~260101 N~John Smith L~Big  Town \r\n");
  // LF line ends; a year 99 that is 1999.
  dir.Write("WP/0B.WP", "C~Q1AAB Q~Q9BBS O~991231 \nC~Q1BBB Q~Q9BBS O~800101 \n");

  // SINCE itself is included, so Q1BBA of 250612 is written. Its later twin is not, although
  // 261231 is newer, because only the first line of a callsign counts. 800101 is taken as 2080 and
  // passes, while 991231 is 1999 and does not. Of "John Smith" only the first word reaches the
  // line.
  const auto e = Export(SettingsFor("S"), "250612", 'G');
  EXPECT_EQ(e.result.status, merge::ExportStatus::Written);
  EXPECT_EQ(e.text,
            "On 250612 Q1BBA/G @ Q9BBS zip ? Same ?\n"
            "On 260101 Q1FFA/G @ Q9BBS zip ? John Big  Town\n"
            "On 800101 Q1BBB/G @ Q9BBS zip ? ? ?\n");
  EXPECT_EQ(e.result.written, 3);
  // Only the line with the tilde is reported as skipped. Entries that are too old, undated,
  // doubled or without a callsign are left out without a report.
  ASSERT_EQ(e.result.skipped.size(), 1u);
  EXPECT_EQ(e.result.skipped[0].fileName, "WP/0A.WP");
  EXPECT_EQ(e.result.skipped[0].lineNumber, 8u);

  // A lower-case type is accepted and written as /U. With SINCE at the end of 1999, both that day
  // and 000101 qualify, which a plain comparison of the six digits would get wrong.
  const auto y2k = Export(SettingsFor("S"), "991231", 'u');
  EXPECT_NE(y2k.text.find("On 000101 Q1CCA/U @ ? zip ? ? ?\n"), std::string::npos);
  EXPECT_NE(y2k.text.find("On 991231 Q1AAB/U"), std::string::npos);
  const auto after = Export(SettingsFor("S"), "000101", 'G');
  EXPECT_NE(after.text.find("Q1CCA/G"), std::string::npos);
  EXPECT_EQ(after.text.find("Q1AAB/G"), std::string::npos) << "991231 is older than 000101";
}

TEST(ExportUpdateLines, WalksTheFilesOfTheCapacityFormatLetterByLetter) {
  testsupport::TempDir dir;
  // Each callsign carries the digit and letter of its file, F0A in 0A.WP, so the output shows
  // directly which files were visited and in what order.
  for (const char* name : {"0A", "1A", "9A", "0B", "5Z"})
    dir.Write(std::string("WP/") + name + ".WP", std::string("C~F") + name + " Q~Q9BBS O~250101 \r\n");
  // Type M goes through the digits of one letter before the next letter, so 9A comes ahead of 0B.
  // Type S visits only the files with digit 0, and the entries in 1A, 9A and 5Z do not appear.
  EXPECT_EQ(Export(SettingsFor("M"), "250101", 'G').text,
            "On 250101 F0A/G @ Q9BBS zip ? ? ?\nOn 250101 F1A/G @ Q9BBS zip ? ? ?\n"
            "On 250101 F9A/G @ Q9BBS zip ? ? ?\nOn 250101 F0B/G @ Q9BBS zip ? ? ?\n"
            "On 250101 F5Z/G @ Q9BBS zip ? ? ?\n");
  EXPECT_EQ(Export(SettingsFor("S"), "250101", 'G').text,
            "On 250101 F0A/G @ Q9BBS zip ? ? ?\nOn 250101 F0B/G @ Q9BBS zip ? ? ?\n");
}

TEST(ExportUpdateLines, RefusesBadArgumentsBeforeWriting) {
  testsupport::TempDir dir;
  dir.Write("WP/0A.WP", "C~Q1AAA Q~Q9BBS O~250611 \r\n");
  // Wrong lengths, a letter O among the digits, month 13 and 30 February are all refused. So is
  // "?", although it stands for an unknown date in an update line.
  for (const char* since : {"", "25061", "2506111", "25O611", "?", "261399", "250230", "20240101", "250101x"}) {
    const auto e = Export(SettingsFor("S"), since, 'G');
    EXPECT_EQ(e.result.status, merge::ExportStatus::BadSince) << since;
    EXPECT_EQ(e.text, "") << since;
  }
  for (char type : {'X', ' ', '\0'}) {
    const auto e = Export(SettingsFor("S"), "250101", type);
    EXPECT_EQ(e.result.status, merge::ExportStatus::BadType) << int(type);
    EXPECT_EQ(e.text, "");
  }
  auto missing = SettingsFor("S");
  missing.databaseDir = "NOWHERE/";
  // A missing directory is raised as a run error and not returned as a status, so a caller has to
  // handle both.
  EXPECT_EQ(testsupport::ErrorOf([&] { Export(missing, "250101", 'G'); }), platform::kPathNotFound)
      << "a missing database directory must be an error";
}

TEST(ExportUpdateLines, StopsWhenTheOutputFails) {
  testsupport::TempDir dir;
  dir.Write("WP/0A.WP", "C~Q1AAA Q~Q9BBS O~250611 \r\nC~Q1BBA Q~Q9BBS O~250611 \r\n");
  std::ostringstream out;
  // The stream is broken before the first write. Two entries qualify, yet the count must stay 0,
  // because a line that failed to go out is not counted as written.
  out.setstate(std::ios::badbit);
  const auto r = merge::ExportUpdateLines(SettingsFor("S"), "250101", 'G', out);
  EXPECT_EQ(r.status, merge::ExportStatus::OutputFailed);
  EXPECT_EQ(r.written, 0);
}

// Every exported entry of the demo database reads back, through the update
// line reader and the field reading of a tagged line, as the entry stored.
TEST(ExportUpdateLines, DemoDatabaseRoundTrip) {
  testsupport::TempDir dir;
  std::filesystem::copy(std::filesystem::path(WP_TESTDATA) / "../../examples/demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  common::Settings settings;
  std::string lastFileName;
  common::ReadConfiguration(settings, lastFileName);

  // The entries with a last-on date, counted over the directory's files.
  int64_t dated = 0;
  // This count is made from the raw file text, without the export's own walk or date test, so it
  // can expose an entry the export leaves out.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "WP")) {
    if (entry.path().extension() != ".WP") continue;
    for (const auto& line : common::SplitLines(dir.Read("WP/" + entry.path().filename().string())))
      dated += line.find("C~") != std::string::npos && line.find("O~") != std::string::npos;
  }
  // Guards against a missing or nearly empty demo copy, with which the comparisons below would
  // prove little.
  ASSERT_GT(dated, 20);

  // The count must equal the number of dated entries, so 810101 has to be no later than the oldest
  // date in the demo database.
  const auto e = Export(settings, "810101", 'G');
  ASSERT_EQ(e.result.status, merge::ExportStatus::Written);
  EXPECT_TRUE(e.result.skipped.empty());
  EXPECT_EQ(e.result.written, dated);

  const auto lines = common::SplitLines(e.text);
  ASSERT_EQ(static_cast<int64_t>(lines.size()), dated);
  char lastLetter = 'A';
  for (const auto& line : lines) {
    const auto tagged = merge::TaggedFromUpdateLine(line);
    ASSERT_TRUE(tagged) << line;
    // The added blank ends the last field the way a stored line does, where a blank stands before
    // the CR LF.
    const WpRecord back = common::ExtractFields(*tagged + " ");
    // The entry is looked up again through its callsign, with the same settings that chose the
    // files for the export.
    const auto fileName = common::WpFileName(back.callsign, settings);
    ASSERT_TRUE(fileName) << line;
    const auto stored = common::FindRecord(back.callsign, *fileName);
    ASSERT_TRUE(stored.found) << line;
    // A copy is changed, not the search result. The fields are compared one by one, so a failure
    // names the field; givenEmpty is not among them.
    WpRecord expected = stored.record;
    expected.expiresOn.clear();
    EXPECT_EQ(back.callsign, expected.callsign) << line;
    EXPECT_EQ(back.homeBbs, expected.homeBbs) << line;
    EXPECT_EQ(back.lastOn, expected.lastOn) << line;
    EXPECT_EQ(back.expiresOn, "") << line;
    EXPECT_EQ(back.name, expected.name) << line;
    EXPECT_EQ(back.zipCode, expected.zipCode) << line;
    EXPECT_EQ(back.location, expected.location) << line;
    // The last character of a callsign is the letter of its file, so it may repeat but never go
    // back while the walk goes letter by letter. Digits within a letter are not checked here.
    EXPECT_GE(back.callsign.back(), lastLetter) << "walk order, at " << line;
    lastLetter = back.callsign.back();
  }
}

}  // namespace
