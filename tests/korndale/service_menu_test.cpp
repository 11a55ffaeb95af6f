// The service menu, its start-letter prompt and the reject viewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_support.h"
#include "wp/numbers.h"

namespace {

using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::ScanFixture;
using testsupport::ScreensWith;
using testsupport::ScreenWalk;
using editor::State;

// Drives the service menu and the reject viewer with scripted keys, then checks the state
// returned, the rows drawn and the options left in k.scan. One call handles one step and names the
// next state, so most tests call the step directly. Tests that pass from the viewer into the menu
// use RunUntilMainMenu, and their script must end with a key that quits the menu. The tests count
// one entry in con.snapshots for each key asked for, so the size of that list tells how many
// prompts came up.
const std::string kMenuPrompt = " <F>ilter <D>ate <B>ad\\add\\fix files <H>ome <R>ead rejects <Q>uit ";
const std::string kNotice = "No Reject file has been produced during this run ";
const std::string kPager = "<M>ore <S>tart over <Q>uit";
const platform::ToneRecord kShortTone{2000, 3};

class ServiceMenuTest : public ScanFixture {};

TEST_F(ServiceMenuTest, ShowsItsChoicesAndWaitsOnRow24) {
  con.Keys("Q");
  EXPECT_EQ(editor::ServiceMenu(k).state, State::MainMenu);
  ASSERT_EQ(con.snapshots.size(), 1u);
  const std::string shown = FirstScreenWith(con, "The functions available are listed below", 17);
  // find counts from 0, so 19 means column 20, where a text of 40 characters is centred on 80
  // columns.
  EXPECT_EQ(DumpRow(shown, 17).find("The functions available are listed below"), size_t{19});
  // The prompt's 66 characters, outer blanks included, start at column 7, hence six blanks in
  // front. Its own last blank is cut off because the dumped row has no trailing blanks.
  EXPECT_EQ(DumpRow(shown, 25), std::string(6, ' ') + kMenuPrompt.substr(0, kMenuPrompt.size() - 1));
  EXPECT_NE(DumpRow(shown, 1).find("White Pages"), std::string::npos);
  EXPECT_EQ(con.screen().row(), 24);
  EXPECT_EQ(con.screen().col(), 20);
}

// Letters work in either case, and a key the menu does not know returns ServiceMenu, which shows
// the menu again. B is missing here because it asks for a second key before it returns; the next
// test covers it.
TEST_F(ServiceMenuTest, KeysLeadToTheirStates) {
  const struct {
    const char* name;
    char key;
    State next;
  } cases[] = {
      {"Q", 'Q', State::MainMenu},          {"q", 'q', State::MainMenu},
      {"R", 'R', State::RejectViewer},      {"d", 'd', State::DatePurgeDialog},
      {"F", 'F', State::FilterDialog},      {"h", 'h', State::HomeChangeDialog},
      {"X", 'X', State::ServiceMenu},       {"Enter", '\r', State::ServiceMenu},
  };
  for (const auto& c : cases) {
    con.Keys(std::string(1, c.key));
    EXPECT_EQ(editor::ServiceMenu(k).state, c.next) << c.name;
  }
}

TEST_F(ServiceMenuTest, BadLineScanAsksForTheStartLetter) {
  con.Keys("b").Keys("k");
  EXPECT_EQ(editor::ServiceMenu(k).state, State::BulkScan);
  EXPECT_EQ(k.scan.startLetter, 'K');
  const std::string prompt = " Start with what last letter ? ( <Enter> for A )";
  // CentreColumn gives a column counted from 1, so one less is the number of blanks in front of
  // the prompt.
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "Start with what last letter", 25), 25),
            std::string(common::CentreColumn(prompt.size()) - 1, ' ') + prompt);
  con.Keys("B").Keys("\r");
  editor::ServiceMenu(k);
  EXPECT_EQ(k.scan.startLetter, 13) << "stored as it is; the scan reads it as A";
}

// The options are set to values that differ from their defaults, and Q then leaves without
// choosing a run, so whatever has changed was changed by showing the menu. Note that keepMode
// survives although the three flags set along with it are cleared.
TEST_F(ServiceMenuTest, EachShowingResetsTheRunOptionsButKeepsTheRest) {
  k.scan.scanMode = editor::ScanMode::Filter;
  k.scan.askEach = k.scan.fillAll = k.scan.noFillAsk = k.scan.keepMode = true;
  k.scan.startLetter = 'M';
  k.scan.purgeDate = "910906";
  k.scan.selections[0] = ".NA";
  k.scan.oldHome = "K2XYZ";
  k.scan.newHome = "K2XYZ.NA";
  con.Keys("Q");
  editor::ServiceMenu(k);
  EXPECT_EQ(k.scan.scanMode, editor::ScanMode::BadLines);
  EXPECT_FALSE(k.scan.askEach);
  EXPECT_FALSE(k.scan.fillAll);
  EXPECT_FALSE(k.scan.noFillAsk);
  EXPECT_TRUE(k.scan.keepMode);
  EXPECT_EQ(k.scan.startLetter, 'M');
  EXPECT_EQ(k.scan.purgeDate, "910906");
  EXPECT_EQ(k.scan.selections[0], ".NA");
  EXPECT_EQ(k.scan.oldHome, "K2XYZ");
  EXPECT_EQ(k.scan.newHome, "K2XYZ.NA");
}

TEST_F(ServiceMenuTest, MainMenuKeyCLeadsHere) {
  k.commandKey = 'C';
  EXPECT_EQ(editor::DispatchCommand(k).state, State::ServiceMenu);
}

class RejectViewerTest : public ScanFixture {};

// The notice screen takes keys as the menu does: X is unknown there and brings the menu up again,
// now with its usual box, and Q quits. Two keys therefore give two screens, with the notice on the
// first alone.
TEST_F(RejectViewerTest, NoFileGivesTheNoticeOnce) {
  con.Keys("X").Keys("Q");
  EXPECT_EQ(RunUntilMainMenu(State::RejectViewer).state, State::MainMenu);
  EXPECT_FALSE(dir.Has("KORNDALE.REJ"));
  EXPECT_EQ(con.tones, (std::vector<platform::ToneRecord>{kShortTone}));
  ASSERT_EQ(con.snapshots.size(), 2u);
  EXPECT_EQ(ScreensWith(con, kNotice, 17), 1u);
  ScreenWalk walk(con);
  walk.Next(kNotice, 17);
  EXPECT_FALSE(walk.Next("The functions available are listed below", 17).empty()) << "the menu after the notice";
}

// A file holding nothing but blanks and line ends counts as no rejects: it is removed and the
// notice appears. The single Q is enough because it answers the notice screen itself.
TEST_F(RejectViewerTest, ShortFileOfBlanksIsDeleted) {
  dir.Write("KORNDALE.REJ", "  \r\r\n \r\n");
  con.Keys("Q");
  RunUntilMainMenu(State::RejectViewer);
  EXPECT_FALSE(dir.Has("KORNDALE.REJ"));
  EXPECT_EQ(ScreensWith(con, kNotice, 17), 1u);
}

// The first Q leaves the pager and the second quits the service menu that follows.
TEST_F(RejectViewerTest, ShortFileWithTextIsShownAndKept) {
  dir.Write("KORNDALE.REJ", "C~K1A \r\r\n");
  con.Keys("Q").Keys("Q");
  RunUntilMainMenu(State::RejectViewer);
  EXPECT_EQ(dir.Read("KORNDALE.REJ"), "C~K1A \r\r\n");
  EXPECT_EQ(DumpRow(FirstScreenWith(con, kPager, 25), 1), "C~K1A");
  EXPECT_TRUE(con.tones.empty());
}

// The viewer asks for a key once per listing here, since the one entry fits on a page, so the
// snapshots count the listings. For "mQ" the M finds nothing more, sounds the tone and lists
// again, giving two listings and one tone.
TEST_F(RejectViewerTest, OneEntryAndThePagerKeys) {
  const std::string entry = "C~KABCA Q~K1BBS.NA O~910101 \r\r\n";
  const struct {
    const char* name;
    std::string keys;
    size_t listings;  // times the entry was listed
    size_t tones;
  } cases[] = {
      {"QuitLeaves", "Q", 1, 0},
      {"OtherKeyLeaves", "x", 1, 0},
      {"MoreAtTheEndStartsOverWithATone", "mQ", 2, 1},
      {"StartOverWithoutATone", "SQ", 2, 0},
  };
  for (const auto& c : cases) {
    dir.Write("KORNDALE.REJ", entry);
    // A new console and a new Korndale per case keep tones, snapshots and the page counter of one
    // case out of the next.
    platform::ScriptedConsole fresh;
    editor::Korndale viewer(fresh);
    fresh.Keys(c.keys);
    EXPECT_EQ(editor::RejectViewer(viewer).state, State::ServiceMenu) << c.name;
    EXPECT_EQ(fresh.snapshots.size(), c.listings) << c.name;
    for (const auto& shown : fresh.snapshots) {
      EXPECT_EQ(DumpRow(shown, 1), "C~KABCA Q~K1BBS.NA O~910101") << c.name;
      EXPECT_EQ(DumpRow(shown, 2), "") << c.name;
      EXPECT_EQ(DumpRow(shown, 25), std::string(26, ' ') + kPager) << c.name;
    }
    EXPECT_EQ(fresh.tones.size(), c.tones) << c.name;
    // An unread key would mean the viewer left earlier than the case expects.
    EXPECT_TRUE(fresh.ScriptDone()) << c.name;
  }
}

std::string Entries(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "C~K" + std::to_string(i) + "ABC Q~K1BBS.NA \r\r\n";
  return text;
}

TEST_F(RejectViewerTest, PagesOf23ScreenLines) {
  dir.Write("KORNDALE.REJ", Entries(30));  // 60 screen lines
  con.Keys("MMQ");
  editor::RejectViewer(k);
  ASSERT_EQ(con.snapshots.size(), 3u);
  ScreenWalk pages(con);
  const std::string first = pages.Next(kPager, 25);
  EXPECT_EQ(DumpRow(first, 1), "C~K1ABC Q~K1BBS.NA");
  EXPECT_EQ(DumpRow(first, 23), "C~K12ABC Q~K1BBS.NA") << "line 23 of the listing";
  EXPECT_EQ(DumpRow(first, 24), "");
  EXPECT_EQ(DumpRow(pages.Next(kPager, 25), 22), "C~K23ABC Q~K1BBS.NA") << "line 45, then line 46 empty";
  // The last page has 14 lines but still ends near the bottom, because the listing scrolls on
  // instead of starting again at row 1.
  EXPECT_EQ(DumpRow(pages.Next(kPager, 25), 22), "C~K30ABC Q~K1BBS.NA") << "the end of the file";
  // 60 lines less two pages of 23 leave 14, and the counter keeps that value when the viewer is
  // left.
  EXPECT_EQ(k.pageLines, 14);
  EXPECT_TRUE(con.tones.empty());
}

TEST_F(RejectViewerTest, CounterLeftByAnotherListingShortensTheFirstPage) {
  dir.Write("KORNDALE.REJ", Entries(3));
  k.pageLines = 20;
  con.Keys("MQ");
  editor::RejectViewer(k);
  ASSERT_EQ(con.snapshots.size(), 2u);
  const std::string first = FirstScreenWith(con, kPager, 25);
  EXPECT_EQ(DumpRow(first, 3), "C~K2ABC Q~K1BBS.NA") << "the pager after the third line";
  EXPECT_EQ(DumpRow(first, 4), "");
}

// The waiting key interrupts the listing and is then dropped. Taken as the pager's answer, x would
// leave the viewer with one snapshot; instead M continues the listing, and the third entry lands
// on row 5, its normal place.
TEST_F(RejectViewerTest, WaitingKeyBringsUpThePagerAfterTheCurrentLine) {
  dir.Write("KORNDALE.REJ", Entries(3));
  con.Waiting("x").Keys("MQ");
  editor::RejectViewer(k);
  ASSERT_EQ(con.snapshots.size(), 2u);
  ScreenWalk pages(con);
  const std::string first = pages.Next(kPager, 25);
  EXPECT_EQ(DumpRow(first, 1), "C~K1ABC Q~K1BBS.NA");
  EXPECT_EQ(DumpRow(first, 2), "") << "the waiting key is not the answer";
  EXPECT_EQ(DumpRow(pages.Next(kPager, 25), 5), "C~K3ABC Q~K1BBS.NA");
}

}  // namespace
