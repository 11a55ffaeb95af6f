// `korndale --new-database DIR`: a new station's database made from the
// installed files alone: its KORNDALE.CFG, its WP/ directory with the help
// file, and an empty lookup file.
#pragma once
#include <cstdio>
#include <string>

namespace editor {

// The configuration's name for the SMALL format ('S', 26 files 0A.WP to
// 0Z.WP) or the MASTER/LARGE one ('L', 260 files 0A.WP to 9Z.WP).
enum class WpFormat : char { Small = 'S', Large = 'L' };

// Makes the database in `dir` (made when missing; its parent must exist) from
// the help file KORNDALE.HLP in `installedDataDir`, and prints what it made and
// the next steps on `out`; `programDir` is where the programs are, for those
// steps. Refuses a `dir` that already holds a KORNDALE.CFG or WP files, and
// any fault before the end takes away what it made: a refusal or a fault
// changes nothing, is told on `err`, and returns 1; success returns 0.
int MakeNewDatabase(const std::string& dir, WpFormat format, const std::string& installedDataDir,
                    const std::string& programDir, std::FILE* out, std::FILE* err);

// The directory of the running program, from /proc/self/exe; "." when it cannot be told.
std::string ProgramDirectory();

}  // namespace editor
