// The callsigns of the benchmarks' databases: distinct callsigns that all lie
// in one chosen WP file of the MASTER/LARGE format.
#pragma once
#include <cstddef>
#include <string>

namespace bench {

// The second-to-last characters of each group digit.
inline const char* const kGroupCharacters[10] = {"0123456789", "AB", "CDE", "FGH", "IJK",
                                                 "LMN",        "OPQ", "RST", "UVW", "XYZ"};

// The nth callsign of the WP file of group `group` and last letter `last`.
inline std::string Callsign(int group, char last, int n) {
  const std::string seconds = kGroupCharacters[group];
  std::string cs = "Q";
  cs += static_cast<char>('0' + n % 10);
  cs += static_cast<char>('A' + (n / 10) % 26);
  cs += static_cast<char>('A' + (n / 260) % 26);
  cs += seconds[static_cast<size_t>(n / 6760) % seconds.size()];
  cs += last;
  return cs;
}

}  // namespace bench
