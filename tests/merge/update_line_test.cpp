// WP update lines read into tagged lines: the words in their places, "?" left
// out, and every line that is not of the form refused as a whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "merge/update_line.h"

namespace {

// Update lines go in as text and come out either as a tagged line or as nullopt, which stands for
// a refusal of the whole line. The first table feeds TaggedFromUpdateLine and at the same time
// holds IsUpdateLine to being the looser check of the two. The two tables after it share one row
// type and ask IsSecondHandUpdateLine and IsUpdateLine for a plain yes or no. Rows don't depend on
// each other or on their order, and a row's name is what a failed check prints.
struct UpdateCase {
  const char* name;
  std::string line;
  // nullopt means refused, which is not the same as an accepted line with few tags, such as
  // "C~N0CALL" alone.
  std::optional<std::string> tagged;
};

// The tags come out in the fixed order C, Q, O, N, Z, L, although the date stands first in the
// input. A field given as "?" loses its tag as well as its value, so "On ? N0CALL/G @ N0BBS zip ?
// John Minneapolis" has neither O~ nor Z~. The type letter is checked but doesn't appear in the
// result.
TEST(TaggedFromUpdateLine, Table) {
  // The QTH is everything behind the name: blanks inside it stay, blanks and a CR at its end go,
  // and it may be empty, while the name may not. Dates are read as year, month, day and checked
  // against the calendar, so 240229 passes because 2024 is a leap year and 240230 does not. A
  // tilde in the name, home BBS or QTH refuses the line, since it would read as a tag in the
  // output.
  const UpdateCase cases[] = {
      {"usual line", "On 201222 N0CALL/U @ N0BBS.#MN.MN.USA.NA zip 55401 John Minneapolis",
       "C~N0CALL Q~N0BBS.#MN.MN.USA.NA O~201222 N~John Z~55401 L~Minneapolis"},
      {"runs of blanks between fields, kept inside the QTH",
       "On  201222   N0CALL/G  @   N0BBS  zip  55401   John   Saint  Paul MN   ",
       "C~N0CALL Q~N0BBS O~201222 N~John Z~55401 L~Saint  Paul MN"},
      {"no type letter", "On 201222 N0CALL @ N0BBS zip 55401 John Minneapolis",
       "C~N0CALL Q~N0BBS O~201222 N~John Z~55401 L~Minneapolis"},
      {"lower case: callsign and home BBS upper, zip word any case, the rest kept",
       "On 201222 n0call/u @ n0bbs.#mn.mn.usa.na ZiP 55401 john minneapolis",
       "C~N0CALL Q~N0BBS.#MN.MN.USA.NA O~201222 N~john Z~55401 L~minneapolis"},
      {"unknown fields left out", "On ? N0CALL/G @ ? zip ? ? ?", "C~N0CALL"},
      {"unknown date and zip only", "On ? N0CALL/G @ N0BBS zip ? John Minneapolis",
       "C~N0CALL Q~N0BBS N~John L~Minneapolis"},
      {"a ? inside the QTH is text", "On 201222 N0CALL @ N0BBS zip 55401 John ? Town",
       "C~N0CALL Q~N0BBS O~201222 N~John Z~55401 L~? Town"},
      {"empty QTH", "On 201222 N0CALL/U @ N0BBS zip 55401 John", "C~N0CALL Q~N0BBS O~201222 N~John Z~55401"},
      {"empty QTH behind blanks", "On 201222 N0CALL/U @ N0BBS zip 55401 John    ",
       "C~N0CALL Q~N0BBS O~201222 N~John Z~55401"},
      {"trailing CR", "On 201222 N0CALL/U @ N0BBS zip 55401 John Minneapolis \r",
       "C~N0CALL Q~N0BBS O~201222 N~John Z~55401 L~Minneapolis"},
      {"six-character callsign", "On 201222 KA0ABC/U @ N0BBS zip 55401 John X",
       "C~KA0ABC Q~N0BBS O~201222 N~John Z~55401 L~X"},
      {"long home BBS, name and zip kept for the line check",
       "On 201222 N0CALL/U @ N0BBSVERYLONG.#MN.MN.USA.NA.EXTRA zip 5540155401 Maximiliana Town",
       "C~N0CALL Q~N0BBSVERYLONG.#MN.MN.USA.NA.EXTRA O~201222 N~Maximiliana Z~5540155401 L~Town"},
      {"bytes above 127 kept", "On 201222 N0CALL @ N0BBS zip 55401 J\x81rgen K\x94ln",
       "C~N0CALL Q~N0BBS O~201222 N~J\x81rgen Z~55401 L~K\x94ln"},
      // Not of the form: refused as a whole.
      {"chatter that begins with On", "On the air tonight from 20 UTC, see you there", std::nullopt},
      {"just On", "On ", std::nullopt},
      {"callsign over six characters", "On 201222 KA0ABCD/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"callsign unknown", "On 201222 ?/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"callsign with a hyphen", "On 201222 N0CAL-1 @ N0BBS zip 55401 John Town", std::nullopt},
      {"type of two letters", "On 201222 N0CALL/UG @ N0BBS zip 55401 John Town", std::nullopt},
      {"empty type", "On 201222 N0CALL/ @ N0BBS zip 55401 John Town", std::nullopt},
      {"date of five digits", "On 20122 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"date of seven digits", "On 2012221 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"date with a letter", "On 2012X2 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"date with slashes", "On 20/12/22 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"no real date: month 13", "On 801399 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"no real date: 30 February", "On 240230 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"29 February of a leap year", "On 240229 N0CALL/U @ N0BBS zip 55401 John Town",
       "C~N0CALL Q~N0BBS O~240229 N~John Z~55401 L~Town"},
      {"missing @", "On 201222 N0CALL/U N0BBS zip 55401 John Town", std::nullopt},
      {"@ glued to the home BBS", "On 201222 N0CALL/U @N0BBS zip 55401 John Town", std::nullopt},
      {"missing zip", "On 201222 N0CALL/U @ N0BBS 55401 John Town", std::nullopt},
      {"missing name", "On 201222 N0CALL/U @ N0BBS zip 55401", std::nullopt},
      {"lower-case on", "on 201222 N0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"tilde in the name", "On 201222 N0CALL/U @ N0BBS zip 55401 Jo~hn Town", std::nullopt},
      {"tag in the QTH", "On 201222 N0CALL/U @ N0BBS zip 55401 John Town E~991231", std::nullopt},
      {"tilde in the home BBS", "On 201222 N0CALL/U @ Q~N0BBS zip 55401 John Town", std::nullopt},
      {"tab inside the QTH", "On 201222 N0CALL/U @ N0BBS zip 55401 John Saint\tPaul", std::nullopt},
      {"tab as a separator", "On 201222\tN0CALL/U @ N0BBS zip 55401 John Town", std::nullopt},
      {"stray LF inside", "On 201222 N0CALL/U @ N0BBS zip 55401 John To\nwn", std::nullopt},
  };
  for (const auto& c : cases) {
    // This reads as "if the row converts, IsUpdateLine must say yes". Refused rows are left free
    // because some of them, such as "On the air tonight", do begin like an update line and others,
    // such as the lower-case "on", don't.
    EXPECT_TRUE(merge::IsUpdateLine(c.line) || !c.tagged) << c.name;
    // Comparing the optionals checks first whether there is a result and then its text, so one
    // line covers both the accepted and the refused rows.
    EXPECT_EQ(merge::TaggedFromUpdateLine(c.line), c.tagged) << c.name;
  }
}

// A line and whether the function under test takes it.
struct LineCase {
  const char* name;
  const char* line;
  // The answer expected from whichever function the table is run against.
  bool taken;
};

// The letter behind the slash decides, in either case: U and u give false, G and i give true. A
// callsign without a type letter is not second-hand, and fields given as "?" don't stand in the
// way of a yes.
TEST(IsSecondHandUpdateLine, TypeLetterOtherThanU) {
  const LineCase cases[] = {
      {"type letter U", "On 201222 N0CALL/U @ N0BBS zip 55401 John Town", false},
      {"type letter u", "On 201222 N0CALL/u @ N0BBS zip 55401 John Town", false},
      {"no type letter", "On 201222 N0CALL @ N0BBS zip 55401 John Town", false},
      {"type letter G", "On 201222 N0CALL/G @ N0BBS zip 55401 John Town", true},
      {"type letter i", "On 201222 N0CALL/i @ N0BBS zip 55401 John Town", true},
      {"type letter Q, fields unknown", "On ? N0CALL/Q @ N0BBS zip ? ? ?", true},
      {"plain text after On", "On the air tonight", false},
  };
  for (const LineCase& c : cases) EXPECT_EQ(merge::IsSecondHandUpdateLine(c.line), c.taken) << c.name;
}

// The first three characters settle the answer, "O", "n" and a blank, with case counting. Chatter
// such as "On the air tonight" is therefore taken here and refused only by the conversion, while
// "Once more" fails on its third character.
TEST(IsUpdateLine, BeginsWithOnAndABlank) {
  const LineCase cases[] = {
      {"an update line", "On 201222 N0CALL/U @ N0BBS zip 55401 John Town", true},
      {"plain text after On", "On the air tonight", true},
      {"On alone", "On", false},
      {"On without a blank", "Once more", false},
      {"lower-case on", "on 201222 N0CALL/U @ N0BBS zip 55401 John Town", false},
      {"a blank before On", " On 201222 N0CALL/U @ N0BBS zip 55401 John Town", false},
      {"a tagged line", "C~N0CALL Q~N0BBS", false},
  };
  for (const LineCase& c : cases) EXPECT_EQ(merge::IsUpdateLine(c.line), c.taken) << c.name;
}

}  // namespace
