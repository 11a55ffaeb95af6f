// The date purge as a scheduler runs it: no terminal, no standard input. Older
// entries go to KORNDALE.REJ and out of their files; a dry run writes nothing;
// a bad date is a usage error and a held lock ends the run with status 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "platform/db_lock.h"

namespace {

using e2e::DemoCopy;

// The entries of the demo's WP files that a purge before `date` removes (an
// entry without a last-on date is older than every real one), as reject
// entries, and the callsigns of those it keeps, by file. Two-digit years 81-99
// are 1981-1999, 00-80 are 2000-2080.
struct Expected {
  std::vector<std::string> rejects;
  std::map<std::string, std::vector<std::string>> kept;  // file -> "C~CALL " keys
  size_t purged = 0;
  size_t keptCount = 0;
};

long FourDigitDate(const std::string& yymmdd) {
  const long n = std::stol(yymmdd);
  return (n / 10000 <= 80 ? 20000000 : 19000000) + n;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ScheduledPurge : public DemoCopy {
 protected:
  static Expected PurgedDemo(const std::string& date);
  e2e::PlainRun Purge(std::vector<std::string> args) const {
    auto run = Run();
    run.args = std::move(args);
    return e2e::RunWithoutTerminal(run);
  }
};

Expected ScheduledPurge::PurgedDemo(const std::string& date) {
  Expected e;
  for (const auto& entry : std::filesystem::directory_iterator(e2e::SourcePath("examples/demo/WP"))) {
    const std::string name = "WP/" + entry.path().filename().string();
    if (!name.ends_with(".WP")) continue;
    const std::string text = Original(name);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      at = end + 2;
      const size_t o = line.find("O~");
      if (o == std::string::npos || FourDigitDate(line.substr(o + 2, 6)) < FourDigitDate(date)) {
        e.rejects.push_back(line + "\r\r");
        ++e.purged;
      } else {
        e.kept[name].push_back(line.substr(0, line.find(' ') + 1));
        ++e.keptCount;
      }
    }
  }
  std::sort(e.rejects.begin(), e.rejects.end());
  return e;
}

TEST_F(ScheduledPurge, MovesOlderEntriesToTheRejectFile) {
  const Expected e = PurgedDemo("240401");
  ASSERT_GT(e.purged, 3);

  const auto dry = Purge({"--purge-before", "240401", "--dry-run"});
  EXPECT_EQ(e2e::ExitCode(dry.status), 0) << dry.err;
  const std::string summary =
      "korndale: " + std::to_string(e.purged) + " purged as old, 0 removed as bad lines, " +
      std::to_string(e.keptCount) + " kept\n";
  EXPECT_EQ(dry.out, summary);
  EXPECT_TRUE(ChangedWpFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "KORNDALE.REJ"));

  const auto run = Purge({"--purge-before", "240401"});
  EXPECT_EQ(e2e::ExitCode(run.status), 0) << run.err;
  EXPECT_EQ(run.out, summary);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SortedLines(Read("KORNDALE.REJ")), e.rejects);
  for (const auto& [name, keys] : e.kept) {
    const std::string text = Read(name);
    EXPECT_EQ(SortedLines(text).size(), keys.size()) << name;
    for (const auto& key : keys) EXPECT_NE(text.find(key), std::string::npos) << name << " " << key;
  }
}

TEST_F(ScheduledPurge, RefusesABadDateAndAHeldLock) {
  // Only six digits forming a real date: the dialog's looser rule would purge everything for these.
  const std::vector<std::string> dates = {"2404",   "AB0401", "",       "2501011", "20240101", "251340",
                                          "25-01-01", "2501O1", "250101x", "250230", "240401 "};
  for (const std::string& date : dates) {
    const auto r = Purge({"--purge-before", date});
    EXPECT_EQ(e2e::ExitCode(r.status), 2) << date;
    EXPECT_NE(r.err.find("korndale: bad date " + date + ": "), std::string::npos) << date << r.err;
    EXPECT_NE(r.err.find("usage: korndale"), std::string::npos) << date;
    EXPECT_EQ(r.out, "") << date;
  }
  const std::vector<std::vector<std::string>> repeated = {{"--purge-before", "240401", "--purge-before", "200101"},
                                                          {"--purge-before", "240401", "--dry-run", "--dry-run"}};
  for (const auto& twice : repeated) {
    EXPECT_EQ(e2e::ExitCode(Purge(twice).status), 2) << twice.back();
  }
  EXPECT_TRUE(ChangedWpFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "KORNDALE.REJ"));
  EXPECT_EQ(e2e::ExitCode(Purge({"--purge-before", "240401", "--wait", "soon"}).status), 2);
  EXPECT_EQ(e2e::ExitCode(Purge({"--frobnicate"}).status), 2);
  const auto help = Purge({"--help"});
  EXPECT_EQ(e2e::ExitCode(help.status), 0);
  EXPECT_NE(help.out.find("--purge-before YYMMDD"), std::string::npos);

  platform::DatabaseLock other("WP/", "fallowby");
  ASSERT_TRUE(other.TryTake());
  const auto r = Purge({"--purge-before", "240401", "--wait", "0.3"});
  EXPECT_EQ(e2e::ExitCode(r.status), 3);
  EXPECT_TRUE(ChangedWpFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "KORNDALE.REJ"));
}

TEST_F(ScheduledPurge, AMissingDatabaseDirectoryIsError76EvenInADryRun) {
  dir_.Write("KORNDALE.CFG", "MERIVN_DIR = NOWHERE/\r\nWP_FILE_TYPE = S\r\n");
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"--purge-before", "240401"};
    if (dry) args.push_back("--dry-run");
    const auto r = Purge(args);
    EXPECT_EQ(e2e::ExitCode(r.status), 1) << dry;
    EXPECT_NE(r.err.find("Execution Error # 76"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << dry;
  }
}

TEST_F(ScheduledPurge, WithoutAStationItSaysWhereItLookedAndHowOneIsMade) {
  std::filesystem::remove(dir_.path() / "KORNDALE.CFG");
  const auto r = Purge({"--purge-before", "240401"});
  EXPECT_EQ(e2e::ExitCode(r.status), 1);
  EXPECT_NE(r.err.find("Execution Error # 53"), std::string::npos) << r.err;
  const std::string hint = "korndale: no KORNDALE.CFG in " + std::filesystem::canonical(dir_.path()).string() +
                           ": start the command in the station's directory; korndale --new-database DIR makes a "
                           "station\n";
  EXPECT_TRUE(r.err.ends_with(hint)) << r.err;
  EXPECT_TRUE(ChangedWpFiles().empty());
}

TEST_F(ScheduledPurge, EndsWithTheErrorReportOnStandardError) {
  // A WP file its run cannot rewrite: the database directory taken away mid-way
  // is hard to time, so the reject file is made a directory instead.
  std::filesystem::create_directories(dir_.path() / "KORNDALE.REJ");
  const auto r = Purge({"--purge-before", "240401"});
  EXPECT_EQ(e2e::ExitCode(r.status), 1);
  EXPECT_NE(r.err.find("Execution Error #"), std::string::npos) << r.err;
  EXPECT_NE(Read("ERROR.LOG").find("*** Korndale *** Execution error #"), std::string::npos);
  EXPECT_TRUE(ChangedWpFiles().empty()) << "nothing leaves a WP file before its reject entry is safe";
}

}  // namespace
