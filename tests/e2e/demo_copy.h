// A copy of the demo database for one test, and the ways into and out of
// Korndale's main menu and into a Fallowby merge that the tests on it share.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/pty_session.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace e2e {

inline const std::string kMenuPrompt = "<E>dit  <F>ind  <H>elp  <L>ist  <A>dd  <C>heck  <C>hange  <Q>uit";

// From the Find/Edit prompt of the first screen to the main menu.
inline void ReachMainMenu(PtySession& t) {
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit"));
  t.Send("S\r");
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  ASSERT_TRUE(t.WaitForRow(25, At(8, kMenuPrompt)));
}

// Q at the main menu ends the program normally.
inline void QuitFromMainMenu(PtySession& t) {
  ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
  t.Send("Q");
  ASSERT_TRUE(ExitsWith(t, 0));
}

// The demo's configuration, lookup file and input directory in `dir`, with an empty database.
inline void CopyDemoInput(const std::filesystem::path& dir) {
  const std::filesystem::path demo = SourcePath("examples/demo");
  std::filesystem::copy_file(demo / "KORNDALE.CFG", dir / "KORNDALE.CFG");
  std::filesystem::copy_file(demo / "HIERLOOK.TXT", dir / "HIERLOOK.TXT");
  std::filesystem::copy(demo / "IN", dir / "IN");
  std::filesystem::create_directories(dir / "WP");
}

// From Fallowby's start screen into a merge of `path`, without the clean-up.
inline void BeginMerge(PtySession& t, const std::string& path) {
  ASSERT_TRUE(t.WaitForRowContains(25, "Do you wish to clean up"));
  t.Send("N");
  ASSERT_TRUE(t.WaitForRowContains(24, "What is the full input path"));
  t.Send(path + "\r");
}

// The box text of row 17, its frame and surrounding blanks taken away.
inline std::string BoxText(const PtySession& t) {
  std::string row = t.TextAt(17, 4, 73);
  row.erase(row.find_last_not_of(' ') + 1);
  return row.erase(0, row.find_first_not_of(' '));
}

// The demo database copied into a fresh directory; SAMDATA names its callbook when asked for.
class DemoCopy : public ::testing::Test {
 protected:
  DemoCopy() { ResetCopy(); }
  // The copy as the demo is, for each case of a table on one fixture.
  void ResetCopy() {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
    std::filesystem::copy(SourcePath("examples/demo"), dir_.path(), std::filesystem::copy_options::recursive);
  }

  std::string Read(const std::string& name) const { return dir_.Read(name); }
  static std::string Original(const std::string& name) { return testsupport::ReadFile(SourcePath("examples/demo") / name); }
  // The WP files that differ from the demo's, by name.
  std::vector<std::string> ChangedWpFiles() const {
    std::vector<std::string> changed;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "WP")) {
      const std::string name = "WP/" + e.path().filename().string();
      if (name == "WP/KORNDALE.LCK") continue;  // the database lock, made by every writer
      if (!std::filesystem::exists(SourcePath("examples/demo") / name) || Read(name) != Original(name))
        changed.push_back(name);
    }
    std::sort(changed.begin(), changed.end());
    return changed;
  }
  ProgramRun Run(std::map<std::string, std::string> env = {}) const { return {KorndalePath(), dir_.path(), std::move(env)}; }
  ProgramRun RunWithCallbook(std::map<std::string, std::string> env = {}) const {
    env["SAMDATA"] = (dir_.path() / "CALLBOOK.TXT").string();
    return Run(std::move(env));
  }

  testsupport::TempDir dir_;
};

}  // namespace e2e
