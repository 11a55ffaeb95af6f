// Runs Korndale on a scripted console in a test directory.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "korndale/korndale.h"
#include "support/screens.h"
#include "support/script_run.h"
#include "support/scripted_console.h"
#include "wp/numbers.h"

namespace testsupport {

// Runs the program until it ends. A key asked for beyond the script fails the
// test and shows the screen as it stood then.
inline editor::Outcome RunKorndaleScript(platform::ScriptedConsole& console) {
  return RunScript(console, "Korndale", [&] { return editor::RunKorndale(console); }, editor::Outcome::Reported);
}

// A KORNDALE.CFG with the given directory, file type and lookup file.
inline std::string Config(const std::string& dir = "", const std::string& type = "S",
                          const std::string& lookup = "") {
  return "MERIVN_DIR = " + dir + "\r\nWP_FILE_TYPE = " + type + "\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = " +
         lookup + "\r\n";
}

// A prompt-line or box text as its row reads once centred, trailing blanks trimmed.
inline std::string PromptRow(const std::string& text) {
  std::string row = std::string(static_cast<size_t>(common::CentreColumn(text.size()) - 1), ' ') + text;
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace testsupport
