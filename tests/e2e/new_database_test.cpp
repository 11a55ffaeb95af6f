// A new station set up from the installed files alone: the build installed
// into a staged DESTDIR, `korndale --new-database` run from there, then
// Korndale in a terminal and an unattended merge on the database it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every file and directory below `dir`, by its path there, with the files' bytes.
testsupport::FileMap TreeOf(const fs::path& dir) {
  testsupport::FileMap tree;
  if (!fs::exists(dir)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    tree[e.path().lexically_relative(dir).string() + (e.is_directory() ? "/" : "")] =
        e.is_directory() ? "" : testsupport::ReadFile(e.path());
  return tree;
}

// The build installed below `stage` with the prefix /usr, as a package build does.
void InstallInto(const fs::path& stage) {
  const std::string command = "DESTDIR='" + stage.string() + "' cmake --install '" WP_BUILD_DIR "' --prefix /usr >'" +
                              (stage.parent_path() / "install.out").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "cmake --install failed";
}

class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(InstallInto(root_.path() / "stage")); }
  std::string Program(const std::string& name) const { return (root_.path() / "stage/usr/bin" / name).string(); }
  e2e::PlainRun NewDatabase(const std::vector<std::string>& args) const {
    e2e::ProgramRun run{Program("korndale"), root_.path()};
    run.args = args;
    return e2e::RunWithoutTerminal(run);
  }
  fs::path Db() const { return root_.path() / "station"; }
  testsupport::TempDir root_;
};

TEST_F(InstalledTree, NewDatabaseThenKorndaleAndAnUnattendedMerge) {
  // The programs' own files are under share/korndale: a system without share/doc still makes a station.
  ASSERT_TRUE(fs::exists(root_.path() / "stage/usr/share/doc/korndale/README.md"));
  fs::remove_all(root_.path() / "stage/usr/share/doc");
  const auto made = NewDatabase({"--new-database", Db().string()});
  ASSERT_EQ(e2e::ExitCode(made.status), 0) << made.out << made.err;
  EXPECT_NE(made.out.find("korndale: a new database in " + Db().string()), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("cd " + Db().string() + " && " + Program("korndale")), std::string::npos) << made.out;
  // A crontab line for each scheduled command, with the installed programs' full paths.
  for (const std::string& line : {" * * *    cd " + Db().string() + " && " + Program("fallowby") + " --merge --wait 600 ",
                                  "*/15 * * * *  cd " + Db().string() + " && " + Program("fallowby") + " --serve --station ",
                                  " * * *    cd " + Db().string() + " && " + Program("fallowby") + " --export --since-last ",
                                  " 1 * *    cd " + Db().string() + " && " + Program("korndale") +
                                      " --purge-before $(date -d '2 years ago' +\\%y\\%m\\%d) "})
    EXPECT_NE(made.out.find(line), std::string::npos) << line << "\n" << made.out;
  EXPECT_EQ(root_.Read("station/KORNDALE.CFG"),
            "MERIVN_DIR = WP/\r\nWP_FILE_TYPE = S\r\nWP_FILE_SIZE = 32000\r\nH_LOOKUP_FILE = HIERLOOK.TXT\r\n");
  EXPECT_EQ(root_.Read("station/WP/KORNDALE.HLP"), testsupport::ReadFile(e2e::SourcePath("examples/demo/WP/KORNDALE.HLP")));
  EXPECT_EQ(root_.Read("station/HIERLOOK.TXT"), "");
  EXPECT_TRUE(fs::exists(root_.path() / "stage/usr/share/korndale/HIERLOOK.TXT")) << "the example lookup file";
  EXPECT_NE(made.out.find("(an example: " + (root_.path() / "stage/usr/share/korndale/HIERLOOK.TXT").string() + ")"),
            std::string::npos)
      << made.out;

  // Korndale: an Add is filed in the new WP directory, and the help is found there.
  {
    e2e::PtySession t(e2e::ProgramRun{Program("korndale"), Db()});
    ASSERT_NO_FATAL_FAILURE(e2e::ReachMainMenu(t));
    t.Send("A");
    ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to ADD or <Q>uit"));
    t.Send("q9new\r");
    ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q9NEW"));
    t.Send("SS");
    ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections"));
    t.Send("H");
    ASSERT_TRUE(t.WaitForRowContains(5, "KORNDALE  -  WHITE PAGES EDITOR AND READER")) << t.Dump();
    t.Send("Q");
    ASSERT_TRUE(t.WaitForRowContains(17, "Main menu selections")) << t.Dump();
    ASSERT_NO_FATAL_FAILURE(e2e::QuitFromMainMenu(t));
  }
  ASSERT_TRUE(root_.Has("station/WP/0W.WP")) << "the first Add makes its WP file";
  EXPECT_EQ(root_.Read("station/WP/0W.WP").substr(0, 10), "C~Q9NEW O~");

  // An unattended merge files into it: every full address is filed, also behind the first entry of
  // its WP file; a bare BBS that the empty lookup file cannot complete is not filed.
  std::string incoming = "C~Q1ABA Q~Q1BBS.#NEV.NV.USA.NOAM O~240101 N~Alice \r\nC~Q2ABA Q~Q1BBS O~240101 \r\n";
  std::string expected0A = "C~Q1ABA Q~Q1BBS.#NEV.NV.USA.NOAM O~240101 N~Alice \r\n";
  for (int i = 0; i < 100; ++i) {
    const std::string call = std::string("Q1X") + char('A' + i % 26) + char('A' + i / 26);
    const std::string line = "C~" + call + " Q~Q1BBS.#NEV.NV.USA.NOAM O~240102 N~Bob \r\n";
    incoming += line;
    if (call.back() == 'A') expected0A += line;
  }
  root_.Write("in/0A.WP", incoming);
  e2e::ProgramRun merge{Program("fallowby"), Db()};
  merge.args = {"--merge", (root_.path() / "in").string() + "/"};
  const auto merged = e2e::RunWithoutTerminal(merge);
  EXPECT_EQ(e2e::ExitCode(merged.status), 0) << merged.out << merged.err;
  EXPECT_NE(merged.out.find("fallowby: 102 lines read, 101 added, 0 replaced, 0 kept, 0 rejected, 1 not filed"),
            std::string::npos)
      << merged.out << merged.err;
  EXPECT_EQ(root_.Read("station/WP/0A.WP"), expected0A);
  for (const auto& [file, lines] : {std::pair{"station/WP/0B.WP", 26}, {"station/WP/0C.WP", 26}, {"station/WP/0D.WP", 22}}) {
    const std::string text = root_.Read(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines) << file;
  }
  EXPECT_TRUE(root_.Has("station/MERGE.LOG"));
}

TEST_F(InstalledTree, NewDatabaseRefusesADatabaseAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // already in the directory
    std::vector<std::string> args;
    int exitCode;
    const char* err;
  } cases[] = {
      {"a KORNDALE.CFG", {{"station/korndale.cfg", "MERIVN_DIR = OLD/\r\n"}}, {"--new-database", "station"}, 1,
       "already holds a database"},
      {"a WP file in it", {{"station/0A.WP", "C~Q1ABA \r\n"}}, {"--new-database", "station"}, 1,
       "already holds a database"},
      {"a WP file in its WP directory", {{"station/WP/3q.wp", "C~Q1ABQ \r\n"}}, {"--new-database", "station", "--format", "L"},
       1, "already holds a database"},
      {"a parent that is not there", {}, {"--new-database", "no/such/station"}, 1, "nothing was made"},
      {"an unknown format", {}, {"--new-database", "station", "--format", "M"}, 2, "--format is S"},
      {"the format twice", {}, {"--new-database", "station", "--format", "L", "--format", "S"}, 2, "given twice"},
      {"no directory", {}, {"--format", "L", "--new-database"}, 2, "--new-database needs a value"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Db());
    for (const auto& [name, text] : c.files) root_.Write(name, text);
    const auto before = TreeOf(root_.path() / "station");
    const auto run = NewDatabase(c.args);
    EXPECT_EQ(e2e::ExitCode(run.status), c.exitCode) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(TreeOf(root_.path() / "station"), before) << c.name;
    EXPECT_FALSE(fs::exists(root_.path() / "no")) << c.name;
  }

  // Files of a directory that is not yet a database stay as they are.
  fs::remove_all(Db());
  root_.Write("station/HIERLOOK.TXT", "Q1BBS .#NEV.NV.USA.NOAM\r\n");
  const auto run = NewDatabase({"--new-database", "station", "--format", "L"});
  ASSERT_EQ(e2e::ExitCode(run.status), 0) << run.out << run.err;
  EXPECT_EQ(root_.Read("station/HIERLOOK.TXT"), "Q1BBS .#NEV.NV.USA.NOAM\r\n");
  EXPECT_NE(run.out.find("HIERLOOK.TXT was there already and is kept"), std::string::npos) << run.out;
  EXPECT_NE(root_.Read("station/KORNDALE.CFG").find("WP_FILE_TYPE = L\r\n"), std::string::npos);
}

}  // namespace
