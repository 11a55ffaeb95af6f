// Test support for the maintenance runs: a console that keeps the screen each
// time a run looks for a waiting key (after every line), a small stand-in
// callbook, and a fixture holding a Korndale in a fresh directory.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korndale/korndale.h"
#include "korndale_run.h"
#include "platform/multiplex.h"
#include "support/screens.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"
#include "wp/numbers.h"

namespace testsupport {

class ScanConsole : public platform::ScriptedConsole {
 public:
  std::optional<int> TakeWaitingKey() override {
    looks.push_back(screen().Dump());
    return ScriptedConsole::TakeWaitingKey();
  }
  // The screen at every look for a waiting key.
  std::vector<std::string> looks;
};

// Everything that scrolled through the text area over a series of screens,
// each taken after the text had moved on by fewer than 23 rows: each screen adds
// the rows that scrolled in since the one before (row 24, where the cursor
// stands, is taken from the last screen only). Blank rows are left out.
inline std::vector<std::string> Transcript(const std::vector<std::string>& screens) {
  std::vector<std::string> all;
  std::vector<std::string> prev(24);
  for (const auto& dump : screens) {
    const auto cur = TextArea(dump);
    size_t shift = 0;
    for (; shift < 23; ++shift) {
      bool same = true;
      for (size_t i = 0; i + shift < 23 && same; ++i) same = cur[i] == prev[i + shift];
      if (same) break;
    }
    for (size_t i = 23 - shift; i < 23; ++i) all.push_back(cur[i]);
    prev = cur;
  }
  all.push_back(prev[23]);
  std::vector<std::string> shown;
  for (const auto& r : all)
    if (!r.empty()) shown.push_back(r);
  return shown;
}

// A text printed from column 1 as the rows it fills, trimmed.
inline std::vector<std::string> Wrapped(const std::string& text) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += 80) {
    std::string row = text.substr(at, 80);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

inline std::string Join(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

// Answers the installation check on 99h and lookups from a table of
// callsign -> name, zip code, city, state.
class ScanCallbook : public platform::MultiplexHandler {
 public:
  struct Entry {
    std::string name, zip, city, state;
  };
  std::map<std::string, Entry> entries;
  std::vector<std::string> asked;
  // Called after each lookup, for tests that change a file behind the scan's back.
  std::function<void(const std::string&)> afterLookup;

  uint16_t Interrupt2F(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) override {
    if (ax == 0x9900) return 0x9901;
    if (ax != 0x9901 || request.empty() || request[0] != 0x04) return ax;
    std::string call;
    for (size_t i = 6; i < request.size() && request[i] != ' ' && request[i] != 0; ++i) call += char(request[i]);
    asked.push_back(call);
    const auto it = entries.find(call);
    if (it != entries.end()) {
      Put(answer, 40, call, 6);
      Put(answer, 70, it->second.name, 12);
      Put(answer, 120, it->second.city, 21);
      Put(answer, 141, it->second.state, 3);
      Put(answer, 144, it->second.zip, 7);
    }
    if (afterLookup) afterLookup(call);
    return ax;
  }

 private:
  static void Put(std::span<uint8_t> answer, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width && at + i < answer.size(); ++i)
      answer[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
  }
};

// A Korndale in a fresh directory, SMALL format, database in the current directory.
class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture() : k(con) {
    k.settings.databaseDir = "";
    k.settings.fileType = "S";
  }
  ~ScanFixture() override { platform::InstallMultiplexHandler(nullptr); }

  void InstallCallbook() {
    platform::InstallMultiplexHandler(&callbook);
    k.settings.samPresent = true;
    k.settings.samFunctionBase = 0x9900;
  }

  // Runs the state machine from `first` until the main menu is reached.
  editor::Step RunUntilMainMenu(editor::State first) {
    editor::Step step{first};
    try {
      for (int guard = 0; guard < 50 && step.state != editor::State::MainMenu; ++guard) {
        switch (step.state) {
          case editor::State::ServiceMenu: step = editor::ServiceMenu(k); break;
          case editor::State::RejectViewer: step = editor::RejectViewer(k); break;
          case editor::State::BulkScan: step = editor::BulkScan(k); break;
          case editor::State::DatePurgeDialog: step = editor::DatePurgeDialog(k); break;
          case editor::State::FilterDialog: step = editor::FilterDialog(k); break;
          case editor::State::HomeChangeDialog: step = editor::HomeChangeDialog(k); break;
          default: ADD_FAILURE() << "unexpected state"; return step;
        }
      }
    } catch (const platform::ScriptExhausted&) {
      ADD_FAILURE() << "asked for a key the script does not have. Screen:\n" << con.screen().Dump();
    }
    return step;
  }

  // Everything the run showed line by line, in order; the summary screen
  // (the last look) is left out when the run ended with it.
  std::vector<std::string> ScanTranscript(bool endedWithSummary = true) const {
    std::vector<std::string> screens = con.looks;
    if (endedWithSummary && !screens.empty()) screens.pop_back();
    return Transcript(screens);
  }
  // The message box row of the last screen the run showed.
  std::string SummaryBox() const { return con.looks.empty() ? "" : TextArea(con.looks.back())[16]; }
  std::string Rejects() const { return dir.Has("KORNDALE.REJ") ? dir.Read("KORNDALE.REJ") : ""; }

  TempDir dir;
  ScanConsole con;
  ScanCallbook callbook;
  editor::Korndale k;
};

}  // namespace testsupport
