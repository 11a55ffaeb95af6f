// The listing and the help viewer of the built Korndale in a real terminal, on a
// copy of the demo database: three pages of listing with the navigation prompt,
// the end total and the previous total, then the help viewer's first page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"

namespace {

namespace fs = std::filesystem;
using e2e::At;
using e2e::kMenuPrompt;
using e2e::PromptRow;

const std::string kNavigation = "<A>ll <B>ack a letter <E>dit goto<L>ast letter <M>ore <Q>uit <S>tart over";

std::string TrimRight(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// The CR LF ended lines of a file, without their line ends.
std::vector<std::string> FileLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The rows the listing shows for the demo: each line with its file digit in front.
std::vector<std::string> DemoListing(const fs::path& wp) {
  std::vector<std::string> rows;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    for (const std::string& line : FileLines(wp / (std::string("0") + letter + ".WP")))
      rows.push_back(TrimRight("0" + line));
  return rows;
}

class DemoInATerminal : public e2e::DemoCopy {};

TEST_F(DemoInATerminal, ListingPagesTwiceAndReportsItsTotal) {
  const std::vector<std::string> rows = DemoListing(dir_.path() / "WP");
  ASSERT_GT(rows.size(), 46u) << "the demo must fill more than two pages";
  const std::string total = std::to_string(rows.size());

  e2e::PtySession t(Run());
  ReachMainMenu(t);
  t.Send("L");
  ASSERT_TRUE(t.WaitForRow(25, At(4, kNavigation)));
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(t.RowUtf8(r), rows[r - 1]) << "first page, row " << r << "\n" << t.Dump();
  EXPECT_EQ(t.RowUtf8(24), "");

  // Every 23 lines the navigation prompt; More brings the next page.
  for (size_t shown = 46; shown <= rows.size(); shown += 23) {
    t.Send("M");
    ASSERT_TRUE(t.WaitForRow(23, rows[shown - 1]));
    ASSERT_TRUE(t.WaitForRow(25, At(4, kNavigation)));
    EXPECT_EQ(t.RowUtf8(1), rows[shown - 23]) << t.Dump();
  }

  t.Send("m");
  const std::string endPrompt = "Hit any key to return to menu" + std::string(11, ' ') + " Total files  " + total;
  ASSERT_TRUE(t.WaitForRow(25, PromptRow(endPrompt)));
  EXPECT_EQ(t.RowUtf8(23), rows.back()) << t.Dump();

  t.Send("x");
  ASSERT_TRUE(t.WaitForRow(24, At(20, "Previous listing total was  " + total)));
  ASSERT_TRUE(t.WaitForRow(25, At(8, kMenuPrompt)));
  QuitFromMainMenu(t);
}

TEST_F(DemoInATerminal, HelpViewerFirstPage) {
  const std::vector<std::string> help = FileLines(dir_.path() / "WP" / "KORNDALE.HLP");
  ASSERT_GT(help.size(), 17u);

  e2e::PtySession t(Run());
  ReachMainMenu(t);
  t.Send("H");
  ASSERT_TRUE(t.WaitForRow(25, At(20, "Hit space bar to continue <P>age <Q>uit")));
  EXPECT_EQ(t.RowUtf8(1), std::string(79, '*'));
  EXPECT_EQ(t.RowUtf8(2), At(23, "Vexor database Generic Editor/Reader"));
  EXPECT_EQ(t.RowUtf8(4), std::string(79, '*'));
  for (int n = 1; n <= 17; ++n) EXPECT_EQ(t.RowUtf8(4 + n), TrimRight(help[n - 1])) << "help line " << n;
  EXPECT_EQ(t.RowUtf8(22), "");

  t.Send("q");
  ASSERT_TRUE(t.WaitForRow(25, At(8, kMenuPrompt)));
  QuitFromMainMenu(t);
}

}  // namespace
