// The hierarchical-address lookup: completes a home BBS field from the lookup
// file, read in pieces of 10000 bytes, with up to 50 answers remembered per run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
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

}  // namespace common
