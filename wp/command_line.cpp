// The shared pieces of the programs' command lines.
#include "wp/command_line.h"

#include <cstdlib>
#include <string>

namespace common {

// Reads seconds and spots repeated options. The character check comes first because strtod would
// also take signs, exponents and "inf".
std::optional<double> ReadSeconds(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
  const std::string digits(text);
  char* end = nullptr;
  const double value = std::strtod(digits.c_str(), &end);
  // Catches "1.2.3" and a lone ".", where strtod stops early.
  if (*end != '\0') return std::nullopt;
  return value;
}

std::string OptionsGiven::Repeated(std::string_view option) {
  // emplace inserts nothing when the option is already there.
  if (given_.emplace(option).second) return {};
  return std::string(option) + " given twice";
}

}  // namespace common
