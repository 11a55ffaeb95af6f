// Find, edit, delete and add in the built Korndale in a real terminal, and a
// run with the file callbook that SAMDATA names: the callsign-change
// questions, the fill of empty fields, a faulty file and a removed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/pty_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kOtto = "C~Q2XYC Q~Q2BBS.#SFL.FL.USA.NOAM O~960301 N~OTTO \r\n";
const std::string kAlice = "C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~960412 E~970412 N~ALICE Z~89501 L~RENO NV \r\n";
const std::string kWanda = "C~W9QQX Q~Q9BBS.#NY.USA.NOAM O~960401 \r\n";
const std::string kCallbook =
    "# callsign | first name | city | state | zip code | former callsign\n"
    "Q1ABC | Alice | Reno        | NV | 89501 |\n"
    "W9QQX | Wanda | Quail Creek | IL | 62999 | K9QQX\n";

class Database {
 public:
  Database() {
    std::string tmpl = (fs::temp_directory_path() / "wp-e2e-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
    Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = \r\n");
    Write("WP/0C.WP", kOtto + kAlice);
    Write("WP/0X.WP", kWanda);
    Write("CALLBOOK.TXT", kCallbook);
  }
  ~Database() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const fs::path& path() const { return path_; }
  std::map<std::string, std::string> WithCallbook() const { return {{"SAMDATA", (path_ / "CALLBOOK.TXT").string()}}; }

 private:
  fs::path path_;
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
  return text;
}

void QuitFromMainMenu(e2e::PtySession& t) {
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  t.Send("Q");
  const auto status = t.WaitForExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::ExitCode(*status), 0);
}

TEST(FindEditInATerminal, EditLines2And5SaveAndConfirm) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("q1abc\r");
  ASSERT_TRUE(t.WaitForRow(25, std::string(10, ' ') + "<A>nother <E>dit <C>allbook <S>ave <D>elete <Q>uit or Line#"));
  const char* rows[] = {"1. Callsign   - Q1ABC",  "2. Home BBS   - Q1BBS.#NEV.NV.USA.NOAM", "3. Last on    - 960412",
                        "4. Expires on - 970412", "5. Name       - ALICE",                  "6. Zipcode    - 89501",
                        "7. Location   - RENO NV"};
  for (int r = 3; r <= 9; ++r) EXPECT_EQ(t.RowCp437(r), rows[r - 3]) << t.Dump();
  EXPECT_EQ(t.RowCp437(10), "");

  t.Send("2");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter new Home BBS & Hier.address"));
  t.Send("q9bbs.#ny.usa.noam\r");
  ASSERT_TRUE(t.WaitForRow(4, "2. Home BBS   - Q9BBS.#NY.USA.NOAM"));
  t.Send("5");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter new Name"));
  t.Send("Alicia\r");
  ASSERT_TRUE(t.WaitForRow(7, "5. Name       - Alicia"));
  t.Send("S");
  ASSERT_TRUE(t.WaitForRowContains(17, "Are you sure you wish to record this file ?"));
  t.Send("S");
  QuitFromMainMenu(t);
  EXPECT_EQ(db.Read("WP/0C.WP"),
            kOtto + "C~Q1ABC Q~Q9BBS.#NY.USA.NOAM O~960412 E~970412 N~Alicia Z~89501 L~RENO NV \r\n");
}

TEST(FindEditInATerminal, DeleteAfterTheQuestion) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("Q1ABC\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ABC"));
  t.Send("D");
  ASSERT_TRUE(t.WaitForRowContains(17, "Are you sure you want to delete this file ?"));
  EXPECT_TRUE(t.WaitForRowContains(25, "<D>elete  <Q>uit"));
  t.Send("D");
  QuitFromMainMenu(t);
  EXPECT_EQ(db.Read("WP/0C.WP"), kOtto);
}

TEST(FindEditInATerminal, AddWithTodaysDate) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("S\r");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  t.Send("A");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
  const std::string before = Today();
  t.Send("q9new\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q9NEW"));
  t.Send("SS");
  QuitFromMainMenu(t);
  const std::string file = db.Read("WP/0W.WP");
  EXPECT_TRUE(file == "C~Q9NEW O~" + before + " \r\n" || file == "C~Q9NEW O~" + Today() + " \r\n") << file;
}

TEST(FindEditInATerminal, CallbookQuestionsAndFill) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path(), db.WithCallbook()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("k9qqx\r");
  ASSERT_TRUE(t.WaitForRowContains(17, "This call has been updated to W9QQX"));
  EXPECT_TRUE(t.WaitForRowContains(25, "Try <N>ew call W9QQX   Try <O>ld call K9QQX     <Q>uit ?"));
  t.Send("N");
  ASSERT_TRUE(t.WaitForRowContains(17, "W9QQX was formerly K9QQX"));
  EXPECT_TRUE(t.WaitForRowContains(25, "Try <N>ew call W9QQX     Try <O>ld call K9QQX <Q>uit ?"));
  t.Send("N");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - W9QQX"));
  t.Send("C");
  ASSERT_TRUE(t.WaitForRow(9, "7. Location   - QUAIL CREEK IL"));
  ASSERT_TRUE(t.WaitForRowContains(25, "<A>nother <E>dit"));
  EXPECT_EQ(t.RowCp437(7), "5. Name       - WANDA");
  EXPECT_EQ(t.RowCp437(8), "6. Zipcode    - 62999");
  t.Send("SS");
  QuitFromMainMenu(t);
  EXPECT_EQ(db.Read("WP/0X.WP"), "C~W9QQX Q~Q9BBS.#NY.USA.NOAM O~960401 N~WANDA Z~62999 L~QUAIL CREEK IL \r\n");
  EXPECT_TRUE(fs::exists(db.path() / "CALLBOOK.TXT.idx"));
}

TEST(FindEditInATerminal, CallbookRemovedWhileRunning) {
  Database db;
  e2e::PtySession t({e2e::KorndalePath(), db.path(), db.WithCallbook()});
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("Q1ABC\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ABC"));
  fs::remove(db.path() / "CALLBOOK.TXT");
  t.Send("C");  // Q1ABC is never looked up: only a redraw
  t.Send("A");
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("W9QQX\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - W9QQX"));
  t.Send("C");
  const auto status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Dump();
  EXPECT_EQ(e2e::ExitCode(*status), 1);
  EXPECT_NE(t.TerminalText().find("*** Sampai not installed"), std::string::npos) << t.TerminalText();
  EXPECT_EQ(db.Read("WP/0X.WP"), kWanda);
}

TEST(FindEditInATerminal, FaultyCallbookStopsTheStartWithItsLine) {
  Database db;
  db.Write("CALLBOOK.TXT", "W9QQX|Wanda|Quail Creek|IL|62999|\nQ1ABC|Alice|Reno|NV|89501|\n");
  e2e::PtySession t({e2e::KorndalePath(), db.path(), db.WithCallbook()});
  const auto status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Dump();
  EXPECT_EQ(e2e::ExitCode(*status), 2);
  // The message wraps at column 80; read it with the row breaks taken out.
  std::string text = t.TerminalText();
  std::erase(text, '\n');
  EXPECT_NE(text.find("korndale: callbook " + (db.path() / "CALLBOOK.TXT").string() +
                      ", line 2: Q1ABC is out of order: it comes after W9QQX (line 1); the entries must be sorted "
                      "by callsign"),
            std::string::npos)
      << t.TerminalText();
  EXPECT_EQ(db.Read("WP/0C.WP"), kOtto + kAlice);
}

}  // namespace
