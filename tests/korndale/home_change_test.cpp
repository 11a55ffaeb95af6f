// The home BBS change: its dialog and its step in the scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_support.h"

namespace {

using testsupport::AllScreensWith;
using testsupport::DumpRow;
using testsupport::FirstScreenWith;
using testsupport::LastScreenWith;
using testsupport::PromptRow;
using testsupport::ScanFixture;
using editor::State;
using Rows = std::vector<std::string>;

const std::string kNew = "K2XYZ.#NNJ.NJ.USA.NA";

std::string Shown(const std::string& entry) { return entry.substr(0, entry.find_last_not_of(" \r\n") + 1); }

class HomeChange : public ScanFixture {};

TEST_F(HomeChange, DialogTakesOldAndNewHome) {
  con.Line("k2xyz").Line("  k2xyz.#nnj.nj.usa.na  ").Keys("Y");
  EXPECT_EQ(editor::HomeChangeDialog(k).state, State::BulkScan);
  EXPECT_EQ(k.scan.oldHome, "K2XYZ");
  EXPECT_EQ(k.scan.newHome, kNew);
  EXPECT_EQ(k.scan.scanMode, editor::ScanMode::HomeChange);
  EXPECT_FALSE(k.scan.askEach);
  const std::string first = FirstScreenWith(con, "What HOME BBS", 25);
  EXPECT_NE(DumpRow(first, 17).find("Change HOME BBS address for all users of a BBS"), std::string::npos);
  EXPECT_EQ(DumpRow(first, 25), PromptRow("What HOME BBS do you wish to change ? <Q>uit"));
  EXPECT_EQ(DumpRow(first, 24), std::string(19, ' ') + "?");
  EXPECT_EQ(DumpRow(FirstScreenWith(con, "Enter the Call", 25), 25),
            PromptRow("Enter the Call & address of the new HOME BBS or <Q>uit"));
  const std::string confirm = LastScreenWith(con, "Are you sure", 25);
  const std::string box = "All @ K2XYZ to " + kNew + " ";
  EXPECT_EQ(DumpRow(confirm, 17).find(box), size_t(common::CentreColumn(box.size()) - 1));
  EXPECT_EQ(DumpRow(confirm, 25), PromptRow("Are you sure this is what you want ! <A>sk before changing <Y>es <N>o "));
  EXPECT_EQ(DumpRow(confirm, 24), "");
}

TEST_F(HomeChange, QuitGoesBackToTheServiceMenu) {
  for (const char* answers : {"q\r", "K2XYZ\rQ\r"}) {
    con.Keys(answers);
    EXPECT_EQ(editor::HomeChangeDialog(k).state, State::ServiceMenu) << answers;
  }
}

TEST_F(HomeChange, NoAsksAgainAndAskSetsAskEach) {
  con.Line("K2XYZ").Line(kNew).Keys("N").Line("K3ABC").Line("K3ABC.NA").Keys("a");
  EXPECT_EQ(editor::HomeChangeDialog(k).state, State::BulkScan);
  EXPECT_EQ(k.scan.oldHome, "K3ABC");
  EXPECT_TRUE(k.scan.askEach);
}

TEST_F(HomeChange, MatchesExactlyUpToTheFirstDot) {
  const std::string same = "C~K1AAA Q~K2XYZ.#NNJ.NJ.USA.NA O~910101 N~A \r\n";
  const std::string longer = "C~K2AAA Q~K2XYZA.#NNJ.NJ.USA.NA O~910101 \r\n";
  const std::string bare = "C~K3AAA Q~K2XYZ O~910101 \r\n";
  const std::string lower = "C~K4AAA Q~k2xyz.#nnj.nj.usa.na O~910101 \r\n";
  const std::string old = "C~K5AAA Q~K2XYZ.OLD JUNK O~910101 \r\n";
  const std::string orphan = "Q~K2XYZ.OLD O~910101 \r\n";
  dir.Write("0A.WP", same + longer + bare + lower + old + orphan);
  con.Line("K2XYZ").Line(kNew).Keys("Y");
  EXPECT_EQ(RunUntilMainMenu(State::HomeChangeDialog).state, State::MainMenu);
  // The changed entry is rebuilt from its fields: text outside them is gone.
  EXPECT_EQ(dir.Read("0A.WP"), same + longer + bare + lower + "C~K5AAA Q~" + kNew + " O~910101 \r\n" + orphan);
  EXPECT_EQ(ScanTranscript(), (Rows{"K1AAA", "Changed this hierarchical address", Shown(same), "To " + kNew, "K2AAA",
                                    "K3AAA", "K4AAA", "K5AAA", "Changed this hierarchical address", Shown(old),
                                    "To " + kNew, " Rejected bad formatting", "~BADONE " + Shown(orphan)}));
  EXPECT_EQ(Rejects(), "~BADONE " + orphan.substr(0, orphan.size() - 1) + "\r\n");
  EXPECT_NE(SummaryBox().find(" Found & cleaned up 1 lines , You have 0 Vexor files"), std::string::npos);
  EXPECT_EQ(k.listingTotal, 0);
}

TEST_F(HomeChange, SummaryOfACleanRunIsZeroAndZero) {
  dir.Write("0A.WP", "C~K1AAA Q~K2XYZ.OLD O~910101 \r\n" "C~K2AAA Q~K9BBS.NA O~910101 \r\n");
  con.Line("K2XYZ").Line(kNew).Keys("Y");
  RunUntilMainMenu(State::HomeChangeDialog);
  const std::string box = " Found & cleaned up 0 lines , You have 0 Vexor files";
  EXPECT_EQ(SummaryBox().find(box), size_t(common::CentreColumn(box.size()) - 1));
}

TEST_F(HomeChange, EmptyNewHomeLeavesTheFieldOut) {
  dir.Write("0A.WP", "C~K1AAA Q~K2XYZ.OLD O~910101 N~A \r\n" "C~K2AAA Q~K9BBS.NA O~910101 \r\n");
  con.Line("K2XYZ").Line("").Keys("Y");
  RunUntilMainMenu(State::HomeChangeDialog);
  EXPECT_EQ(dir.Read("0A.WP"), "C~K1AAA O~910101 N~A \r\n" "C~K2AAA Q~K9BBS.NA O~910101 \r\n");
  EXPECT_EQ(k.scan.newHome, "");
}

TEST_F(HomeChange, AskEachWithYesNoAndDontAsk) {
  const std::string e1 = "C~K1AAA Q~K2XYZ.OLD O~910101 \r\n", e2 = "C~K2AAA Q~K2XYZ.OLD O~910102 \r\n",
                    e3 = "C~K3AAA Q~K2XYZ.OLD O~910103 \r\n", e4 = "C~K4AAA Q~K2XYZ.OLD O~910104 \r\n";
  dir.Write("0A.WP", e1 + e2 + e3 + e4);
  con.Line("K2XYZ").Line(kNew).Keys("A").Keys("y").Keys("N").Keys("d");
  RunUntilMainMenu(State::HomeChangeDialog);
  auto changed = [](std::string e) { return e.replace(10, 9, kNew); };
  EXPECT_EQ(dir.Read("0A.WP"), changed(e1) + e2 + changed(e3) + changed(e4));
  EXPECT_FALSE(k.scan.askEach) << "D asks no more";
  const auto questions = AllScreensWith(con, "<Y>es <N>o <D>ont ask anymore", 24);
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(DumpRow(questions[0], 25), Shown(e1));
  EXPECT_EQ(DumpRow(questions[0], 24), "Change Home to " + kNew + " <Y>es <N>o <D>ont ask anymore ?");
  EXPECT_EQ(DumpRow(questions[2], 25), Shown(e3));
  EXPECT_EQ(con.tones.size(), 3u);
  // Each answer's report stands clear of the question; the entry left alone
  // is reported with its line, both in view.
  const Rows reports = testsupport::ShownRows(questions[2], 23);
  EXPECT_EQ(reports, (Rows{"K1AAA", "Changed this hierarchical address", Shown(e1), "To " + kNew, "K2AAA",
                           "Left this file unchanged", Shown(e2), "K3AAA"}));
  EXPECT_EQ(DumpRow(FirstScreenWith(con.looks, "Hit any key", 25), 25), std::string(9, ' ') + "  Hit any key & wait to stop");
}

}  // namespace
