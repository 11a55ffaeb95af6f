// Runs Fallowby on a scripted console in a test directory, with helpers for
// its configuration and the screen seen at each keyboard test.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fallowby/cli.h"
#include "fallowby/fallowby.h"
#include "support/files.h"
#include "support/screens.h"
#include "support/script_run.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace testsupport {

// A scripted console that keeps the screen each time the program tests the
// keyboard without waiting, and can have a key waiting at the nth such test.
class MergeConsole : public platform::ScriptedConsole {
 public:
  std::optional<int> TakeWaitingKey() override {
    ++keyboardTests;
    keyboardScreens.push_back(screen().Dump());
    if (const auto it = waitingAt.find(keyboardTests); it != waitingAt.end()) return it->second;
    return ScriptedConsole::TakeWaitingKey();
  }

  std::map<int, int> waitingAt;  // keyboard test number (from 1) -> key
  int keyboardTests = 0;
  std::vector<std::string> keyboardScreens;
};

// Runs the program until it ends. A key asked for beyond the script fails the
// test and shows the screen as it stood then.
inline merge::Outcome RunFallowbyScript(platform::ScriptedConsole& console) {
  return RunScript(console, "Fallowby", [&] { return merge::RunFallowby(console); }, merge::Outcome::Reported);
}

// A KORNDALE.CFG for the database directory WP/.
inline std::string FallowbyConfig(const std::string& type = "S", const std::string& size = "32000",
                                  const std::string& lookup = "") {
  return "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = " + type + "\r\nWP_FILE_SIZE = " + size + "\r\nH_LOOKUP_FILE = " +
         lookup + "\r\n";
}

// The command line of the unattended merge (`fallowby --merge`) of `inputs`.
inline merge::CommandLine UnattendedMerge(std::vector<std::string> inputs) {
  merge::CommandLine line;
  line.command = merge::Command::Merge;
  line.inputs = std::move(inputs);
  return line;
}

// What a command run by RunCaptured ended with.
struct CommandRun {
  int status = -1;  // its exit status
  std::string out;  // what it wrote to standard output
  std::string err;  // and to standard error
};

// The text written to a temporary file, which is closed.
inline std::string Drain(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// Runs a command line in this process as main does, its standard output and
// error going to temporary files.
inline CommandRun RunCaptured(const merge::CommandLine& line) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CommandRun run;
  run.status = merge::RunCommand(line, out, err);
  run.out = Drain(out);
  run.err = Drain(err);
  return run;
}

}  // namespace testsupport
