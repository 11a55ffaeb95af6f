// Fallowby's command line: each usage error's exact text, and the command and
// values a good line gives, for the merge's and the server's options alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fallowby/cli.h"

namespace {

// Calls ParseCommandLine with argument lists and compares either the error text or the parsed
// values. A bad line returns nothing and fills the error string; a good one returns its command
// with the options that go with it. The error table starts many of its cases from two lists, one
// for serving and one for the daily update, and appends the arguments under test. This station
// address is the value used wherever an option needs one.
const std::string kStation = "Q1BBS.#NEV.NV.USA.NOAM";

// The error is compared as a whole text, so any change of wording in the parser has to be made
// here too.
struct ErrorCase {
  std::vector<std::string> args;
  const char* error;
};

TEST(FallowbyCommandLine, UsageErrorsSayWhatIsWrong) {
  // This list has no input, so the cases built on it add IN themselves; otherwise a missing input
  // could be a second thing wrong with the line.
  const std::vector<std::string> serve = {"--serve", "--station", kStation, "--outbox", "O"};
  const std::vector<std::string> daily = {"--export", "--since-last", "--station", kStation, "--outbox", "O",
                                          "--to", "WP@Q2BBS.#SFL"};
  // Both lists are taken by value, so appending leaves serve and daily unchanged for the next
  // case.
  const auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Several lines are wrong in more than one way, and the expected text fixes which complaint
  // wins: "--type G --clean" reports --type, not --clean. Order can matter as well: --help before
  // --export names --export among the choices, while --export before --version does not.
  const ErrorCase cases[] = {
      {{"--fast"}, "unknown option --fast"},
      {{"--station", kStation}, "unknown option --station"},
      {{"--merge", "--help"}, "only one of --merge, --help and --version"},
      {{"--export", "910101", "--version"}, "only one of --merge, --help and --version"},
      {{"--help", "--export", "910101"}, "only one of --merge, --export, --help and --version"},
      {{"--export"}, "--export needs a date YYMMDD"},
      {{"--export", "910101", "--type"}, "--type needs the letter G or U"},
      {{"--export", "910101", "--type", "GU"}, "--type needs the letter G or U"},
      {{"--merge", "IN", "--wait"}, "--wait needs a number of seconds"},
      {{"--merge", "IN", "--wait", "x"}, "--wait needs a number of seconds"},
      {{"--merge"}, "--merge needs at least one input directory or file"},
      {{"--merge", "IN", "--type", "G"}, "--type goes with --export"},
      {{"--type", "G"}, "--type goes with --export"},
      {{"--type", "G", "--clean"}, "--type goes with --export"},
      {{"--export", "910101", "--clean"}, "--clean, --verbose and --wait go with --merge"},
      {{"--verbose"}, "--clean, --verbose and --wait go with --merge"},
      {{"--help", "--wait", "5"}, "--clean, --verbose and --wait go with --merge"},
      {{"IN"}, "input given without --merge"},
      {{"--export", "910101", "--verbose", "IN"}, "input given without --merge"},
      {{"--merge", "--merge", "IN"}, "--merge given twice"},
      {with(serve, {"--fast", "IN"}), "unknown option --fast"},
      {with(serve, {"--clean", "IN"}), "unknown option --clean"},
      {with(serve, {"--to", "WP@Q2BBS.#SFL", "IN"}), "--to goes with --export --since-last"},
      {with(serve, {"--type", "G", "IN"}), "--type goes with --export --since-last"},
      {with(daily, {"--verbose"}), "--verbose goes with --serve"},
      {with(daily, {"--routes", "R"}), "--routes goes with --serve"},
      {with(serve, {"--export", "IN"}), "--serve and --export go apart"},
      {{"--since-last", "--station", kStation, "--outbox", "O"}, "--since-last goes with --export"},
      {with(serve, {"IN", "--routes"}), "--routes needs a value"},
  };
  for (const auto& c : cases) {
    // A new string for each case, so a text left by the case before cannot pass for this one's
    // error.
    std::string error;
    const auto line = merge::ParseCommandLine(c.args, error);
    EXPECT_FALSE(line) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(FallowbyCommandLine, GoodLinesGiveTheirCommandAndValues) {
  std::string error;
  // No arguments at all is a valid line and selects the interactive command.
  const auto none = merge::ParseCommandLine({}, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->command, merge::Command::Interactive);

  // The options may stand on either side of --merge. The "--" ends them, so "-A" is taken as an
  // input and not as an unknown option. The wait may be a fraction. The variable does not hide the
  // namespace in later lines, because a name in front of :: is looked up only among namespaces and
  // types.
  const auto merge = merge::ParseCommandLine({"--clean", "--wait", "2.5", "--merge", "--verbose", "--", "-A"}, error);
  ASSERT_TRUE(merge) << error;
  EXPECT_EQ(merge->command, merge::Command::Merge);
  EXPECT_TRUE(merge->clean);
  EXPECT_TRUE(merge->verbose);
  EXPECT_EQ(merge->waitSeconds, 2.5);
  EXPECT_EQ(merge->inputs, std::vector<std::string>{"-A"});

  // The type may come before the --export it belongs to, so whether the two go together can be
  // judged only once more of the line is read.
  const auto exported = merge::ParseCommandLine({"--type", "U", "--export", "910101"}, error);
  ASSERT_TRUE(exported) << error;
  EXPECT_EQ(exported->command, merge::Command::Export);
  EXPECT_EQ(exported->since, "910101");
  EXPECT_EQ(exported->type, 'U');

  // --verbose and --wait are accepted with --serve too, here with --verbose ahead of it.
  const auto served = merge::ParseCommandLine({"--verbose", "--serve", "--station", kStation, "--outbox", "O",
                                               "--wait", "3", "IN"},
                                              error);
  ASSERT_TRUE(served) << error;
  EXPECT_EQ(served->command, merge::Command::Serve);
  EXPECT_TRUE(served->verbose);
  EXPECT_EQ(served->waitSeconds, 3);

  // With --since-last, --export takes no date, and the command becomes DailyUpdate instead of
  // Export. The lower-case type letter comes back as U.
  const auto daily = merge::ParseCommandLine({"--export", "--since-last", "--station", kStation, "--outbox", "O",
                                              "--to", "WP@Q2BBS.#SFL", "--wait", "4", "--type", "u"},
                                             error);
  ASSERT_TRUE(daily) << error;
  EXPECT_EQ(daily->command, merge::Command::DailyUpdate);
  EXPECT_EQ(daily->type, 'U');
  EXPECT_EQ(daily->waitSeconds, 4);
}

}  // namespace
