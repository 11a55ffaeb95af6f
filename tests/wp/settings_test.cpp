// KORNDALE.CFG: which lines are read, how keys are recognised, the value window,
// upper case, and the size limit rules.
#include "wp/settings.h"

#include <gtest/gtest.h>

#include "support/errors.h"
#include "support/temp_dir.h"

namespace {

// Writes a KORNDALE.CFG for each case, reads it with ReadConfiguration and compares the settings
// with literal expectations. The reader leaves the size as the file gives it, and
// FileSizeLimitDefault then turns an unusable one into 32000, so the tests call the two in that
// order. The last test covers a directory without the file, where the error number and the
// reported file name both matter.
TEST(ReadConfiguration, Table) {
  struct Case {
    const char* name;
    std::string cfg;
    std::string dir, type, lookup;
    // The limit after FileSizeLimitDefault, so 32000 also stands for a file without a WP_FILE_SIZE
    // line.
    double size;
  } cases[] = {
      {"empty file gives the defaults", "", "", "S", "", 32000},
      {"all keys", "MERIVN_DIR = C:\\WP\\\r\nWP_FILE_TYPE = M\r\nWP_FILE_SIZE = 500\r\nH_LOOKUP_FILE = HIER.TXT\r\n",
       "C:\\WP\\", "M", "HIER.TXT", 500},
      {"lower case is stored upper case", "merivn_dir = /home/op/wp/\r\nwp_file_type = m\r\nh_lookup_file=look.txt\r\n",
       "/HOME/OP/WP/", "M", "LOOK.TXT", 32000},
      {"leading blanks before the key", "   WP_FILE_TYPE = L\r\n", "", "L", "", 32000},
      {"keys after the sixth line are never read", "\r\n\r\n; note\r\n\r\n\r\n\r\nWP_FILE_TYPE = M\r\n", "", "S", "", 32000},
      {"a key on the sixth line is read", "\r\n\r\n\r\n\r\n\r\nWP_FILE_TYPE = M\r\n", "", "M", "", 32000},
      {"the key is compared by its first characters", "MERIVN_DIRECTORY = D\\\r\n", "D\\", "S", "", 32000},
      {"empty type value gives an empty type", "WP_FILE_TYPE =\r\n", "", "", "", 32000},
      {"SMALL gives S", "WP_FILE_TYPE = SMALL\r\n", "", "S", "", 32000},
      {"LARGE gives L", "WP_FILE_TYPE = LARGE\r\n", "", "L", "", 32000},
      {"the last of two lines wins", "WP_FILE_TYPE = M\r\nWP_FILE_TYPE = S\r\n", "", "S", "", 32000},
      {"a key without = takes the line itself", "H_LOOKUP_FILE\r\n", "", "S", "H_LOOKUP_FILE", 32000},
      {"the value window is 60 characters before trimming",
       "MERIVN_DIR =" + std::string(59, ' ') + "ABCDEF\r\n", "A", "S", "", 32000},
      {"LF line ends", "WP_FILE_TYPE = M\nWP_FILE_SIZE = 700\n", "", "M", "", 700},
      {"no line end after the last line", "WP_FILE_SIZE = 900", "", "S", "", 900},
  };
  for (const auto& c : cases) {
    // ReadConfiguration is given no path, so it depends on the TempDir being the current
    // directory; a new one for each case keeps an earlier file out.
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", c.cfg);
    common::Settings s;
    std::string last;
    common::ReadConfiguration(s, last);
    s.fileSizeLimit = common::FileSizeLimitDefault(s.fileSizeLimit);
    EXPECT_EQ(s.databaseDir, c.dir) << c.name;
    EXPECT_EQ(s.fileType, c.type) << c.name;
    EXPECT_EQ(s.lookupFile, c.lookup) << c.name;
    EXPECT_EQ(s.fileSizeLimit, c.size) << c.name;
    EXPECT_EQ(last, "KORNDALE.CFG") << c.name;
  }
}

TEST(ReadConfiguration, SizeLimitRules) {
  struct Case {
    const char* value;
    // A double, because 12.5 must come back unrounded. Zero, text and sizes above 32000 turn into
    // 32000, while 32000 itself and -5 pass; &H100 is read as hexadecimal, 256.
    double limit;
  } cases[] = {{"0", 32000}, {"32001", 32000}, {"99999999", 32000}, {"32000", 32000}, {"500", 500},
               {"-5", -5},  {"ABC", 32000},   {"&H100", 256},      {"12.5", 12.5}};
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    dir.Write("KORNDALE.CFG", std::string("WP_FILE_SIZE = ") + c.value + "\r\n");
    common::Settings s;
    std::string last;
    common::ReadConfiguration(s, last);
    EXPECT_EQ(common::FileSizeLimitDefault(s.fileSizeLimit), c.limit) << c.value;
  }
}

TEST(ReadConfiguration, MissingFileRaises53) {
  testsupport::TempDir dir;
  common::Settings s;
  std::string last;
  EXPECT_EQ(testsupport::ErrorOf([&] { common::ReadConfiguration(s, last); }), 53);
  // The name is set although the open failed, so that a fatal report can still say which file was
  // sought.
  EXPECT_EQ(last, "KORNDALE.CFG");
}

}  // namespace
