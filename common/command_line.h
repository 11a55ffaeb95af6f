// What the programs' commands for a schedule share: their exit statuses and
// the reading of a --wait number of seconds.
#pragma once
#include <optional>
#include <string_view>

namespace common {

// Exit statuses of the commands that run without a terminal.
inline constexpr int kExitDone = 0;      // the command completed
inline constexpr int kExitFatal = 1;     // a fatal error: the report on standard error, an ERROR.LOG entry
inline constexpr int kExitUsage = 2;     // a usage error: nothing was touched
inline constexpr int kExitLockBusy = 3;  // the database lock was not had in time

// A count of seconds: digits with an optional fraction; nullopt for any other text.
std::optional<double> ReadSeconds(std::string_view text);

}  // namespace common
