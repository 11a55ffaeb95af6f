// The checks of an incoming line: passed over, rejected with its messages in
// their order, or passed with its seven field texts.
#include <gtest/gtest.h>

#include "fallowby_run.h"
#include "wp/wp_record.h"

namespace common {

// Runs CheckIncomingLine against a scripted console and compares three results: the record
// returned, the run count and the rows left on the screen. A line that passes gives a record,
// raises the count by one and shows its callsign; one that is passed over leaves the screen blank,
// and a rejected one leaves its messages there. Stored lines are also sent through the check and
// built again to prove that no byte changes. This printer stands in the record's own namespace
// because googletest finds it there by argument-dependent lookup, and a failed comparison then
// shows readable fields.
void PrintTo(const WpRecord& f, std::ostream* os) {
  *os << '[' << f.callsign << '|' << f.homeBbs << '|' << f.lastOn << '|' << f.expiresOn << '|' << f.name << '|'
      << f.zipCode << '|' << f.location << "] given empty " << int{f.givenEmpty};
}

}  // namespace common

namespace {

using common::WpRecord;

// An empty fields value covers two outcomes, told apart by rows: a single blank row means the line
// was passed over in silence, and text means it was rejected.
struct CheckCase {
  const char* name;
  std::string line;
  std::optional<WpRecord> fields;
  std::vector<std::string> rows;  // the screen rows from row 1 on
};

TEST(CheckIncomingLine, Table) {
  // The bad-format text shows at most the first 20 characters of the line, so "C~Q1ABC O~910906
  // N~ANN" ends at "N~A". An update line is turned into tagged form before the checks, which is
  // why a refused one is shown as "C~QABC Q~Q9BBS O~201". The value 0b100010 has two bits set, for
  // the two tags given without a value, O~ and L~.
  const CheckCase cases[] = {
      {"usual line", "C~Q1ABC Q~Q9BBS O~910906",
       WpRecord{"Q1ABC", "Q9BBS", "910906", "", "", "", ""}, {"", "Checking C~Q1ABC"}},
      {"fields in any order", "C~Q1ABC O~910906 Z~12345 Q~Q9BBS.#NY E~920101 N~ANN  L~MY TOWN  \t",
       WpRecord{"Q1ABC", "Q9BBS.#NY", "910906", "920101", "ANN", "12345", "MY TOWN"},
       {"", "Checking C~Q1ABC"}},
      {"case kept", "C~q1abc Q~q9bbs n~ann", WpRecord{"q1abc", "q9bbs", "", "", "", "", ""},
       {"", "Checking C~q1abc"}},
      {"home BBS digit as 8th character", "C~Q1ABC Q~ABCDE1X",
       WpRecord{"Q1ABC", "ABCDE1X", "", "", "", "", ""}, {"", "Checking C~Q1ABC"}},
      {"a tag without a value is kept as given", "C~Q1ABC Q~Q9BBS O~ N~ANN L~",
       WpRecord{"Q1ABC", "Q9BBS", "", "", "ANN", "", "", 0b100010}, {"", "Checking C~Q1ABC"}},
      {"lower-case tag passed over", "c~Q1ABC Q~Q9BBS", std::nullopt, {""}},
      {"text before the tag passed over", " C~Q1ABC Q~Q9BBS", std::nullopt, {""}},
      {"callsign of 7 characters", "C~Q1ABCDE Q~Q9BBS", std::nullopt, {"Bad formatC~Q1ABCDE Q~Q9BBS"}},
      {"callsign without digit", "C~QABCDE Q~Q9BBS", std::nullopt,
       {"Rejected  Bad callsign", "Bad formatC~QABCDE Q~Q9BBS"}},
      {"home BBS digit too late", "C~Q1ABC Q~ABCDEF1", std::nullopt,
       {"Rejected  Bad QTH", "Bad formatC~Q1ABC Q~ABCDEF1"}},
      {"no home BBS", "C~Q1ABC O~910906 N~ANN", std::nullopt, {"Rejected  Bad QTH", "Bad formatC~Q1ABC O~910906 N~A"}},
      {"both rejections in order", "C~QABC O~910906", std::nullopt,
       {"Rejected  Bad callsign", "Rejected  Bad QTH", "Bad formatC~QABC O~910906"}},
      {"tilde in the callsign", "C~Q1~BC Q~Q9BBS", std::nullopt, {"Bad formatC~Q1~BC Q~Q9BBS"}},
      {"stray LF in the callsign", "C~\nQ1BC Q~Q9BBS", std::nullopt, {"Bad formatC~", "Q1BC Q~Q9BBS"}},
      {"tilde in the name", "C~Q1ABC Q~Q9BBS N~JO~E", std::nullopt, {"Bad formatC~Q1ABC Q~Q9BBS N~JO"}},
      {"field after the location", "C~Q1ABC Q~Q9BBS L~SOME TOWN N~JOE", std::nullopt,
       {"Bad formatC~Q1ABC Q~Q9BBS L~SO"}},
      {"WP update line", "On 201222 q1abc/U @ q9bbs.#mn.mn.usa.na zip 55401 John Minneapolis Falls\r",
       WpRecord{"Q1ABC", "Q9BBS.#MN.MN.USA.NA", "201222", "", "John", "55401", "Minneapolis Falls"},
       {"", "Checking C~Q1ABC"}},
      {"WP update line with unknown fields", "On ? Q1ABC @ Q9BBS zip ? ? ?",
       WpRecord{"Q1ABC", "Q9BBS", "", "", "", "", ""}, {"", "Checking C~Q1ABC"}},
      {"WP update line refused by the checks", "On 201222 QABC/U @ Q9BBS zip 55401 John Town", std::nullopt,
       {"Rejected  Bad callsign", "Bad formatC~QABC Q~Q9BBS O~201"}},
      {"WP update line dated later than tomorrow", "On 801231 Q1ABC/U @ Q9BBS zip 55401 John Town", std::nullopt,
       {"Rejected  Date later than tomorrow", "Bad formatC~Q1ABC Q~Q9BBS O~80"}},
      {"a tagged line keeps its date as the merge has it", "C~Q1ABC Q~Q9BBS O~801231",
       WpRecord{"Q1ABC", "Q9BBS", "801231", "", "", "", ""}, {"", "Checking C~Q1ABC"}},
      {"line of another form that begins with On", "On the air tonight at eight", std::nullopt,
       {"Rejected  Bad update line", "Bad formatOn the air tonight a"}},
      {"\"on\" in lower case passed over", "on 201222 Q1ABC @ Q9BBS zip 1 A B", std::nullopt, {""}},
  };
  for (const auto& c : cases) {
    // A new console and a new Fallowby for each case let rows and run count start from nothing.
    // The console is declared first and so outlives the object built on it.
    platform::ScriptedConsole con;
    merge::Fallowby f(con);
    const auto fields = merge::CheckIncomingLine(f, c.line);
    EXPECT_EQ(fields.has_value(), c.fields.has_value()) << c.name;
    if (fields && c.fields) {
      EXPECT_EQ(*fields, *c.fields) << c.name;
    }
    // Only a line that passes is counted; one passed over or rejected leaves the count at 0.
    EXPECT_EQ(f.runCount, c.fields ? 1 : 0) << c.name;
    std::vector<std::string> rows;
    for (int r = 1; r <= static_cast<int>(c.rows.size()); ++r) rows.push_back(con.screen().RowTrimmed(r));
    EXPECT_EQ(rows, c.rows) << c.name;
    // The loop above reads just as many rows as the case expects, so this looks one row further to
    // catch a message too many.
    EXPECT_EQ(con.screen().RowTrimmed(static_cast<int>(c.rows.size()) + 1), "") << c.name;
  }
}

TEST(CheckIncomingLine, AStoredLineIsFiledWithItsOwnBytes) {
  // The records run from all seven fields filled to callsign and home BBS alone, so the round trip
  // also covers tags that must stay out of the line.
  const common::WpRecord records[] = {
      {"Q1ABC", "Q9BBS.#NY.USA.NA", "910906", "920101", "ANN", "12345", "MY TOWN"},
      {"Q1ABC", "Q9BBS", "", "", "", "", ""},
      {"Q1ABC", "Q9BBS", "910906", "", "", "", "SOME TOWN ON SEA"},
      {"Q1ABC", "Q9BBS", "", "", "BOB", "", ""},
  };
  for (const auto& r : records) {
    const std::string stored = common::BuildRecordLine(r);
    platform::ScriptedConsole con;
    merge::Fallowby f(con);
    // A built record line ends in CR LF, and an incoming line is handed over without its end, so
    // the last two characters are cut off.
    const auto fields = merge::CheckIncomingLine(f, stored.substr(0, stored.size() - 2));
    ASSERT_TRUE(fields.has_value()) << stored;
    EXPECT_EQ(common::BuildRecordLine(*fields), stored);
  }
  // A field the incoming line gives without a value keeps its tag in the filed record.
  platform::ScriptedConsole con;
  merge::Fallowby f(con);
  const auto fields = merge::CheckIncomingLine(f, "C~Q1ABC O~ Q~Q9BBS N~\x01");
  ASSERT_TRUE(fields.has_value());
  // The tags come out in stored order, Q~ ahead of O~, whatever order they came in. The control
  // byte after N~ leaves no value, yet the tag is kept just like the empty O~.
  EXPECT_EQ(common::BuildRecordLine(*fields), "C~Q1ABC Q~Q9BBS O~ N~ \r\n");
}

TEST(CheckIncomingLine, BadFormatTextsShareTheirRow) {
  platform::ScriptedConsole con;
  merge::Fallowby f(con);
  // One console and one Fallowby serve all three calls, because the point is where the next text
  // lands after the one before.
  merge::CheckIncomingLine(f, "C~Q1ABC Q~Q9BBS N~JO~E");
  merge::CheckIncomingLine(f, "C~Q2ABC Q~Q9BBS Z~1~2");
  merge::CheckIncomingLine(f, "C~Q3ABC Q~Q9BBS");
  // A bad-format text does not end its row, so the second follows straight on, each cut to 20
  // characters of its line. The passed line starts a new row.
  EXPECT_EQ(con.screen().RowTrimmed(1), "Bad formatC~Q1ABC Q~Q9BBS N~JOBad formatC~Q2ABC Q~Q9BBS Z~1~");
  EXPECT_EQ(con.screen().RowTrimmed(2), "Checking C~Q3ABC");
  EXPECT_EQ(f.runCount, 1);
}

}  // namespace
