// WP update lines as the packet network exchanges them, one per user:
//   On YYMMDD CALL[/T] @ HOMEBBS zip ZIP NAME QTH...
// turned into the tagged line that the merge's line check reads.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace merge {

// True when the line begins with "On " (the line end, if any, does not matter).
bool IsUpdateLine(std::string_view line);

// The tagged line "C~CALL Q~HOMEBBS O~YYMMDD N~NAME Z~ZIP L~QTH" of an update
// line given without its line end (a trailing CR is tolerated): fields one
// blank apart, no blank at the end. A "?" field is unknown and left out, tag
// and all; the type letter after "/" is not kept; CALL and HOMEBBS are upper
// case; QTH is the rest of the line, its inner blanks kept, trailing blanks
// and controls removed.
// nullopt when the line is not of that form: fewer than the eight words up to
// NAME, a first word other than "On", "@" or "zip" (any case) out of place, a
// date that is neither six digits nor "?", a callsign that is not 1 to 6
// letters and digits (an unknown callsign included), a type that is not one
// letter, or any field holding a "~" or a control character. Lengths of the
// other fields are left to the line check.
// A date that is not a real calendar date (801399) makes the line not of the
// form either.
std::optional<std::string> TaggedFromUpdateLine(std::string_view line);

// True for an update line of the form whose type letter is not U (G, I, Q ...):
// information the sender had second hand. A line without a type letter is a
// first-hand update.
bool IsSecondHandUpdateLine(std::string_view line);

}  // namespace merge
