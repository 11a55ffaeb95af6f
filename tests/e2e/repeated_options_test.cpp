// The commands for a schedule take each option once: a repeated option, in
// either program and every command, is a usage error that names the option,
// shows the usage text and touches nothing but the line a command for a
// schedule adds to MERGE.LOG.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Every file under `dir` with its bytes, and every directory, by relative name.
std::map<std::string, std::string> TreeUnder(const fs::path& dir) {
  // The map sorts by name, so two snapshots of the same tree compare equal whatever order the
  // directory iterator visits it in.
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    // A directory gets a fixed marker as its value, so one that appears or vanishes, even an empty
    // one, also makes two snapshots differ.
    tree[name] = e.is_directory() ? std::string("<dir>") : testsupport::ReadFile(e.path());
  }
  return tree;
}

class RepeatedOption : public e2e::DemoCopy {};

// All cases run in one copy of the demo, with no reset between them. That works because each run
// must leave the tree as it was; if one case changes it, the cases after it fail the tree
// comparison too.
TEST_F(RepeatedOption, IsAUsageErrorThatTouchesNothing) {
  const std::string station = "Q1BBS.#NEV.NV.USA.NOAM";
  const std::string to = "WP@Q2BBS.#SFL.FL.USA.NOAM";
  // The two base command lines repeat nothing themselves, so the only repeated option is the one a
  // case appends: serve with {"--serve", "IN"} ends in "--outbox OUT.TXT --serve IN".
  const std::vector<std::string> serve = {"--serve", "--station", station, "--outbox", "OUT.TXT"};
  const std::vector<std::string> daily = {"--export", "--since-last", "--station", station, "--outbox", "OUT.TXT",
                                          "--to", to};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Case {
    const char* program;  // "korndale" or "fallowby"
    std::vector<std::string> args;
    const char* option;   // the repeated option, named by the message
  };
  // Some cases repeat the same value (--wait 1 --wait 1) and others a different one (--wait 1
  // --wait 2), as both must be refused. The repeats also stand apart from each other, not just
  // side by side.
  const Case cases[] = {
      {"fallowby", {"--merge", "--clean", "--clean", "IN"}, "--clean"},
      {"fallowby", {"--merge", "--verbose", "IN", "--verbose"}, "--verbose"},
      {"fallowby", {"--merge", "--wait", "1", "--wait", "1", "IN"}, "--wait"},
      {"fallowby", {"--merge", "--merge", "IN"}, "--merge"},
      {"fallowby", {"--export", "910101", "--export", "910101"}, "--export"},
      {"fallowby", {"--export", "910101", "--type", "G", "--type", "U"}, "--type"},
      {"fallowby", {"--help", "--help"}, "--help"},
      {"fallowby", {"--version", "--version"}, "--version"},
      {"fallowby", with(serve, {"--serve", "IN"}), "--serve"},
      {"fallowby", with(serve, {"--outbox", "OUT2.TXT", "IN"}), "--outbox"},
      {"fallowby", with(serve, {"--routes", "R.TXT", "--routes", "R.TXT", "IN"}), "--routes"},
      {"fallowby", with(serve, {"--wait", "1", "--wait", "2", "IN"}), "--wait"},
      {"fallowby", with(serve, {"--verbose", "--verbose", "IN"}), "--verbose"},
      {"fallowby", with(daily, {"--to", to}), "--to"},
      {"fallowby", with(daily, {"--since-last"}), "--since-last"},
      {"fallowby", with(daily, {"--export"}), "--export"},
      {"fallowby", with(daily, {"--since", "910101", "--since", "910101"}), "--since"},
      {"fallowby", with(daily, {"--bulletin", "--bulletin"}), "--bulletin"},
      {"fallowby", with(daily, {"--type", "U", "--type", "U"}), "--type"},
      {"korndale", {"--purge-before", "240401", "--purge-before", "200101"}, "--purge-before"},
      {"korndale", {"--purge-before", "240401", "--dry-run", "--dry-run"}, "--dry-run"},
      {"korndale", {"--purge-before", "240401", "--wait", "1", "--wait", "1"}, "--wait"},
      {"korndale", {"--new-database", "NEW", "--new-database", "NEW"}, "--new-database"},
      {"korndale", {"--new-database", "NEW", "--format", "L", "--format", "L"}, "--format"},
  };
  // The snapshot must hold no MERGE.LOG, because the log is taken out of each later snapshot
  // before the two are compared.
  fs::remove(dir_.path() / "MERGE.LOG");
  const auto before = TreeUnder(dir_.path());
  for (const Case& c : cases) {
    std::string name = std::string(c.program);
    for (const auto& a : c.args) name += " " + a;
    const bool korndale = std::string(c.program) == "korndale";
    e2e::ProgramRun run{korndale ? e2e::KorndalePath() : e2e::FallowbyPath(), dir_.path()};
    run.args = c.args;
    const e2e::PlainRun ran = e2e::RunWithoutTerminal(run);
    EXPECT_EQ(e2e::ExitCode(ran.status), 2) << name;
    const std::string first = std::string(c.program) + ": " + c.option + " given twice\n";
    EXPECT_EQ(ran.err.substr(0, first.size()), first) << name << "\n" << ran.err;
    // The usage text must follow the message directly. The length is that of "usage: " (7) plus
    // the program's name, which ends at the first colon of the message: 7 + 8 = 15 for "fallowby".
    EXPECT_EQ(ran.err.substr(first.size(), 7 + first.find(':')), std::string("usage: ") + c.program) << name;
    EXPECT_EQ(ran.out, "") << name;
    // Only MERGE.LOG changes, and only for the commands for a schedule: one line for the usage error.
    auto after = TreeUnder(dir_.path());
    // A missing log reads as empty, which is what the commands outside a schedule must leave.
    const std::string log = after.count("MERGE.LOG") ? after["MERGE.LOG"] : "";
    after.erase("MERGE.LOG");
    EXPECT_EQ(after, before) << name;
    // For korndale only --purge-before makes a scheduled command, so a repeated --format beside
    // --new-database logs nothing. For fallowby it is --merge, --serve or --export, which leaves
    // out --help and --version.
    bool scheduled = false;
    for (const auto& a : c.args)
      scheduled |= korndale ? a == "--purge-before" : (a == "--merge" || a == "--serve" || a == "--export");
    // The first line end must also be the last byte, so the log holds exactly one line. An empty
    // log would pass that half (npos + 1 is 0), but it fails the check of the ending.
    if (scheduled)
      EXPECT_TRUE(log.ends_with(std::string(" | usage error: ") + c.option + " given twice | not run\r\n") &&
                  log.find('\n') + 1 == log.size())
          << name << ": " << log;
    else
      EXPECT_EQ(log, "") << name;
    // Each case needs a fresh log, or the next scheduled command would leave two lines and fail
    // the one-line check. Removing a log that is not there is no error.
    fs::remove(dir_.path() / "MERGE.LOG");
  }
}

}  // namespace
