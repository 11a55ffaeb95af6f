// The activity page's lines: the last lines of the station's logs.
#pragma once
#include <string>
#include <vector>

namespace web {

// The last `count` lines of a log file, newest (last) first, without their
// line ends, as the file holds them (code page 437), split by the stored
// files' line rule; a last line without its line end counts. A missing file,
// or a name that is no plain file, gives none. The file is read from its end,
// so a long log costs no more than its last lines; whether its lines end at
// CR is judged from the part read (the logs end their lines with CR LF).
// Throws the file layer's RunError when it cannot be read.
std::vector<std::string> LastLogLines(const std::string& fileName, size_t count);

}  // namespace web
