// The Settings of both programs and the reader of KORNDALE.CFG.
#pragma once
#include <cstdint>
#include <cstdint>
#include <optional>
#include <string>

namespace common {

inline constexpr const char* kConfigFileName = "KORNDALE.CFG";

struct Settings {
  std::string databaseDir;       // WP file directory, a plain prefix ending in a separator, or empty
  std::string fileType = "S";    // "S": SMALL capacity format; anything else: MASTER/LARGE
  double fileSizeLimit = 32000;  // largest length of a WP file that Fallowby merges into
  std::string lookupFile;        // hierarchical-address lookup file name
  uint16_t samFunctionBase = 0x9900;  // callbook multiplex number in the high byte
  bool samPresent = false;            // the callbook answered the installation check
  std::string versionText = "V2.13A:";

  bool Small() const { return fileType == "S"; }
};

// Reads KORNDALE.CFG in the current directory into `settings`: the first six
// lines at most, keys by their first characters, values upper case. Records
// the file name in `lastFileName` first. A missing or unreadable file throws
// its RunError (53 when missing).
void ReadConfiguration(Settings& settings, std::string& lastFileName);

// The line both programs show to name the capacity format in use.
const char* CapacityFormatText(const Settings& settings);

// 0, and anything above 32000, become 32000.
double FileSizeLimitDefault(double limit);

// The callbook's multiplex number from the environment variable SAMAPI, read
// by the number rule: 99h when SAMAPI is absent, zero or negative; nullopt
// (no callbook) for a number that rounds below 1 or above 255.
std::optional<uint8_t> SamMultiplexNumber();

}  // namespace common
