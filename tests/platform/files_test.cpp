// The file layer: error numbers, case-insensitive names, atomic replacement
// and the fault seam.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/run_error.h"
#include "support/errors.h"
#include "support/temp_dir.h"
#include "support/test_seams.h"
#include "support/unprivileged.h"

namespace {

namespace files = platform::files;
using testsupport::ErrorOf;
using testsupport::TempDir;

// Counts the direct entries of whatever kind, links and directories included but not "." and "..",
// so a temporary file left behind shows up as one too many.
size_t EntriesIn(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(Files, ErrnoMapsToTheErrorTable) {
  struct Case {
    int err;
    int number;
  } cases[] = {{ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70}, {EPERM, 70}, {EROFS, 70}, {ENOSPC, 61},
               {EFBIG, 61},  {EDQUOT, 61},  {EIO, 57},    {ENAMETOOLONG, 64}, {EMFILE, 67}, {ENFILE, 67}};
  // Several errno values share a number, so a caller that sees 61 cannot tell a full disk from a
  // size limit or a quota.
  for (const auto& c : cases) EXPECT_EQ(files::ErrorNumberFromErrno(c.err), c.number) << "errno " << c.err;
}

TEST(Files, MissingFileAndMissingDirectory) {
  // The names passed to the file layer are relative, so these tests rely on TempDir making its
  // directory the current one.
  TempDir dir;
  EXPECT_EQ(ErrorOf([] { files::ReadAll("NOPE.WP"); }), 53);
  // The system reports ENOENT for a missing file and for a missing directory alike, and the table
  // maps ENOENT to 53. The layer therefore has to find out which part of the path is missing to
  // give 76. A backslash separates directories just as a slash does.
  EXPECT_EQ(ErrorOf([] { files::ReadAll("NODIR\\NOPE.WP"); }), 76);
  EXPECT_EQ(ErrorOf([] { files::ReadOrCreate("NODIR/0A.WP"); }), 76);
  EXPECT_EQ(ErrorOf([] { files::Remove("NOPE.WP"); }), 53);
  EXPECT_EQ(ErrorOf([] { files::ReplaceAll("NODIR/0A.WP", "x"); }), 76);
}

// The directory a lock is taken on is itself the thing named: missing, or a
// file in its place, is 76 even where its parent exists.
TEST(Files, OpenDirectoryNamesAMissingDirectory76) {
  TempDir dir;
  dir.Write("WP/0A.WP", "x");
  const struct {
    const char* name;
    // An empty name opens the current directory. "wp\\" reaches WP through both a backslash and
    // another letter case.
    int error;  // 0: opened
  } cases[] = {{"", 0}, {"WP/", 0}, {"wp\\", 0}, {"NODIR/", 76}, {"NODIR/DEEPER/", 76}, {"WP/0A.WP/", 76}};
  for (const auto& c : cases) {
    bool valid = false;
    EXPECT_EQ(ErrorOf([&] { valid = files::OpenDirectory(c.name).valid(); }), c.error) << c.name;
    // The flag is set only when OpenDirectory returns, so a throw leaves it false; a successful
    // return must come with a valid descriptor.
    EXPECT_EQ(valid, c.error == 0) << c.name;
  }
}

// A Descriptor closes what it owns exactly once: at its end or at Close, and a
// moved-from one closes nothing.
TEST(Files, ADescriptorClosesWhatItOwnsOnce) {
  TempDir dir;
  const auto open = [] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
  // F_GETFD fails on a closed number. The answer concerns the number, not the file once behind it,
  // so nothing may open another descriptor between a close and its check, or the number could be
  // reused.
  const auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int fd = open();
  { const files::Descriptor owner(fd); }
  EXPECT_FALSE(isOpen(fd)) << "closed at its end";
  fd = open();
  files::Descriptor first(fd);
  files::Descriptor second = std::move(first);
  EXPECT_FALSE(first.valid());
  // Were the number still held by the moved-from object, this call would close it under the second
  // owner and the next check would fail.
  first.Close();
  EXPECT_TRUE(isOpen(fd)) << "a moved-from descriptor closes nothing";
  second.Close();
  EXPECT_FALSE(second.valid());
  EXPECT_FALSE(isOpen(fd)) << "closed at Close";
}

TEST(Files, NamesResolveWithoutRegardToCase) {
  TempDir dir;
  dir.Write("home/op/wp/0a.wp", "lower");
  EXPECT_EQ(files::ReadAll("HOME\\OP\\WP\\0A.WP"), "lower");
  // The file on disk is spelled 0a.wp, yet the result is in capitals and without its directories.
  // An empty result, as below, means that no file matches.
  EXPECT_EQ(files::FindName("HOME/OP/WP/0A.WP"), "0A.WP");
  EXPECT_EQ(files::FindName("HOME/OP/WP/0B.WP"), "");
  // A new file is created with the name as built, inside the directory found.
  files::ReplaceAll("HOME/OP/WP/0B.WP", "new");
  EXPECT_EQ(dir.Read("home/op/wp/0B.WP"), "new");
  // An exact match wins over a case-insensitive one.
  dir.Write("home/op/wp/0A.WP", "upper");
  EXPECT_EQ(files::ReadAll("home/op/wp/0A.WP"), "upper");
}

TEST(Files, ReadOrCreateLeavesAnEmptyFile) {
  TempDir dir;
  EXPECT_EQ(files::ReadOrCreate("0A.WP"), "");
  EXPECT_TRUE(dir.Has("0A.WP"));
}

TEST(Files, ReplaceKeepsPermissionsAndFollowsLinks) {
  TempDir dir;
  dir.Write("real.wp", "old");
  ::chmod((dir.path() / "real.wp").c_str(), 0640);
  std::filesystem::create_symlink("real.wp", dir.path() / "0A.WP");
  // Renaming a temporary file onto the link's own name would put a regular file in the link's
  // place, so the replacement has to go to the link's target.
  files::ReplaceAll("0A.WP", "new content");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "0A.WP"));
  EXPECT_EQ(dir.Read("real.wp"), "new content");
  struct stat st {};
  ::stat((dir.path() / "real.wp").c_str(), &st);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The two entries are the link and its target; a third would be a leftover temporary file.
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

TEST(Files, FailedReplaceLeavesTheOldFileByteForByte) {
  struct Case {
    const char* name;
    files::FaultOp op;
    int number;
  } cases[] = {
      {"write", files::FaultOp::Write, 61},
      {"flush", files::FaultOp::Flush, 57},
      {"rename", files::FaultOp::Rename, 70},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string old = "C~Q1ABC Q~Q9BBS \r\nC~Q2ABC \r\n";
    dir.Write("0C.WP", old);
    {
      // The arguments are the operation, which occurrence of it fails, and the error number
      // raised. The first row thus makes the first write fail with 61.
      files::FaultGuard fault(c.op, 1, c.number);
      EXPECT_EQ(ErrorOf([] { files::ReplaceAll("0C.WP", "changed"); }), c.number) << c.name;
    }
    EXPECT_EQ(dir.Read("0C.WP"), old) << c.name;
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << c.name << ": the temporary file is gone";
  }
}

TEST(Files, ReplacementInPiecesKeepsTheModeAndAnAbandonedOneLeavesNothing) {
  TempDir dir;
  dir.Write("book.txt", "old");
  ::chmod((dir.path() / "book.txt").c_str(), 0604);
  const std::string path = (dir.path() / "book.txt").string();
  {
    // Pieces gather outside book.txt until Commit puts them in its place. Leaving the scope
    // without Commit throws them away together with the temporary file.
    files::Replacement out(path, path);
    out.Write("new ");
    EXPECT_EQ(dir.Read("book.txt"), "old") << "nothing changes before the commit";
  }
  EXPECT_EQ(dir.Read("book.txt"), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "the abandoned temporary file is gone";
  {
    files::Replacement out(path, path);
    out.Write("new ");
    // The pieces join in the order written, with nothing between them: "new " and "text" give "new
    // text".
    out.Write("text");
    out.Commit();
  }
  EXPECT_EQ(dir.Read("book.txt"), "new text");
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mode 0604 is set on the old file before the replacement and must be carried over to the
  // file that takes its place.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(Files, AFailedDirectoryFlushAfterTheRenameIsReported) {
  TempDir dir;
  dir.Write("0C.WP", "old");
  {
    files::FaultGuard fault(files::FaultOp::DirectoryFlush, 1, 57);
    // Unlike the failures above, this error comes when the new content is already in place, so a
    // caller must not take an error from ReplaceAll as proof that the old file still stands.
    EXPECT_EQ(ErrorOf([] { files::ReplaceAll("0C.WP", "new"); }), 57);
  }
  EXPECT_EQ(dir.Read("0C.WP"), "new") << "the rename was made; only its flush to disk failed";
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(Files, FaultSeamCountsOperations) {
  TempDir dir;
  {
    // Each ReplaceAll here counts as one write: "one" is the first and passes, "two" is the second
    // and fails, and "three" passes although the guard is still in scope.
    files::FaultGuard fault(files::FaultOp::Write, 2, 61);
    files::ReplaceAll("A.WP", "one");
    EXPECT_EQ(ErrorOf([] { files::ReplaceAll("A.WP", "two"); }), 61);
    files::ReplaceAll("A.WP", "three");  // the fault fires once
    EXPECT_EQ(dir.Read("A.WP"), "three");
  }
}

TEST(Files, LeftoverTemporaryFilesOfDeadRunsAreRemoved) {
  TempDir dir;
  // A temporary name holds the prefix, the process number and a suffix. The number here is above
  // the highest process number Linux gives out, so no running process can own the file.
  const std::string stale = std::string(files::kTempPrefix) + "999999999-abcdef";
  const std::string live = std::string(files::kTempPrefix) + std::to_string(::getpid()) + "-zzzzzz";
  dir.Write(stale, "left by a killed run");
  dir.Write(live, "being written");
  // The removal is a side effect of replacing another file in the same directory. It must spare
  // names with the number of a living process, since that process may still be writing.
  files::ReplaceAll("0A.WP", "x");
  EXPECT_FALSE(dir.Has(stale));
  EXPECT_TRUE(dir.Has(live));
}

TEST(Files, AppendCreatesAndGrows) {
  TempDir dir;
  // The empty braces pass an empty set of kept files, so no name is refused as being one of them.
  files::AppendSideFile("ERROR.LOG", "one\r\n", {});
  files::AppendSideFile("ERROR.LOG", "two\r\n", {});
  EXPECT_EQ(dir.Read("ERROR.LOG"), "one\r\ntwo\r\n");
  {
    files::FaultGuard fault(files::FaultOp::Write, 1, 61);
    EXPECT_EQ(ErrorOf([] { files::AppendSideFile("ERROR.LOG", "three\r\n", {}); }), 61);
  }
  {
    // By the time the flush fails the new bytes are already in the file, so the append has to cut
    // it back to its former 10 bytes before it reports 57.
    files::FaultGuard fault(files::FaultOp::Flush, 1, 57);  // written, then the flush fails
    EXPECT_EQ(ErrorOf([] { files::AppendSideFile("ERROR.LOG", "four\r\n", {}); }), 57);
  }
  EXPECT_EQ(dir.Read("ERROR.LOG"), "one\r\ntwo\r\n");
}

TEST(Files, AppendCutShortByAFullDiskLeavesNoHalfEntry) {
  TempDir dir;
  dir.Write("KORNDALE.REJ", "C~Q1ABC \r\r\n");
  // A real size limit: the write stops part-way with EFBIG.
  const pid_t child = ::fork();
  // The limit is lowered in a child because it would otherwise hold for the rest of the test
  // program.
  if (child == 0) {
    // Writing past the limit raises SIGXFSZ, which ends a process by default. This call has to
    // come before the append so that the child lives to report the error as a number.
    files::ReportSizeLimitAsFullDisk();
    // The file holds 11 bytes and the entry has 19, so only 9 bytes of the entry fit below 20 and
    // the append must take them back.
    struct rlimit limit {20, 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The number travels to the parent as the exit status, which holds values up to 255. Leaving
    // through _exit runs no destructors, so the child does not clean up the directory the parent
    // still reads.
    int number = ErrorOf([] { files::AppendSideFile("KORNDALE.REJ", "C~Q1ABD Q~Q9BBS \r\r\n", {}); });
    ::_exit(number);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 61);
  EXPECT_EQ(dir.Read("KORNDALE.REJ"), "C~Q1ABC \r\r\n");
}

// A side file's kinds that the programs' runs do not reach easily: the kept
// files are told by the file they are and by their place, never by the name
// that leads there; the last line's end decides whether CR LF comes first.
TEST(Files, SideFileKinds) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Builds the state of SIDE.LOG for the row, after the common files exist and the kept names
    // have been added.
    std::function<void(const TempDir&)> make;
    int number;               // what the append throws; 0: it appends
    const char* written;      // where the append lands, read after it
    // A nullptr means that no content is expected at the place named by `written`.
    const char* content;      // what it holds then (the append refused: as made)
  } cases[] = {
      {"a hard link of a kept file", [](const TempDir& d) { fs::create_hard_link(d.path() / "WP/0A.WP", d.path() / "SIDE.LOG"); },
       75, "WP/0A.WP", "C~Q1ABC O~250101\r\n"},
      {"a link to a kept file not made yet, in other letter case",
       [](const TempDir& d) { fs::create_symlink("WP/0b.wp", d.path() / "SIDE.LOG"); }, 75, "WP/0b.wp", nullptr},
      {"a link to a device", [](const TempDir& d) { fs::create_symlink("/dev/null", d.path() / "SIDE.LOG"); }, 75,
       "SIDE.LOG", nullptr},
      {"a file of a kept file's name in another directory",
       [](const TempDir& d) { fs::create_symlink("OTHER/0A.WP", d.path() / "SIDE.LOG"); }, 0, "OTHER/0A.WP",
       "entry\r\n"},
      {"a kept file since renamed to the side file's name",
       [](const TempDir& d) { fs::rename(d.path() / "WP/0A.WP", d.path() / "SIDE.LOG"); }, 0, "SIDE.LOG",
       "C~Q1ABC O~250101\r\nentry\r\n"},
      {"a link into a missing directory", [](const TempDir& d) { fs::create_symlink("NOWHERE/X.LOG", d.path() / "SIDE.LOG"); },
       76, "NOWHERE/X.LOG", nullptr},
      {"a last line cut short", [](const TempDir& d) { d.Write("SIDE.LOG", "C~Q1AAA O~10"); }, 0, "SIDE.LOG",
       "C~Q1AAA O~10\r\nentry\r\n"},
      {"a last line ended by CR alone", [](const TempDir& d) { d.Write("SIDE.LOG", "one\r"); }, 0, "SIDE.LOG",
       "one\rentry\r\n"},
      {"a last line ended by LF alone", [](const TempDir& d) { d.Write("SIDE.LOG", "one\n"); }, 0, "SIDE.LOG",
       "one\nentry\r\n"},
      {"an empty file", [](const TempDir& d) { d.Write("SIDE.LOG", ""); }, 0, "SIDE.LOG", "entry\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("WP/0A.WP", "C~Q1ABC O~250101\r\n");
    fs::create_directories(dir.path() / "OTHER");
    files::KeptFiles kept;
    // Only WP/0A.WP exists at this point; the other two must be recognised by their place alone.
    // Adding the names before `make` runs matters for the renamed row: its append succeeds, so a
    // kept file is judged by what stands at its place when the check is made, not when it was
    // added.
    for (const char* name : {"WP/0A.WP", "WP/0B.WP", "KORNDALE.CFG"}) kept.Add(name);
    c.make(dir);
    // The check and the append must agree on the number. The check must also leave the file as it
    // is, since anything it wrote would show up in the content compared below.
    EXPECT_EQ(ErrorOf([&] { files::CheckSideFile("SIDE.LOG", kept); }), c.number) << c.name;
    EXPECT_EQ(ErrorOf([&] { files::AppendSideFile("SIDE.LOG", "entry\r\n", kept); }), c.number) << c.name;
    if (c.content) {
      EXPECT_EQ(dir.Read(c.written), c.content) << c.name;
    } else {
      // is_regular_file follows links, so the device link gives false, and so does a missing
      // target. It is tested first because file_size throws when the path does not exist.
      EXPECT_FALSE(fs::is_regular_file(dir.path() / c.written) && fs::file_size(dir.path() / c.written) > 0)
          << c.name << ": nothing made or written";
    }
  }
}

TEST(Files, ASideFileItsUserMayNotWriteIsRefusedByTheCheck) {
  TempDir dir;
  dir.Write("SIDE.LOG", "old\r\n");
  ::chmod((dir.path() / "SIDE.LOG").c_str(), 0444);
  // Root may write a file whatever its mode, so the check runs as another user. The error number
  // comes back as that process's exit status.
  const int status = testsupport::ExitStatusAsNonRoot([] {
    return ErrorOf([] { files::CheckSideFile("SIDE.LOG", files::KeptFiles{}); });
  });
  EXPECT_EQ(status, 70);
}

TEST(Files, ByteReaderReadsPieces) {
  TempDir dir;
  dir.Write("LOOKUP.TXT", "0123456789");
  files::ByteReader r("LOOKUP.TXT");
  EXPECT_EQ(r.Length(), 10u);
  EXPECT_EQ(r.Read(3, 4), "3456");
  // Only two bytes remain from offset 8 of 10, so a request for five returns those two instead of
  // failing.
  EXPECT_EQ(r.Read(8, 5), "89");
}

}  // namespace

namespace {

using testsupport::ExitStatusAsNonRoot;

TEST(Files, AFileItsUserMayNotWriteIsNotReplaced) {
  if (!testsupport::CanRunAsNonRoot()) GTEST_SKIP() << testsupport::kNoOtherUser;
  TempDir dir;
  // Everyone may create and rename files in the directory, so the refusal below can come only from
  // the mode of the file itself.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  dir.Write("0C.WP", "C~Q1ABC \r\n");
  std::filesystem::permissions(dir.path() / "0C.WP", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  // A rename needs write permission on the directory, not on the file it replaces, so the system
  // alone would let this through. ReplaceAll has to test the old file's own permission.
  EXPECT_EQ(ExitStatusAsNonRoot([] { return ErrorOf([] { files::ReplaceAll("0C.WP", "changed"); }); }),
            platform::kPermissionDenied);
  EXPECT_EQ(dir.Read("0C.WP"), "C~Q1ABC \r\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left";
  // A file of its own that it may write is replaced as ever.
  EXPECT_EQ(ExitStatusAsNonRoot([] {
              // The first call creates the file as the other user, so the second replaces a file
              // which that user owns.
              return ErrorOf([] { files::ReplaceAll("NEW.WP", "one"); files::ReplaceAll("NEW.WP", "two"); });
            }),
            0);
  EXPECT_EQ(dir.Read("NEW.WP"), "two");
}

}  // namespace

namespace {

// The crash seam: what the disk holds for sure stays, what was not flushed goes.
TEST(CrashSeam, DropUnflushedTakesBackRenamesIntoADirectoryNotFlushedSince) {
  TempDir dir;
  const std::string path = (dir.path() / "0A.WP").string();
  const std::string fresh = (dir.path() / "0B.WP").string();
  dir.Write("0A.WP", "old");
  // The hook does nothing when reached; it is here because the layer keeps what it needs to undo a
  // rename only while a hook is armed.
  platform::seam::StopHook armed("checkpoint", 1, [] {});
  files::ReplaceAtPath(path, "0A.WP", "newer");
  files::ReplaceAtPath(path, "0A.WP", "new");
  files::ReplaceAtPath(fresh, "0B.WP", "made");
  EXPECT_EQ(dir.Read("0A.WP"), "new");
  // Neither rename of 0A.WP was followed by a directory flush, so both are undone and the content
  // goes back to "old", not to "newer". 0B.WP had no earlier file to return to and is removed.
  files::DropUnflushed();
  EXPECT_EQ(dir.Read("0A.WP"), "old");
  EXPECT_FALSE(dir.Has("0B.WP")) << "a file the directory does not hold for sure is gone";
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "nothing else is left";

  // Flushed: the directory's flush, or ReplaceAll and AppendSideFile, which flush themselves.
  files::ReplaceAtPath(path, "0A.WP", "synced");
  files::SyncDirectory(path);
  files::ReplaceAll("0C.WP", "whole");
  files::AppendSideFile("0D.WP", "one\r\n", {});
  files::AppendSideFile("0D.WP", "two\r\n", {});
  // Every change since the last drop has been flushed by now, so nothing is left to take back.
  files::DropUnflushed();
  EXPECT_EQ(dir.Read("0A.WP"), "synced");
  EXPECT_EQ(dir.Read("0C.WP"), "whole");
  EXPECT_EQ(dir.Read("0D.WP"), "one\r\ntwo\r\n");
  // The entries are 0A.WP, 0C.WP and 0D.WP; the second names kept for undoing are gone too.
  EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(CrashSeam, UnarmedTheLayerKeepsNothingAndDropsNothing) {
  TempDir dir;
  const std::string path = (dir.path() / "0A.WP").string();
  dir.Write("0A.WP", "old");
  {
    platform::seam::StopHook armed("checkpoint", 1, [] {});
    files::ReplaceAtPath(path, "0A.WP", "kept");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "the hook's end lets go of the old file's second name";
  files::ReplaceAtPath(path, "0A.WP", "new");
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no second name of the old file";
  // No hook is armed, so there is no record to undo from and the rename stays, although its
  // directory was not flushed.
  files::DropUnflushed();
  EXPECT_EQ(dir.Read("0A.WP"), "new");
}

TEST(StopPoint, AHookRunsTheNthTimeItsPointIsReachedAndEndsWithItsScope) {
  int runs = 0;
  {
    // Only arrivals at the named point count. If "lock-wait" counted as well, the first
    // "checkpoint" would be the second arrival and the hook would run too early.
    platform::seam::StopHook hook("checkpoint", 2, [&] { ++runs; });
    EXPECT_TRUE(platform::seam::Armed());
    platform::seam::Reached("lock-wait");
    platform::seam::Reached("checkpoint");
    EXPECT_EQ(runs, 0);
    platform::seam::Reached("checkpoint");
    EXPECT_EQ(runs, 1);
    // A third arrival does not run the hook again, although it is still in scope.
    platform::seam::Reached("checkpoint");
    EXPECT_EQ(runs, 1);
  }
  platform::seam::Reached("checkpoint");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(platform::seam::Armed());
}

}  // namespace
