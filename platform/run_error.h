// A numbered run-time error, as the error traps of both programs see it.
// The file layer throws it; the trap that is armed where it lands catches it.
#pragma once
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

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

// A failure to open or read the input file in hand (the merge's input, the
// file a listing, scan or clean-up is at).
class InputFileError : public RunError {
 public:
  using RunError::RunError;
};

// A failure to open or read the target file in hand, or of the lookup of the
// line being filed.
class TargetFileError : public RunError {
 public:
  using RunError::RunError;
};

// The traps of the programs, named by what each does with an error it catches:
// a catch of one of these names is that trap. Each local trap catches only its
// own kind, so every other failure (a full disk, a device fault, the capacity
// error, the lock, an internal error) reaches the fatal trap, whatever trap
// stands nearer.
using FatalErrorTrap = RunError;        // the error report, the log entry, and the end of the program
using NextFileTrap = InputFileError;    // the file in hand is given up and the work goes on with the next file
using NextLineTrap = TargetFileError;   // the line in hand is dropped and the merge goes on with the next line

// Runs `work` and returns what it returns; a plain RunError it throws is thrown
// on as a `Kind`, with its number and file. The place that opens or reads a
// file so names the trap that its failures go to. An error that already has a
// kind keeps it.
template <class Kind, class Work>
decltype(auto) FailuresAs(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const RunError& e) {
    if (typeid(e) != typeid(RunError)) throw;
    throw Kind(e.number(), e.file());
  }
}

// Error numbers the platform raises.
inline constexpr int kIllegalFunctionCall = 5;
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
