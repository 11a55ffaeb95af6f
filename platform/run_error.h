// A numbered run-time error, as the error traps of both programs see it.
// The file layer throws it; the trap that is armed where it lands catches it.
#pragma once
#include <stdexcept>
#include <string>

namespace platform {

class RunError : public std::runtime_error {
 public:
  RunError(int number, std::string file)
      : std::runtime_error("error " + std::to_string(number) + (file.empty() ? "" : " on " + file)),
        number_(number), file_(std::move(file)) {}
  int number() const { return number_; }
  const std::string& file() const { return file_; }

 private:
  int number_;
  std::string file_;
};

// The traps of the programs, named by what each does with an error it catches:
// a catch of one of these names is that trap.
using FatalErrorTrap = RunError;  // the error report, the log entry, and the end of the program
using NextFileTrap = RunError;    // the file in hand is given up and the work goes on with the next file
using NextLineTrap = RunError;    // the line in hand is dropped and the merge goes on with the next line

// Error numbers the platform raises.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kInternalError = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
// Fallowby's own: a WP file over the configured capacity.
inline constexpr int kCapacityExceeded = 88;

}  // namespace platform
