// The files beside the database that the runs append to (KORNDALE.REJ,
// ERROR.LOG, MERGE.LOG), each kind of them against the commands for a
// schedule: a plain file or a symbolic link out of the database is written
// (a cut last line ended first); a link into a file the programs keep, a FIFO
// or a directory is refused, naming it, before anything changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/side_file_kinds.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One command for a schedule, with the side file whose kinds it meets and
// the kept file that side file's link into the database leads to.
struct Command {
  const char* name;
  bool fallowby;
  std::vector<std::string> args;
  const char* side;
  const char* kept;
  const char* entry;  // how what the run appends to the side file begins; nullptr: it appends nothing
  bool failing;       // the run ends with an error report, whose entry goes to the side file
};

const std::vector<std::string> kPurge = {"--purge-before", "240401"};

const std::vector<Command> kCommands = {
    {"purge", false, kPurge, "KORNDALE.REJ", "WP/0A.WP", "C~", false},
    {"purge", false, kPurge, "ERROR.LOG", "KORNDALE.CFG", nullptr, false},
    {"purge without its database directory", false, kPurge, "ERROR.LOG", "KORNDALE.CFG",
     "*** Korndale *** Execution error # 76", true},
    {"merge", true, {"--merge", "--wait", "5", "IN/"}, "MERGE.LOG", "HIERLOOK.TXT", "20", false},
    {"server", true,
     {"--serve", "--station", "Q1BBS.#NEV.NV.USA.NOAM", "--outbox", "MAIL/IMPORT.MSG", "MAIL/EXPORT.MSG"},
     "MERGE.LOG", "MAIL/IMPORT.MSG", "20", false},
    {"daily update", true,
     {"--export", "--since-last", "--since", "240101", "--station", "Q1BBS.#NEV.NV.USA.NOAM", "--outbox",
      "MAIL/IMPORT.MSG", "--to", "WP@Q2BBS.#SFL.FL.USA.NOAM"},
     "MERGE.LOG", "WP/SERVER.SEQ", "20", false},
};

constexpr const char* kCut = "C~Q1AAA O~1001";  // an append cut short: no line end

// The kinds of side file that the runs write: how each is made.
struct WrittenKind {
  const char* name;
  void (*make)(const testsupport::TempDir& dir, const std::string& side);
};

const std::vector<WrittenKind> kWrittenKinds = {
    {"absent", [](const testsupport::TempDir&, const std::string&) {}},
    {"plain file", [](const testsupport::TempDir& dir, const std::string& side) { dir.Write(side, "old\r\n"); }},
    {"link out of the database",
     [](const testsupport::TempDir& dir, const std::string& side) {
       dir.Write("LOGS/SIDE.TXT", "old\r\n");
       fs::create_symlink("LOGS/SIDE.TXT", dir.path() / side);
     }},
    {"cut last line", [](const testsupport::TempDir& dir, const std::string& side) { dir.Write(side, kCut); }},
};

class SideFiles : public e2e::DemoCopy {
 protected:
  e2e::PlainRun RunCommand(const Command& c) const {
    e2e::ProgramRun run = Run();
    if (c.fallowby) run.program = e2e::FallowbyPath();
    run.args = c.args;
    return e2e::RunWithoutTerminal(run, std::chrono::seconds(20));
  }
  std::optional<std::string> ReadIfThere(const std::string& name) const {
    if (!fs::is_regular_file(dir_.path() / name)) return std::nullopt;
    return Read(name);
  }
  // A fresh copy of the demo for the command, its configuration without a
  // database directory when the command is to fail.
  void Prepare(const Command& c) {
    ResetCopy();
    if (c.failing) dir_.Write("KORNDALE.CFG", "MERIVN_DIR = NOWHERE/\r\nWP_FILE_TYPE = S\r\n");
  }
};

TEST_F(SideFiles, EachKindAgainstEachCommandForASchedule) {
  for (const Command& c : kCommands) {
    for (const WrittenKind& kind : kWrittenKinds) {
      const std::string what = std::string(c.name) + ", " + c.side + " " + kind.name;
      Prepare(c);
      kind.make(dir_, c.side);
      const bool linked = fs::is_symlink(dir_.path() / c.side);
      const std::string written = linked ? "LOGS/SIDE.TXT" : c.side;  // where a write of the side file lands
      const std::optional<std::string> before = ReadIfThere(written);
      const e2e::PlainRun run = RunCommand(c);
      EXPECT_EQ(e2e::ExitCode(run.status), c.failing ? 1 : 0) << what << "\n" << run.err;
      EXPECT_EQ(fs::is_symlink(dir_.path() / c.side), linked) << what << ": a link stays a link";
      if (!c.entry) {
        EXPECT_EQ(ReadIfThere(written), before) << what;
        continue;
      }
      const std::string text = Read(written);
      const std::string ended = !before ? "" : *before == kCut ? std::string(kCut) + "\r\n" : *before;
      EXPECT_TRUE(text.starts_with(ended + c.entry)) << what << ": " << text;
      EXPECT_TRUE(text.ends_with("\r\n")) << what;
    }
    for (const auto& kind : testsupport::RefusedSideFileKinds()) {
      const std::string what = std::string(c.name) + ", " + c.side + " " + kind.name;
      Prepare(c);
      kind.make(dir_.path(), c.side, c.kept);
      const std::optional<std::string> keptBefore = ReadIfThere(c.kept);
      const e2e::PlainRun run = RunCommand(c);
      EXPECT_EQ(e2e::ExitCode(run.status), 1) << what << "\n" << run.err;
      const std::string said = c.failing ? std::string(c.side) + " could not be written: 75 Path/File access error"
                                         : "Execution Error # 75  Path/File access error\n" +
                                               std::string(c.fallowby ? 0 : 11, ' ') + "Last file opened " + c.side;
      EXPECT_NE(run.err.find(said), std::string::npos) << what << "\n" << run.err;
      EXPECT_NE(run.err.find(testsupport::RefusalReason(kind, c.side, c.kept)), std::string::npos) << what << run.err;
      EXPECT_TRUE(ChangedWpFiles().empty()) << what;
      EXPECT_EQ(ReadIfThere(c.kept), keptBefore) << what << ": the kept file is as it was";
      EXPECT_TRUE(fs::exists(dir_.path() / "MAIL/EXPORT.MSG")) << what << ": the inbox is not taken";
    }
  }
}

}  // namespace
