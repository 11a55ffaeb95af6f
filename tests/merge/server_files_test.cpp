// The server's files beside the WP files: the routes file kept in the lookup
// file's format, SERVER.BID and SERVER.SEQ, and the outbox with its atomic append.
#include <gtest/gtest.h>

#include <string>

#include "merge/outbox.h"
#include "merge/routes_file.h"
#include "merge/server_state.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "support/errors.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ErrorOf;
using testsupport::TempDir;

merge::RouteMark Mark(const std::string& bbs, const std::string& routing, const std::string& date) {
  return {bbs, routing, date};
}

TEST(RoutesFile, KeepsTheLookupFileByteForByteAndAddsNewBbssAtItsEnd) {
  TempDir dir;
  // A lookup file with comments, a lower-case line, a line without a routing part and no last line end.
  const std::string before = "Q1BBS   .#NEV.NV.USA.NOAM    Reno, Nevada\r\n  q5bbs .#syd.nsw.aus.oc\r\nQ7BBS\r\nQ9BBS .#NY.USA.NOAM";
  dir.Write("HIERLOOK.TXT", before);
  merge::RoutesKeeper keeper("HIERLOOK.TXT");
  keeper.Load();
  keeper.Learn(Mark("Q1BBS", ".#NEV.NV.USA.NOAM", "261220"));   // known, same
  keeper.Learn(Mark("Q5BBS", ".#SYD.NSW.AUS.OC", "261220"));    // known, case aside
  keeper.Learn(Mark("Q6BBS", ".#SEA.WA.USA.NOAM", "261220"));   // new
  keeper.Learn(Mark("Q8BBS", ".#SJC.CA.USA.NOAM", "261219"));   // new, then seen newer and older
  keeper.Learn(Mark("Q8BBS", ".#SFO.CA.USA.NOAM", "261221"));
  keeper.Learn(Mark("Q8BBS", ".#OLD.CA.USA.NOAM", "200101"));
  keeper.Learn(Mark("Q9BBS", ".#NYC.NY.USA.NOAM", "261221"));   // changed
  keeper.Learn(Mark("Q9BBS", ".#NYC.NY.USA.NOAM", "261222"));   // the same change again
  keeper.Learn(Mark("Q7BBS", ".#LDN.GBR.EU", "261221"));        // a line without a routing part
  keeper.Save();
  EXPECT_EQ(dir.Read("HIERLOOK.TXT"), before + "\r\nQ6BBS .#SEA.WA.USA.NOAM\r\nQ8BBS .#SFO.CA.USA.NOAM\r\n");
  EXPECT_EQ(keeper.learned(), 2);
  ASSERT_EQ(keeper.changes().size(), 2u);
  EXPECT_EQ(keeper.changes()[0].bbs, "Q9BBS");
  EXPECT_EQ(keeper.changes()[0].inFile, ".#NY.USA.NOAM");
  EXPECT_EQ(keeper.changes()[0].seen, ".#NYC.NY.USA.NOAM");
  EXPECT_EQ(keeper.changes()[1].bbs, "Q7BBS");
  EXPECT_EQ(keeper.changes()[1].inFile, "");

  // Saved BBSs are known from then on: a later address is a change, and nothing is rewritten.
  keeper.Learn(Mark("Q6BBS", ".#TAC.WA.USA.NOAM", "261230"));
  keeper.Save();
  EXPECT_EQ(dir.Read("HIERLOOK.TXT"), before + "\r\nQ6BBS .#SEA.WA.USA.NOAM\r\nQ8BBS .#SFO.CA.USA.NOAM\r\n");
  EXPECT_EQ(keeper.TakeNewChanges().size(), 3u);
  EXPECT_TRUE(keeper.TakeNewChanges().empty());
}

TEST(RoutesFile, AMissingFileIsMadeAndAFailedWriteKeepsTheRoutesToSave) {
  TempDir dir;
  merge::RoutesKeeper keeper("ROUTES.TXT");
  keeper.Load();
  keeper.Learn(Mark("Q6BBS", ".#SEA.WA.USA.NOAM", "261220"));
  {
    platform::files::FaultGuard fault(platform::files::FaultOp::Write, 1, platform::kDiskFull);
    EXPECT_EQ(ErrorOf([&] { keeper.Save(); }), platform::kDiskFull);
  }
  EXPECT_FALSE(dir.Has("ROUTES.TXT"));
  keeper.Save();
  EXPECT_EQ(dir.Read("ROUTES.TXT"), "Q6BBS .#SEA.WA.USA.NOAM\r\n");
}

TEST(BidJournal, KeepsTheLastTenThousandAndTheRepliesOwed) {
  TempDir dir;
  dir.Write("WP/.keep", "");
  merge::BidJournal journal("WP/");
  journal.Load();
  journal.Add("OWED", 7);
  for (int i = 0; i < 10005; ++i) journal.Add("B" + std::to_string(i), std::nullopt);
  journal.Write();

  merge::BidJournal again("WP/");
  again.Load();
  EXPECT_FALSE(again.Handled("OWED")) << "a reply owed is handled again";
  EXPECT_EQ(again.PendingReply("OWED"), 7);
  EXPECT_FALSE(again.Handled("B5")) << "the oldest went, 10,000 kept with the one owed";
  EXPECT_TRUE(again.Handled("B6"));
  EXPECT_TRUE(again.Handled("B10004"));
  const std::string text = dir.Read("WP/SERVER.BID");
  EXPECT_EQ(text.substr(0, 14), "OWED 7\r\nB6\r\nB7");

  again.RepliesWritten({"OWED"});
  EXPECT_TRUE(again.Dirty());
  again.Write();
  merge::BidJournal third("WP/");
  third.Load();
  EXPECT_TRUE(third.Handled("OWED"));
  EXPECT_FALSE(third.PendingReply("OWED"));
}

TEST(ServerSeq, MissingIsZeroAndAFileWithoutANumberIsAnError) {
  TempDir dir;
  EXPECT_EQ(merge::ReadLastNumber(""), 0);
  merge::WriteLastNumber("", 41);
  EXPECT_EQ(dir.Read("SERVER.SEQ"), "41\r\n");
  EXPECT_EQ(merge::ReadLastNumber(""), 41);
  dir.Write("SERVER.SEQ", "4x1\r\n");
  EXPECT_EQ(ErrorOf([] { merge::ReadLastNumber(""); }), platform::kInputPastEnd);
  dir.Write("UPDATE.DAT", "261399\r\n");
  EXPECT_EQ(merge::ReadLastUpdateDate(""), std::nullopt);
  merge::WriteLastUpdateDate("", "261224");
  EXPECT_EQ(merge::ReadLastUpdateDate(""), "261224");
}

merge::OutMessage Reply(const std::string& bid) {
  merge::OutMessage m;
  m.to = "Q4TOM";
  m.at = "Q4BBS.#MUC.BY.DEU.EU";
  m.from = "Q1BBS";
  m.bid = bid;
  m.title = "WP reply";
  m.lines = {"Q9ZZZ not on file"};
  return m;
}

TEST(Outbox, AppendsWholeMessagesOnceEach) {
  TempDir dir;
  const std::string one =
      "SP Q4TOM @ Q4BBS.#MUC.BY.DEU.EU < Q1BBS $1_Q1BBS\r\nWP reply\r\nQ9ZZZ not on file\r\n/EX\r\n";
  EXPECT_EQ(merge::MessageText(Reply("1_Q1BBS")), one);
  EXPECT_EQ(merge::StationBid(1, "Q1BBS"), "1_Q1BBS");

  EXPECT_EQ(merge::AppendToOutbox("OUT.MSG", {Reply("1_Q1BBS")}), 1);
  EXPECT_EQ(dir.Read("OUT.MSG"), one);
  // The same BID again is left out; a file the BBS left without its last line end gets one.
  dir.Write("OUT.MSG", "SP X < Y $OTHER\r\nt\r\n/EX");
  EXPECT_EQ(merge::AppendToOutbox("OUT.MSG", {Reply("OTHER"), Reply("2_Q1BBS"), Reply("2_Q1BBS")}), 1);
  EXPECT_EQ(dir.Read("OUT.MSG"), "SP X < Y $OTHER\r\nt\r\n/EX\r\n" + merge::MessageText(Reply("2_Q1BBS")));
  EXPECT_EQ(merge::AppendToOutbox("OUT.MSG", {Reply("2_Q1BBS")}), 0);

  // A failed write leaves the file as it was.
  const std::string kept = dir.Read("OUT.MSG");
  for (auto op : {platform::files::FaultOp::Write, platform::files::FaultOp::Flush, platform::files::FaultOp::Rename}) {
    platform::files::FaultGuard fault(op, 1, platform::kDiskFull);
    EXPECT_EQ(ErrorOf([] { merge::AppendToOutbox("OUT.MSG", {Reply("3_Q1BBS")}); }), platform::kDiskFull);
    EXPECT_EQ(dir.Read("OUT.MSG"), kept);
  }
}

}  // namespace
