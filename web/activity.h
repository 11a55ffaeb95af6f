// The activity page's lines: the last lines of the station's logs.
#pragma once
#include <string>
#include <vector>

namespace web {

// The last `count` lines of a log file, newest (last) first, without their
// line ends, as the file holds them (code page 437). A missing file gives
// none. The file is read from its end, so a long log costs no more than its
// last lines. Throws the file layer's RunError when it cannot be read.
std::vector<std::string> LastLogLines(const std::string& fileName, size_t count);

}  // namespace web
