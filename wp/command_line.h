// What the programs' commands for a schedule share: their exit statuses and
// the reading of a --wait number of seconds, and the rule that each option is
// given once.
#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace common {

// Exit statuses of the commands that run without a terminal.
inline constexpr int kExitDone = 0;      // the command completed
inline constexpr int kExitFatal = 1;     // a fatal error: the report on standard error, an ERROR.LOG entry
inline constexpr int kExitUsage = 2;     // a usage error: nothing was touched
inline constexpr int kExitLockBusy = 3;  // the database lock was not had in time
inline constexpr int kExitNeedsRoom = 4;  // the server completed, but a WP file was too full for an entry

// A count of seconds: digits with an optional fraction; nullopt for any other text.
std::optional<double> ReadSeconds(std::string_view text);

// The options a command line has given so far: a command for a schedule takes
// each option once, and a repeated one is a usage error that touches nothing.
class OptionsGiven {
 public:
  // Records `option`; the usage error's text naming it when it was given
  // before, else an empty text.
  std::string Repeated(std::string_view option);

 private:
  std::set<std::string, std::less<>> given_;
};

}  // namespace common
