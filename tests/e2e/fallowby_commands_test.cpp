// Fallowby's commands run for real on a copy of the demo: the interactive merge
// waiting for the database lock of another process, and the unattended merge
// as a scheduler runs it, with its exit statuses, its output and MERGE.LOG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/files.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::At;
using e2e::ExitCode;
using e2e::PtySession;
using testsupport::FilesBesideTheLock;
using testsupport::LockHolder;

// The line Fallowby shows while `holder` keeps the lock.
std::string WaitMessage(const LockHolder& holder) {
  // The unattended test at the end of this namespace cuts its holder text out of this string by
  // position, so a change of wording before the comma must be followed there.
  return "Database in use by korndale (pid " + std::to_string(holder.pid()) + "), waiting - any key gives up";
}

// GoogleTest builds a new fixture for each test, so each starts from its own directory and no
// database file or lock carries over from the test before.
class FallowbyCommands : public ::testing::Test {
 protected:
  // The demo's configuration, lookup file and input directory, with an empty database.
  FallowbyCommands() { e2e::CopyDemoInput(dir_.path()); }

  // Starts Fallowby on a screen of 25 rows and 80 columns and takes it through the start screen to
  // the merge of IN/. Callers that want it to meet a held lock must create the LockHolder first.
  std::unique_ptr<PtySession> StartMerge() {
    auto s = std::make_unique<PtySession>(e2e::ProgramRun{e2e::FallowbyPath(), dir_.path(), {}, 25, 80});
    e2e::BeginMerge(*s, "IN/");
    return s;
  }

  testsupport::TempDir dir_;
};

TEST_F(FallowbyCommands, WaitsForTheLockAndAKeyGivesUp) {
  // Taken before Fallowby starts, and declared before the session, so the lock is still held when
  // the key is sent and the database is looked at.
  LockHolder holder(dir_.path() / "WP");
  ASSERT_TRUE(holder.held());
  auto s = StartMerge();
  ASSERT_TRUE(s->WaitForRow(1, WaitMessage(holder)));
  // Any key would do; x is not one of the start screen's own answers (Y, N, Q), so it can only
  // serve to give up the wait.
  s->Send("x");
  ASSERT_TRUE(s->WaitForRowContains(25, "Do you wish to clean up"));
  // The lock file itself is left out of the comparison. An empty result shows that the run which
  // gave up filed nothing.
  EXPECT_TRUE(FilesBesideTheLock(dir_.path() / "WP").empty());
  s->Send("Q");
  // Giving up by hand is an ordinary way out with status 0, unlike the unattended merge, which
  // ends with 3 when it cannot get the lock.
  ASSERT_TRUE(e2e::ExitsWith(*s, 0));
}

TEST_F(FallowbyCommands, AHolderKilledFreesTheLockAtOnce) {
  LockHolder holder(dir_.path() / "WP");
  ASSERT_TRUE(holder.held());
  auto s = StartMerge();
  ASSERT_TRUE(s->WaitForRow(1, WaitMessage(holder)));
  holder.Kill();
  // No key has been sent since the wait message, so reaching this prompt shows that the waiting
  // run took the freed lock by itself and went on to the end of the merge.
  ASSERT_TRUE(s->WaitForRow(25, At(26, "Hit any key to return to menu")));
  // The space answers the "any key" prompt and the Q then quits from the start screen.
  s->Send(" Q");
  ASSERT_TRUE(s->WaitForExit().has_value());
  // The expected files are those of a merge that never had to wait, so the wait must leave no
  // trace in the database.
  EXPECT_EQ(FilesBesideTheLock(dir_.path() / "WP"), FilesBesideTheLock(e2e::SourcePath("tests/e2e/testdata/fallowby/empty-after")));
}

// One unattended run as a scheduler makes it: no terminal, standard input
// from /dev/null, its output read whole; with a file size limit when given.
e2e::PlainRun RunScheduled(const fs::path& dir, std::vector<std::string> args, uint64_t fileSizeLimit = 0) {
  e2e::ProgramRun run{e2e::FallowbyPath(), dir};
  run.args = std::move(args);
  // Zero means no limit, which is how the tests other than the full disk one run.
  run.fileSizeLimit = fileSizeLimit;
  return e2e::RunWithoutTerminal(run, std::chrono::seconds(20));
}

// MERGE.LOG with the date and time of each line masked.
std::string MaskedLog(const testsupport::TempDir& dir) {
  // Turns "2026-01-02 03:04:05 | IN | ..." into "DATE | IN | ...". The bar is part of the pattern,
  // so a stamp in another form stays as it is and makes the exact comparison fail.
  return std::regex_replace(dir.Read("MERGE.LOG"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \|)"), "DATE |");
}

// The five outcomes add up to the lines read: 10 + 6 + 3 + 4 + 2 = 25. Changing the demo's input
// or its database means changing these counts too.
const std::string kDemoCounts = "25 lines read, 10 added, 6 replaced, 3 kept, 4 rejected, 2 not filed";

class UnattendedMerge : public e2e::DemoCopy {
 protected:
  const fs::path& Dir() const { return dir_.path(); }
};

TEST_F(UnattendedMerge, FilesAsTheInteractiveMergeAndLogsTheRun) {
  // The interactive merge of the same input on a second copy of the demo.
  testsupport::TempDir interactive;
  // Recursive, because the input and the database lie in subdirectories of the demo.
  fs::copy(e2e::SourcePath("examples/demo"), interactive.path(), fs::copy_options::recursive);
  {
    PtySession s(e2e::ProgramRun{e2e::FallowbyPath(), interactive.path(), {}, 25, 80});
    ASSERT_NO_FATAL_FAILURE(e2e::BeginMerge(s, "IN/"));
    ASSERT_TRUE(s.WaitForRowContains(25, "Hit any key to return to menu"));
    s.Send(" Q");
    ASSERT_TRUE(s.WaitForExit().has_value());
  }

  // The directory is given without the slash that the interactive run typed; both forms must find
  // the same input.
  const e2e::PlainRun run = RunScheduled(Dir(), {"--merge", "IN"});
  EXPECT_EQ(ExitCode(run.status), 0) << run.err;
  EXPECT_EQ(run.out, "fallowby: " + kDemoCounts + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(FilesBesideTheLock(Dir() / "WP"), FilesBesideTheLock(interactive.path() / "WP"));
  // The log repeats the input path as it was given, IN here and IN/ for the interactive run. That
  // is the only difference allowed between the two lines.
  EXPECT_EQ(MaskedLog(dir_), "DATE | IN | " + kDemoCounts + " | completed\r\n");
  EXPECT_EQ(MaskedLog(interactive), "DATE | IN/ | " + kDemoCounts + " | completed\r\n");

  // Again, the files named one by one, with the clean-up and the messages: nothing is newer now.
  const e2e::PlainRun again = RunScheduled(Dir(), {"--merge", "--clean", "--verbose", "IN/0A.WP", "IN/3Z.WP", "IN/7Q.WP"});
  EXPECT_EQ(ExitCode(again.status), 0) << again.err;
  // Still equal to the interactive result after a clean-up and a second merge, so repeating a
  // merge changes no byte.
  EXPECT_EQ(FilesBesideTheLock(Dir() / "WP"), FilesBesideTheLock(interactive.path() / "WP"));
  // Each text is searched with a line feed before it, so it has to stand at the start of an output
  // line and not merely somewhere in it.
  for (const char* row : {"0C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~260415", "Total done ", "Checking C~Q1ABC",
                          "Rejected  Bad callsign", "Bad formatC~QNODIG"})
    EXPECT_NE(again.out.find(std::string("\n") + row), std::string::npos) << row << "\n" << again.out;
  // Rejects carriage returns, escape sequences and other control bytes, which belong to a screen
  // and not to a scheduler's mail or log. The cast keeps bytes from 0x80 up from counting as
  // negative where char is signed.
  for (const char c : again.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
  // The 10 entries added and 6 replaced by the first run now meet their own dates and join the 3
  // kept before: 19. The rejected and unfiled lines come out the same each time.
  const std::string summary = "fallowby: 25 lines read, 0 added, 0 replaced, 19 kept, 4 rejected, 2 not filed\n";
  // Must stop the test here if the output is too short, since the unsigned subtraction below would
  // wrap round.
  ASSERT_GE(again.out.size(), summary.size());
  EXPECT_EQ(again.out.substr(again.out.size() - summary.size()), summary);
}

TEST(UnattendedMergeLog, VerbosePrintsOneMessageALineEachReasonAfterItsLine) {
  testsupport::TempDir dir;
  dir.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
  dir.Write("WP/0Z.WP", "C~Q1XYZ Q~Q1BBS.#NY.USA.NA O~900101 \r\n");
  const std::string place = "A PLACE WHOSE NAME RUNS WELL PAST THE EIGHTIETH COLUMN OF ANY SCREEN";
  // Three lines for three outcomes: a callsign without a digit, a home BBS without a digit, and a
  // good line that gets filed.
  dir.Write("IN.WP",
            "C~QNODIG Q~Q1BBS.#NY.USA.NA O~990101 \r\n"
            "C~Q1XYA Q~QBBS O~990101 \r\n"
            "C~Q1ABA Q~Q1BBS.#NY.USA.NA O~990101 N~ANN Z~12345 L~" + place + " \r\n");
  const e2e::PlainRun run = RunScheduled(dir.path(), {"--merge", "--verbose", "IN.WP"});
  EXPECT_EQ(ExitCode(run.status), 0) << run.err;
  // A bad line is shown by its first 20 characters, with the reason on the next line, while the
  // added line is printed whole although it runs past 80 columns. The file size is 52 characters
  // up to and including "L~", the 68 of the place, and 3 for the closing space, CR and LF: 55 + 68
  // = 123.
  EXPECT_EQ(run.out,
            "Bad formatC~QNODIG Q~Q1BBS.#NY\n"
            "Rejected  Bad callsign\n"
            "Bad formatC~Q1XYA Q~QBBS O~990\n"
            "Rejected  Bad QTH\n"
            "Checking C~Q1ABA\n"
            "Add C~Q1ABA Q~Q1BBS.#NY.USA.NA O~990101 N~ANN Z~12345 L~" + place + "\n"
            "Filed in < WP/0A.WP > Filesize is < " + std::to_string(55 + place.size()) + "  > Run count < 1 >\n"
            "fallowby: 3 lines read, 1 added, 0 replaced, 0 kept, 2 rejected, 0 not filed\n");
  // Without --verbose only the counts.
  const e2e::PlainRun quiet = RunScheduled(dir.path(), {"--merge", "IN.WP"});
  // The good line was stored by the run before, so the same input now counts it as kept; the two
  // bad lines are rejected again.
  EXPECT_EQ(quiet.out, "fallowby: 3 lines read, 0 added, 0 replaced, 1 kept, 2 rejected, 0 not filed\n");
  // A line kept says why: the same date, or a stored entry that is newer.
  const struct {
    // The whole content of IN.WP for one run. The stored entry is dated 990101, so the first line
    // ties with it and the second is a year older.
    const char* line;
    const char* why;
  } kept[] = {{"C~Q1ABA Q~Q1BBS.#NY.USA.NA O~990101 N~ANN\r\n", "Kept  same date"},
              {"C~Q1ABA Q~Q1BBS.#NY.USA.NA O~980101 N~ANN\r\n", "Kept  not newer"}};
  for (const auto& k : kept) {
    dir.Write("IN.WP", k.line);
    const e2e::PlainRun again = RunScheduled(dir.path(), {"--merge", "--verbose", "IN.WP"});
    EXPECT_EQ(again.out, std::string("Checking C~Q1ABA\n") + k.why +
                           "\nfallowby: 1 lines read, 0 added, 0 replaced, 1 kept, 0 rejected, 0 not filed\n")
        << k.why;
  }
}

TEST_F(UnattendedMerge, UsageErrorsWriteNothingButTheirLogLine) {
  // Covers an unknown option, missing or absent input, a wait that is no number, options or input
  // without --merge, and --help mixed with --merge, which is refused instead of printing the help.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--merge"}, {"--merge", "--wait", "soon", "IN"}, {"--merge", "NOWHERE"}, {"--verbose"}, {"IN"},
      {"--help", "--merge", "IN"}};
  for (const auto& args : cases) {
    std::string name;
    for (const auto& a : args) name += a + " ";
    const e2e::PlainRun run = RunScheduled(Dir(), args);
    EXPECT_EQ(ExitCode(run.status), 2) << name;
    EXPECT_NE(run.err.find("usage: fallowby"), std::string::npos) << name << run.err;
    EXPECT_EQ(run.out, "") << name;
  }
  EXPECT_TRUE(ChangedWpFiles().empty());
  // The four command lines that name --merge leave a line each; the others are no command for a schedule.
  ASSERT_TRUE(dir_.Has("MERGE.LOG"));
  const std::string log = dir_.Read("MERGE.LOG");
  const std::vector<std::string> expected = {
      " | fallowby --merge | usage error: ",
      " | fallowby --merge --wait soon IN | usage error: ",
      " | merge NOWHERE | usage error: no input file or directory NOWHERE | not run",
      " | fallowby --help --merge IN | usage error: "};
  // Moves past each part found, so the expected texts must appear in the order in which the
  // commands ran.
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = log.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << log;
    at = found + part.size();
  }
  // Four line feeds exactly: the search above would not notice an extra line from the commands
  // without --merge.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
  const e2e::PlainRun help = RunScheduled(Dir(), {"--help"});
  EXPECT_EQ(ExitCode(help.status), 0);
  EXPECT_NE(help.out.find("fallowby --merge [--clean] [--verbose] [--wait SECONDS] INPUT..."), std::string::npos);
  const e2e::PlainRun version = RunScheduled(Dir(), {"--version"});
  EXPECT_EQ(ExitCode(version.status), 0);
  EXPECT_EQ(version.out, "fallowby V2.13A\n");
}

TEST_F(UnattendedMerge, AFullDiskEndsWithStatusOne) {
  // A file size limit of 300 plays the full disk. The short lines of ERROR.LOG and MERGE.LOG still
  // have to fit under it, as they are checked below.
  const e2e::PlainRun run = RunScheduled(Dir(), {"--merge", "IN"}, 300);
  EXPECT_EQ(ExitCode(run.status), 1);
  EXPECT_NE(run.err.find("Execution Error # 61  Disk full"), std::string::npos) << run.err;
  EXPECT_TRUE(dir_.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 61\r\n")) << dir_.Read("ERROR.LOG");
  // The counts are those of the whole input although the run failed, so the last field, not the
  // counts, tells whether the merge was completed.
  EXPECT_EQ(MaskedLog(dir_), "DATE | IN | " + kDemoCounts + " | ended by error 61 (Disk full)\r\n");
  // Every WP file is whole: as before, or as the merge makes it.
  const e2e::PlainRun again = RunScheduled(Dir(), {"--merge", "IN"});
  EXPECT_EQ(ExitCode(again.status), 0) << again.err;
  testsupport::TempDir reference;
  fs::copy(e2e::SourcePath("examples/demo"), reference.path(), fs::copy_options::recursive);
  EXPECT_EQ(ExitCode(RunScheduled(reference.path(), {"--merge", "IN"}).status), 0);
  // Merging the same input again gives the same bytes from a file in its old or its new state, but
  // not from one cut short. Equality with a copy merged only once therefore shows that the failed
  // run left no partial file.
  EXPECT_EQ(FilesBesideTheLock(Dir() / "WP"), FilesBesideTheLock(reference.path() / "WP"));
}

TEST_F(UnattendedMerge, NoConfigurationEndsWithStatusOne) {
  fs::remove(Dir() / "KORNDALE.CFG");
  const e2e::PlainRun run = RunScheduled(Dir(), {"--merge", "IN"});
  EXPECT_EQ(ExitCode(run.status), 1);
  EXPECT_NE(run.err.find("Execution Error # 53  File NOT found"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Last file opened KORNDALE.CFG"), std::string::npos) << run.err;
  EXPECT_TRUE(dir_.Read("ERROR.LOG").starts_with("*** Fallowby *** Execution error # 53"));
  // The report's last line says where it looked and how a station is made.
  const std::string hint = "fallowby: no KORNDALE.CFG in " + fs::canonical(Dir()).string() +
                           ": start the command in the station's directory; korndale --new-database DIR makes a "
                           "station\n";
  // Only the end is compared, because the error report comes first. The expected path is
  // canonical, as the temporary directory may be reached through a symbolic link.
  EXPECT_TRUE(run.err.ends_with(hint)) << run.err;
}

TEST_F(UnattendedMerge, TheLockHeldByAnotherProcessEndsWithStatusThree) {
  LockHolder holder(Dir() / "WP");
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  const e2e::PlainRun run = RunScheduled(Dir(), {"--merge", "--wait", "1", "IN"});
  // A lower bound only, with 100 ms of slack below the one second asked for, so that the clock's
  // and the wait's granularity cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(ExitCode(run.status), 3);
  // "Database in use by " is 19 characters long, so this takes what lies between it and the comma,
  // for example "korndale (pid 4242)". The interactive and unattended messages must name the
  // holder in the same words.
  const std::string holderText = WaitMessage(holder).substr(19, WaitMessage(holder).find(',') - 19);
  EXPECT_EQ(run.err, "fallowby: database in use by " + holderText + "; nothing merged\n");
  EXPECT_TRUE(ChangedWpFiles().empty());
  // A run that never got the lock still leaves its line, with all counts zero and the reason in
  // the last field.
  EXPECT_EQ(MaskedLog(dir_), "DATE | IN | 0 lines read, 0 added, 0 replaced, 0 kept, 0 rejected, 0 not filed | not run: "
                             "database in use by " + holderText + "\r\n");
}

}  // namespace

namespace {

// The lines of every WP file of a directory, sorted, each with its line end.
std::vector<std::string> SortedEntries(const fs::path& dir, bool withoutExpiry) {
  std::vector<std::string> lines;
  for (const auto& [name, text] : FilesBesideTheLock(dir)) {
    if (!name.ends_with(".WP")) continue;
    for (size_t at = 0; at < text.size();) {
      // Relies on CR LF after each entry. The pair is left out of the stored line, but the space
      // that closes an entry stays and must be part of any text compared with it.
      const size_t end = text.find("\r\n", at);
      std::string line = text.substr(at, end - at);
      // Removes the space before the field along with it, so "O~260415 E~270101 " becomes
      // "O~260415 " and still ends in one space.
      if (withoutExpiry) line = std::regex_replace(line, std::regex(" E~[0-9]+"), "");
      lines.push_back(line);
      at = end + 2;
    }
  }
  // Sorted over all files together, so the comparison does not depend on the order of entries
  // within a file.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(UnattendedMerge, ExportedUpdateLinesMergeBackToTheSameEntries) {
  // A date early enough to take in all the demo's dated entries.
  const e2e::PlainRun exported = RunScheduled(Dir(), {"--export", "810101"});
  ASSERT_EQ(ExitCode(exported.status), 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_TRUE(ChangedWpFiles().empty());
  // The first line is exactly 64 characters with its line feed, which pins the form of an update
  // line: date, callsign, home BBS, zip, name and town.
  EXPECT_EQ(exported.out.substr(0, 64), "On 240101 Q3ABA/G @ Q1BBS.#NEV.NV.USA.NOAM zip 89501 Alice Reno\n");

  // Merged into an empty database, the update lines give the demo's entries
  // back, all but their expiry dates, which update lines do not carry; the one
  // entry without a last-on date is not exported.
  testsupport::TempDir other;
  // Names no lookup file, so the full addresses found after this merge must have come from the
  // exported lines themselves.
  other.Write("KORNDALE.CFG", "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\n");
  other.Write("UPDATES.TXT", exported.out);
  fs::create_directories(other.path() / "WP");
  const e2e::PlainRun merged = RunScheduled(other.path(), {"--merge", "UPDATES.TXT"});
  EXPECT_EQ(ExitCode(merged.status), 0) << merged.err;
  // All 68 are added and none replaced, so no callsign was exported twice.
  EXPECT_EQ(merged.out, "fallowby: 68 lines read, 68 added, 0 replaced, 0 kept, 0 rejected, 0 not filed\n");
  // Expiry dates are stripped on this side only. The merged database is read unstripped below, so
  // an expiry date turning up there would fail the test.
  auto expected = SortedEntries(Dir() / "WP", true);
  std::erase(expected, "C~Q0TST Q~Q9BBS.#NY.USA.NOAM ");
  // A home BBS stored without "." goes out with the address the lookup file gives it.
  const std::pair<std::string, std::string> completed[] = {{"Q~Q2BBS ", "Q~Q2BBS.#SFL.FL.USA.NOAM "},
                                                           {"Q~Q4BBS ", "Q~Q4BBS.#MUC.BY.DEU.EU "},
                                                           {"Q~Q7BBS ", "Q~Q7BBS.#LDN.GBR.EU "}};
  int bare = 0;
  for (std::string& entry : expected)
    for (const auto& [from, to] : completed)
      if (const size_t at = entry.find(from); at != std::string::npos) {
        entry.replace(at, from.size(), to);
        ++bare;
      }
  // Guards the table above: if the demo's data changed so that a replacement no longer applied, or
  // applied twice, this says so before the long comparison does.
  EXPECT_EQ(bare, 3) << "the demo's entries stored with a bare home BBS";
  // Sorted again because the longer addresses can change an entry's place.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedEntries(other.path() / "WP", false), expected);

  // Type U, and a date from which only the newest entries go out.
  const e2e::PlainRun own = RunScheduled(Dir(), {"--export", "261101", "--type", "U"});
  EXPECT_EQ(ExitCode(own.status), 0);
  EXPECT_NE(own.out.find("On 261123 Q7UMA/U @ "), std::string::npos) << own.out;
  // Checks the lower limit: entries from 2025 lie before 261101 and must stay out.
  EXPECT_EQ(own.out.find("On 25"), std::string::npos) << own.out;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--export", "2611"}, {"--export", "261101", "--type", "X"},
                                                               {"--export"}, {"--type", "U"}}) {
    const e2e::PlainRun bad = RunScheduled(Dir(), args);
    EXPECT_EQ(ExitCode(bad.status), 2) << args.back();
    EXPECT_NE(bad.err.find("usage: fallowby"), std::string::npos) << args.back();
  }
  // A month 13, a 30 February, seven digits and a four-digit year: the date must be a real day
  // written as exactly six digits.
  for (const char* since : {"261399", "260230", "2611011", "20261101"}) {
    const e2e::PlainRun bad = RunScheduled(Dir(), {"--export", since});
    EXPECT_EQ(ExitCode(bad.status), 2) << since;
    EXPECT_NE(bad.err.find("fallowby: bad date " + std::string(since) + ": "), std::string::npos) << since << bad.err;
    // Standard output must stay empty, so that a caller who redirects it to a file does not take
    // an error text for update lines.
    EXPECT_EQ(bad.out, "") << since;
  }
}

}  // namespace
