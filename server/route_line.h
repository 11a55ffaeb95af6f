// The R: header lines that every BBS puts on top of a message it forwards:
//   R:931012/1107 27268@N0KN.#NEKS.KS.USA.NOAM ...
//   R:870406/0038 @:W6PW.#NCA.CA.USA.NOAM [place] #:2992 ...
// each naming the BBS, its full hierarchical address and the date it passed.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merge {

struct RouteMark {
  std::string bbs;      // the BBS callsign, upper case
  std::string routing;  // its address from the first "." on: ".#NEKS.KS.USA.NOAM"
  std::string date;     // YYMMDD, a real calendar date

  std::string Address() const { return bbs + routing; }
};

// BBS.PART.PART...: a BBS callsign (1 to 6 letters and digits, a digit
// among them), then parts of letters and digits, each may begin with "#".
bool IsHierAddress(std::string_view address);

// True when the line is an R: line ("R:" at its start).
bool IsRouteLine(std::string_view line);

// The route an R: line gives; nullopt when it gives none: no real date
// YYMMDD after "R:", an address without ".", or one that is not a BBS
// callsign (1 to 6 letters and digits, a digit among them) followed by
// parts of letters, digits and a leading "#".
std::optional<RouteMark> ParseRouteLine(std::string_view line);

// The R: lines at the top of a message body: the lines from its first one
// that begin with "R:", up to the first that does not.
size_t RouteHeaderLength(const std::vector<std::string>& body);

}  // namespace merge
