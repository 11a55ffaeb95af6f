// The server's files beside the WP files: the routes file kept in the lookup
// file's format, SERVER.BID, SERVER.SEQ and the station's BID numbers, the
// message texts, and the batch that reaches the disk whole or not at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/run_error.h"
#include "server/outbox.h"
#include "server/routes_file.h"
#include "server/server_batch.h"
#include "server/server_state.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"

namespace {

using testsupport::ErrorOf;
using testsupport::TempDir;

// Saves what the keeper learned, as the server's batch does.
void Save(merge::RoutesKeeper& keeper) {
  const std::string text = keeper.TextToSave();
  if (text.empty()) return;
  platform::files::ReplaceAll(keeper.fileName(), text);
  keeper.Saved();
}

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
  Save(keeper);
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
  Save(keeper);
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
    EXPECT_EQ(ErrorOf([&] { Save(keeper); }), platform::kDiskFull);
  }
  EXPECT_FALSE(dir.Has("ROUTES.TXT"));
  Save(keeper);
  EXPECT_EQ(dir.Read("ROUTES.TXT"), "Q6BBS .#SEA.WA.USA.NOAM\r\n");
}

TEST(BidJournal, KeepsTheLastTenThousandAndHowFarEachWorkFileIsHandled) {
  TempDir dir;
  dir.Write("WP/.keep", "");
  merge::BidJournal journal("WP/");
  journal.Load();
  for (int i = 0; i < 10005; ++i) journal.Add("B" + std::to_string(i));
  journal.Add("B10004");  // a copy again: kept once
  journal.SetHandledUpTo("MAIL/IN.MSG.WORK2", 4711);
  journal.staged = true;
  dir.Write("WP/SERVER.BID", journal.Text());

  merge::BidJournal again("WP/");
  again.Load();
  EXPECT_FALSE(again.Handled("B4")) << "the oldest went";
  EXPECT_TRUE(again.Handled("B5"));
  EXPECT_TRUE(again.Handled("B10004"));
  EXPECT_EQ(again.bids().size(), merge::kBidsKept);
  EXPECT_EQ(again.HandledUpTo("MAIL/IN.MSG.WORK2"), 4711u);
  EXPECT_EQ(again.HandledUpTo("MAIL/IN.MSG.WORK1"), 0u);
  EXPECT_TRUE(again.staged);
  EXPECT_EQ(again.Text(), journal.Text());
  EXPECT_TRUE(again.Text().ends_with("B10004\r\n~WORK 4711 MAIL/IN.MSG.WORK2\r\n~STAGED\r\n"));
}

TEST(BidJournal, AFileThatIsNoJournalIsAnErrorNamingIt) {
  struct Case {
    const char* name;
    const char* text;
    int error;
  } const cases[] = {
      {"empty", "", 0},
      {"an older version's reply owed", "A1\r\nOWED 7\r\n", 0},
      {"binary garbage", "A1\r\n\x01\x02\xff\r\n", platform::kInputPastEnd},
      {"a work note without its offset", "~WORK MAIL/IN.WORK1\r\n", platform::kInputPastEnd},
      {"an unknown mark", "~WHAT\r\n", platform::kInputPastEnd},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("SERVER.BID", c.text);
    merge::BidJournal journal("");
    try {
      journal.Load();
      EXPECT_EQ(c.error, 0) << c.name;
    } catch (const platform::RunError& e) {
      EXPECT_EQ(e.number(), c.error) << c.name;
      EXPECT_EQ(e.file(), "SERVER.BID") << c.name;
    }
  }
  TempDir dir;
  dir.Write("SERVER.BID", "A1\r\nOWED 7\r\n");
  merge::BidJournal journal("");
  journal.Load();
  EXPECT_TRUE(journal.Handled("OWED"));
}

TEST(ServerSeq, AMissingOrDamagedNumberIsNone) {
  struct Case {
    const char* text;  // nullptr: no file
    std::optional<int64_t> number;
  } const cases[] = {{nullptr, std::nullopt}, {"41\r\n", 41},           {"4x1\r\n", std::nullopt},
                     {"", std::nullopt},      {"9999999999999999\r\n", std::nullopt}};
  for (const Case& c : cases) {
    TempDir dir;
    if (c.text) dir.Write("SERVER.SEQ", c.text);
    EXPECT_EQ(merge::ReadLastNumber(""), c.number) << (c.text ? c.text : "no file");
  }
  TempDir dir;
  dir.Write("UPDATE.DAT", "261399\r\n");
  EXPECT_EQ(merge::ReadLastUpdateDate(""), std::nullopt);
  dir.Write("UPDATE.DAT", merge::LastUpdateDateText("261224"));
  EXPECT_EQ(merge::ReadLastUpdateDate(""), "261224");
}

TEST(StationNumbers, TwelveCharactersRoundAgainAndNeverOneThatMayBeAbout) {
  struct Case {
    const char* name;
    const char* station;
    std::vector<std::string> noted;   // BIDs still about
    std::optional<int64_t> last;      // SERVER.SEQ
    std::vector<int64_t> next;        // the numbers given, in order
  } const cases[] = {
      {"after the last", "Q1BBS", {}, 41, {42, 43}},
      {"no SERVER.SEQ: above every one about", "Q1BBS", {"1_Q1BBS", "2_q1bbs", "7_Q2BBS", "X_Q1BBS"}, std::nullopt,
       {3, 4}},
      {"a number too long for 12 characters: above every one about", "Q1BBS", {"5_Q1BBS"}, 999999999999999, {6}},
      {"round again past the largest, skipping those about", "Q1BBS", {"1_Q1BBS", "3_Q1BBS"}, 999998,
       {999999, 2, 4}},
      {"a six-letter station has five digits", "Q1BBSX", {}, 99998, {99999, 1}},
  };
  for (const Case& c : cases) {
    merge::StationNumbers numbers(c.station);
    for (const auto& bid : c.noted) numbers.NoteBid(bid);
    std::optional<int64_t> last = c.last;
    for (int64_t expected : c.next) {
      last = numbers.Next(last, "SERVER.SEQ");
      EXPECT_EQ(*last, expected) << c.name;
      EXPECT_LE(merge::StationBid(*last, c.station).size(), 12u) << c.name;
    }
  }
  merge::StationNumbers full("Q1BBSX");
  for (int n = 1; n <= 99999; ++n) full.NoteBid(std::to_string(n) + "_Q1BBSX");
  EXPECT_EQ(ErrorOf([&] { full.Next(5, "SERVER.SEQ"); }), platform::kInputPastEnd);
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

TEST(Outbox, MessageTextsAndTheBidsAFileHolds) {
  TempDir dir;
  const std::string one =
      "SP Q4TOM @ Q4BBS.#MUC.BY.DEU.EU < Q1BBS $1_Q1BBS\r\nWP reply\r\nQ9ZZZ not on file\r\n/EX\r\n";
  EXPECT_EQ(merge::MessageText(Reply("1_Q1BBS")), one);
  EXPECT_EQ(merge::StationBid(1, "Q1BBS"), "1_Q1BBS");
  dir.Write("OUT.MSG", one + "SP X < Y $OTHER\nt\n/EX\n" + "SP X < Y\r\n/EX");
  std::vector<std::string> bids;
  merge::ForEachBidIn("OUT.MSG", [&](std::string_view bid) { bids.emplace_back(bid); });
  EXPECT_EQ(bids, (std::vector<std::string>{"1_Q1BBS", "OTHER"}));
  EXPECT_FALSE(merge::OutboxFree("OUT.MSG"));
  EXPECT_TRUE(merge::OutboxFree("NONE.MSG"));
  dir.Write("EMPTY.MSG", "");
  EXPECT_TRUE(merge::OutboxFree("EMPTY.MSG"));
}

// Three files a batch changes: one replaced, one made, one written at an offset.
struct BatchFixture {
  TempDir dir;
  BatchFixture() {
    dir.Write("WP/0A.WP", "old A\r\n");
    dir.Write("WP/SERVER.QUE", "queued\r\nhalf");
  }
  merge::ServerBatch Batch() const {
    merge::ServerBatch batch;
    batch.Replace(platform::files::WritePath("WP/0A.WP"), "WP/0A.WP", "new A\r\n");
    batch.Replace(platform::files::WritePath("ROUTES.TXT"), "ROUTES.TXT", "Q6BBS .#SEA.WA.USA.NOAM\r\n");
    batch.WriteAt("WP/SERVER.QUE", 8, "next\r\n");
    return batch;
  }
  // 0: every file as it was; 1: every file as the batch makes it; -1: a mix.
  int State() const {
    const bool oldA = dir.Read("WP/0A.WP") == "old A\r\n";
    const bool noRoutes = !dir.Has("ROUTES.TXT");
    const std::string queue = dir.Read("WP/SERVER.QUE");
    if (oldA && noRoutes && queue == "queued\r\nhalf") return 0;
    if (!oldA && !noRoutes && queue == "queued\r\nnext\r\n") return 1;
    return -1;
  }
};

TEST(ServerBatch, WholeOrNotAtAllAtEveryFailureAndEveryRedo) {
  {
    BatchFixture f;
    f.Batch().Commit("WP/");
    EXPECT_EQ(f.State(), 1);
    EXPECT_FALSE(f.dir.Has("WP/SERVER.RDO"));
    EXPECT_FALSE(merge::ServerBatch::RedoLeftOver("WP/"));
  }
  // A write, flush or rename that fails at any step: the files are all old,
  // or the record stays and its redo (done twice, as a second crash would) makes them all new.
  int failures = 0;
  for (auto op : {platform::files::FaultOp::Write, platform::files::FaultOp::Flush, platform::files::FaultOp::Rename,
                  platform::files::FaultOp::DirectoryFlush}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("fault " + std::to_string(static_cast<int>(op)) + ":" + std::to_string(nth));
      BatchFixture f;
      int error = 0;
      {
        platform::files::FaultGuard fault(op, nth, platform::kDiskFull);
        error = ErrorOf([&] { f.Batch().Commit("WP/"); });
      }
      if (error == 0) {
        EXPECT_EQ(f.State(), 1);
        break;
      }
      ++failures;
      EXPECT_EQ(error, platform::kDiskFull);
      if (!f.dir.Has("WP/SERVER.RDO")) {
        EXPECT_NE(f.State(), -1);
        continue;
      }
      EXPECT_TRUE(merge::ServerBatch::RedoLeftOver("WP/"));
      EXPECT_EQ(f.State(), 1);
      f.dir.Write("WP/SERVER.RDO", "");
      EXPECT_EQ(ErrorOf([] { merge::ServerBatch::RedoLeftOver("WP/"); }), platform::kInputPastEnd);
    }
  }
  EXPECT_GT(failures, 8);
}

TEST(ServerBatch, ARecordCutShortIsNeverRedone) {
  BatchFixture f;
  {
    // The record on disk, the first file replaced, the second not.
    platform::files::FaultGuard fault(platform::files::FaultOp::Rename, 3, platform::kDiskFull);
    EXPECT_EQ(ErrorOf([&] { f.Batch().Commit("WP/"); }), platform::kDiskFull);
  }
  const std::string record = f.dir.Read("WP/SERVER.RDO");
  for (size_t cut : {size_t{0}, size_t{1}, record.size() / 2, record.size() - 1}) {
    f.dir.Write("WP/SERVER.RDO", record.substr(0, cut));
    try {
      merge::ServerBatch::RedoLeftOver("WP/");
      ADD_FAILURE() << "cut at " << cut;
    } catch (const platform::RunError& e) {
      EXPECT_EQ(e.number(), platform::kInputPastEnd);
      EXPECT_EQ(e.file(), "WP/SERVER.RDO");
    }
    EXPECT_EQ(f.State(), -1) << "the first file of the batch was replaced before the failure";
  }
}

}  // namespace
