// Fallowby run for real in a pseudo-terminal: the demo input merged into empty
// databases of both formats and into a filled one, compared byte for byte, and
// a merge killed at a checkpoint, which leaves every WP file whole and is
// completed to the same bytes by a second run of the same input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::At;
using e2e::PtySession;

using testsupport::FileMap;
using testsupport::FilesBesideTheLock;

class FallowbyRun : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> Start() {
    e2e::ProgramRun run{e2e::FallowbyPath(), dir_.path(), {}, 25, 80};
    return std::make_unique<PtySession>(run);
  }

  // From the start screen through one merge of `path` back to the start screen.
  void Merge(PtySession& s, const std::string& path) {
    ASSERT_TRUE(s.WaitForRow(25, At(7, "Do you wish to clean up the existing database  first  <Y>es <N>o <Q>uit ?")));
    s.Send("N");
    ASSERT_TRUE(s.WaitForRow(24, "What is the full input path, as in C:\\VEXOR\\ or Disk as in B:\\ <Q>uit ?"));
    s.Send(path + "\r");
    ASSERT_TRUE(s.WaitForRow(25, At(26, "Hit any key to return to menu")));
  }

  void Leave(PtySession& s) {
    s.Send(" ");
    ASSERT_TRUE(s.WaitForRowContains(25, "Do you wish to clean up"));
    s.Send("Q");
    ASSERT_TRUE(e2e::ExitsWith(s, 0));
  }

  testsupport::TempDir dir_;
};

TEST_F(FallowbyRun, DemoIntoAnEmptyDatabase) {
  e2e::CopyDemoInput(dir_.path());
  auto s = Start();
  Merge(*s, "in/");
  // The last messages of the run, above the prompt line.
  EXPECT_TRUE(s->WaitForScreenContains("Filed in < WP/0D.WP > Filesize is < 122  > Run count < 21 >"));
  EXPECT_TRUE(s->WaitForScreenContains("Edit Q0OLD Q~Q9BBS.#NY.USA.NOAM O~260301 N~Newer L~Rochester NY"));
  Leave(*s);
  EXPECT_EQ(FilesBesideTheLock(dir_.path() / "WP"), FilesBesideTheLock(e2e::SourcePath("tests/e2e/testdata/fallowby/empty-after")));
}

TEST_F(FallowbyRun, DemoIntoAnEmptyMasterLargeDatabase) {
  e2e::CopyDemoInput(dir_.path());
  dir_.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = L\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n");
  auto s = Start();
  Merge(*s, "IN/");
  Leave(*s);
  EXPECT_EQ(FilesBesideTheLock(dir_.path() / "WP"), FilesBesideTheLock(e2e::SourcePath("tests/e2e/testdata/fallowby/large-after")));
}

TEST_F(FallowbyRun, DemoIntoAFilledDatabase) {
  e2e::CopyDemoInput(dir_.path());
  fs::copy(e2e::SourcePath("tests/e2e/testdata/fallowby/filled-before"), dir_.path() / "WP");
  auto s = Start();
  Merge(*s, "IN/");
  Leave(*s);
  EXPECT_EQ(FilesBesideTheLock(dir_.path() / "WP"), FilesBesideTheLock(e2e::SourcePath("tests/e2e/testdata/fallowby/filled-after")));
}

// A database of 26 files and incoming lines that each replace a stored entry
// with a newer one; line n carries the date n + 1, so a record names its line.
struct KillFixture {
  static constexpr int kPerFile = 150;
  static constexpr int kLines = 120000;

  static std::string Callsign(char last, int n) {
    return std::string("Q") + static_cast<char>('0' + n % 10) + static_cast<char>('A' + (n / 10) % 26) +
           static_cast<char>('A' + n / 260) + last;
  }
  static std::string Record(const std::string& callsign, int date) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", date);
    return "C~" + callsign + " Q~Q9BBS.#NY.USA.NA O~" + text + " N~KILL L~SOME TOWN \r\n";
  }
  static FileMap Database() {
    FileMap db;
    for (char last = 'A'; last <= 'Z'; ++last)
      for (int n = 0; n < kPerFile; ++n) db[std::string("0") + last + ".WP"] += Record(Callsign(last, n), 0);
    return db;
  }
  // The file and callsign of incoming line i.
  static std::pair<std::string, std::string> Target(int i) {
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    const char last = static_cast<char>('A' + (h >> 8) % 26);
    return {std::string("0") + last + ".WP", Callsign(last, static_cast<int>((h >> 16) % kPerFile))};
  }
  static std::string Line(int i) {
    const std::string r = Record(Target(i).second, i + 1);
    return r.substr(0, r.size() - 2);
  }
  // One file after the lines 0 to last that go to it.
  static std::string FileAfter(const std::string& name, int last) {
    std::string text = Database()[name];
    for (int i = 0; i <= last; ++i) {
      if (Target(i).first != name) continue;
      const size_t at = text.find("C~" + Target(i).second + " ");
      const size_t end = text.find("\r\n", at);
      text = text.substr(0, at) + Line(i) + "\r\n" + text.substr(end + 2);
    }
    return text;
  }
  // The last line a file holds, by the dates of its records.
  static int LastApplied(const std::string& text) {
    int last = -1;
    for (size_t at = text.find("O~"); at != std::string::npos; at = text.find("O~", at + 2))
      last = std::max(last, std::atoi(text.substr(at + 2, 6).c_str()) - 1);
    return last;
  }
};

// Writes the fixture's database and its incoming lines as IN/0A.WP.
void WriteKillFixture(const testsupport::TempDir& dir) {
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
  fs::create_directories(dir.path() / "WP");
  for (const auto& [name, text] : KillFixture::Database()) dir.Write("WP/" + name, text);
  std::string input;
  for (int i = 0; i < KillFixture::kLines; ++i) input += KillFixture::Line(i) + "\r\n";
  dir.Write("IN/0A.WP", input);
}

TEST_F(FallowbyRun, RowTwentyFiveWhileMerging) {
  WriteKillFixture(dir_);
  auto s = Start();
  ASSERT_NO_FATAL_FAILURE(e2e::BeginMerge(*s, "IN/"));
  ASSERT_TRUE(s->WaitForTextAt(25, 50, " To > WP/0"));
  EXPECT_EQ(s->TextAt(25, 1, 29), "Fm > IN/0A.WP                ");
  EXPECT_EQ(s->TextAt(25, 30, 19), "Hit any key to stop");
  EXPECT_TRUE(s->WaitForScreenContains("Filed in < WP/"));
  // A key after a line: the line dialog on row 25; Q returns to the start screen.
  s->Send(" ");
  ASSERT_TRUE(s->WaitForRow(25, At(26, "Hit any key to continue or <Q>uit")));
  s->Send("Q");
  ASSERT_TRUE(s->WaitForRowContains(25, "Do you wish"));
  s->Send("Q");
  ASSERT_TRUE(e2e::ExitsWith(*s, 0));
}

// The merge stops itself at a checkpoint (the test seam WP_STOP_AT), having
// lost what the disk had not flushed, as a crash of the machine would; then it
// is killed. Every WP file is whole, all of them as after one and the same
// line, and the same input merged again completes the merge to the same bytes.
TEST_F(FallowbyRun, KilledInTheMiddleOfALargeMerge) {
  E2E_NEEDS_STOP_POINTS();
  FileMap uninterrupted;
  for (const auto& [name, text] : KillFixture::Database()) uninterrupted[name] = KillFixture::FileAfter(name, KillFixture::kLines - 1);
  const struct {
    const char* stopAt;
    bool asBefore;  // every file as before the merge: nothing had reached the disk for sure
  } cases[] = {
      // The first checkpoint's files renamed into place, their directory not flushed: the renames are lost.
      {"checkpoint-renamed:1", true},
      // The first checkpoint complete: what it wrote stays.
      {"checkpoint:1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopAt);
    testsupport::TempDir dir;
    WriteKillFixture(dir);
    {
      PtySession s(e2e::ProgramRun{e2e::FallowbyPath(), dir.path(), {{"WP_STOP_AT", c.stopAt}}, 25, 80});
      ASSERT_NO_FATAL_FAILURE(e2e::BeginMerge(s, "IN/"));
      // Slow under the sanitizers, so a longer wait.
      ASSERT_TRUE(s.WaitForStop(std::chrono::seconds(120))) << s.Dump();
      s.Kill();
    }
    FileMap left;
    for (const auto& [name, text] : FilesBesideTheLock(dir.path() / "WP"))
      if (name.size() == 5 && name.substr(2) == ".WP") left[name] = text;
    if (c.asBefore) {
      EXPECT_TRUE(left == KillFixture::Database());
    } else {
      int last = -1;
      for (const auto& [name, text] : left) last = std::max(last, KillFixture::LastApplied(text));
      EXPECT_GE(last, 0) << "the checkpoint wrote the lines filed before it";
      for (const auto& [name, text] : left) EXPECT_EQ(text, KillFixture::FileAfter(name, last)) << name;
    }
    EXPECT_EQ(left.size(), KillFixture::Database().size());

    // The same input merged again completes the merge; nothing the killed run left behind stays.
    PtySession again(e2e::ProgramRun{e2e::FallowbyPath(), dir.path(), {}, 25, 80});
    ASSERT_NO_FATAL_FAILURE(e2e::BeginMerge(again, "IN/"));
    // The whole merge of 120,000 lines: slow under the sanitizers, so a longer wait.
    ASSERT_TRUE(again.WaitUntil([&] { return again.RowUtf8(25).find("Hit any key to return to menu") != std::string::npos; },
                                std::chrono::seconds(120)))
        << again.Dump();
    again.Send(" Q");
    ASSERT_TRUE(again.WaitForExit().has_value());
    EXPECT_TRUE(FilesBesideTheLock(dir.path() / "WP") == uninterrupted);
    for (const auto& [name, text] : FilesBesideTheLock(dir.path() / "WP")) EXPECT_EQ(name.size(), 5u) << name;
  }
}

}  // namespace
