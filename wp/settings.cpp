// KORNDALE.CFG: six lines at most, each recognised by the first characters of its key.
#include "wp/lines.h"
#include "wp/settings.h"

#include <cstdlib>

#include "platform/files.h"
#include "wp/numbers.h"
#include "wp/text.h"

namespace common {
namespace {

// The text after the first "=" (or the whole line without one), at most 60
// characters, blanks trimmed from both ends.
std::string ValueText(const std::string& line) {
  const auto eq = line.find('=');
  const std::string window = eq == std::string::npos ? line.substr(0, 60) : line.substr(eq + 1, 60);
  return Trim(window);
}

bool StartsWith(const std::string& line, std::string_view key) { return line.compare(0, key.size(), key) == 0; }

}  // namespace

void ReadConfiguration(Settings& settings, std::string& lastFileName) {
  lastFileName = kConfigFileName;
  const std::string content = platform::files::ReadAll(kConfigFileName);
  const auto lines = SplitLines(content);
  for (size_t i = 0; i < lines.size() && i < 6; ++i) {
    const std::string line = Upper(TrimLeft(lines[i]));
    if (StartsWith(line, "MERIVN_DIR")) {
      settings.databaseDir = ValueText(line);
    } else if (StartsWith(line, "WP_FILE_TYPE")) {
      settings.fileType = ValueText(line).substr(0, 1);
    } else if (StartsWith(line, "WP_FILE_SIZE")) {
      settings.fileSizeLimit = ReadNumber(ValueText(line));
    } else if (StartsWith(line, "H_LOOKUP_FILE")) {
      settings.lookupFile = ValueText(line);
    }
  }
}

const char* CapacityFormatText(const Settings& settings) {
  return settings.Small() ? " Your system is set up with the SMALL capacity format "
                          : " Your system is set up with the MASTER/LARGE capacity format ";
}

double FileSizeLimitDefault(double limit) { return (limit == 0 || limit > 32000) ? 32000 : limit; }

std::optional<uint8_t> SamMultiplexNumber() {
  const char* value = std::getenv("SAMAPI");
  const double n = ReadNumber(value ? value : "");
  if (n <= 0) return 0x99;
  const int64_t number = RoundHalfEven(n);
  if (number < 1 || number > 255) return std::nullopt;
  return static_cast<uint8_t>(number);
}

}  // namespace common
