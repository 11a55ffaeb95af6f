// The hierarchical-address lookup: completes a home BBS field from the lookup
// file, read in pieces of 10000 bytes, with up to 50 answers remembered per run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct HierAddressCache {
  std::array<std::string, 50> slots;  // key + routing part + one blank, upper case
  uint16_t count = 0;                 // filled slots
};

// The lookup of one program run: the configured file, its file-name part (taken
// once at start-up) and the remembered answers.
struct HierLookup {
  std::string lookupFile;
  std::string lookupFileName;
  HierAddressCache cache;
};

// Sets the file and its file-name part (the text after the last separator).
void SetLookupFile(HierLookup& lookup, const std::string& lookupFile);

// True when a directory search for the lookup file finds exactly its file-name part.
bool HierLookupAvailable(const HierLookup& lookup);

enum class LookupForm { Korndale, Fallowby };

// Where the lookup's progress lines go, each a line of its own: the caller
// prints them on its screen.
using LookupProgress = std::function<void(std::string_view line)>;

// Reads and replaces `field` as the calling form says, giving its progress
// lines to `progress`. A remembered answer counts when its callsign (up to its
// first ".") equals the key; in the file the key counts only as the first word
// of a line (leading blanks aside), followed by a blank or the line end. A file
// that holds nothing but control characters (an empty one too) has no lines:
// the key is not found. Throws RunError 5 when a piece of a file that holds more
// holds nothing but control characters, or the file's own error when it cannot
// be read.
void LookupHierAddress(HierLookup& lookup, const LookupProgress& progress, LookupForm form, std::string& field);

// The routing part (from its first ".") the lookup file gives for `bbs`, the
// key as the first word of a line; nullopt when the file does not hold it or
// its line gives no routing part. Nothing is printed. Throws the file's error.
std::optional<std::string> LookupRouting(const std::string& lookupFile, const std::string& bbs);

// The completion of a home BBS for what the station sends and files from its
// mail: a BBS without "." gets the routing part the routes know for it, else
// the lookup file's. The lookup file's answers are remembered for the run.
class HomeBbsCompleter {
 public:
  // The routing part (".#PDX.OR.USA.NOAM") known for a BBS, or nullopt.
  using Routes = std::function<std::optional<std::string>(const std::string& bbs)>;
  // `lookupFile` empty or missing: the routes alone are asked.
  HomeBbsCompleter(std::string lookupFile, Routes routes) : lookupFile_(std::move(lookupFile)), routes_(std::move(routes)) {}
  // The full address of `homeBbs` in upper case; a field that is empty, holds a
  // "." or is known to neither comes back unchanged. Throws the lookup file's
  // read error.
  std::string Complete(const std::string& homeBbs);

 private:
  std::string lookupFile_;
  Routes routes_;
  std::map<std::string, std::optional<std::string>> answers_;  // the lookup file's, by BBS
};

}  // namespace common
