// The merge's index of record keys answers every lookup as a search of the
// whole text would, however the text was filed into: records replaced by longer
// or shorter ones, appended after a last line with or without a line end, keys
// inside fields, words glued to other words, and lines without a blank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/wp_store.h"
#include "support/random_wp.h"
#include "wp/lines.h"
#include "wp/text.h"

namespace {

const std::vector<std::string> kCalls = {"Q1A", "Q1AB", "Q1ABA", "W2XA", "K1ZZA", "Q1"};

std::string RandomRecord(testsupport::Rng& rng) {
  std::string line = "C~" + rng.Pick(kCalls) + " Q~Q9BBS";
  if (rng.Chance(50)) line += ".#NY.USA.NA";
  line += " O~9" + std::to_string(rng.Below(10)) + "0101 ";
  if (rng.Chance(15)) line += "L~SEE C~" + rng.Pick(kCalls) + " ";  // a key inside a field
  if (rng.Chance(10)) line += "N~X" + std::string(rng.Below(40), 'Y') + " ";
  return line + "\r\n";
}

// Text as it may stand in a WP file: records, junk in front, keys glued to
// words, lines without a blank, a last line without a line end.
std::string RandomText(testsupport::Rng& rng) {
  std::string text;
  const size_t lines = rng.Below(12);
  for (size_t i = 0; i < lines; ++i) {
    switch (rng.Below(6)) {
      case 0: text += "JUNK" + RandomRecord(rng); break;
      case 1: text += "C~" + rng.Pick(kCalls) + "C~" + rng.Pick(kCalls) + " Q~Q9BBS \r\n"; break;
      case 2: text += "C~" + rng.Pick(kCalls) + "\r\n"; break;
      case 3: text += "C~" + rng.Pick(kCalls) + "~X Q~Q9BBS \r\n"; break;
      default: text += RandomRecord(rng); break;
    }
  }
  if (rng.Chance(30)) text += "C~" + rng.Pick(kCalls) + " Q~Q9BBS";
  return text;
}

void ExpectSameAsSearch(const merge::WpStore::File& file, const std::string& label) {
  for (const std::string& call : kCalls) {
    const std::string key = "C~" + call + " ";
    ASSERT_EQ(merge::WpStore::FindKey(file, key), common::FindFirst(file.text, key))
        << label << ", key " << key << ", text:\n"
        << file.text;
  }
}

TEST(KeyIndex, AnswersAsASearchOfTheTextThroughReplacesAndAppends) {
  testsupport::Rng rng(20261225);
  merge::WpStore store;
  for (int round = 0; round < 400; ++round) {
    merge::WpStore::File file;
    store.Change(file, RandomText(rng));
    ExpectSameAsSearch(file, "round " + std::to_string(round) + " as built");
    for (int step = 0; step < 20; ++step) {
      const std::string label = "round " + std::to_string(round) + " step " + std::to_string(step);
      const std::string key = "C~" + rng.Pick(kCalls) + " ";
      const size_t at = merge::WpStore::FindKey(file, key);
      if (at != std::string::npos && rng.Chance(70)) {
        // The merge replaces the record where its key first stands, by one of that key.
        std::string line = RandomRecord(rng);
        line.replace(0, line.find(' ') + 1, key);
        const std::string expected = common::ReplaceRecord(file.text, at, line);
        store.ReplaceRecord(file, at, line);
        ASSERT_EQ(file.text, expected) << label;
      } else {
        const std::string line = RandomRecord(rng);
        const std::string expected = common::AppendLine(file.text, line);
        store.AppendRecord(file, line);
        ASSERT_EQ(file.text, expected) << label;
      }
      EXPECT_EQ(file.size, file.text.size()) << label;
      ExpectSameAsSearch(file, label);
    }
  }
}

TEST(KeyIndex, KeysThatNoWordCanBeAreSearchedInTheText) {
  merge::WpStore store;
  merge::WpStore::File file;
  store.Change(file, "C~Q1A~B Q~X \r\nC~Q1A\r\nB Q~X \r\n");
  for (const std::string key : {"C~Q1A~B ", "C~Q1A\r\nB ", "C~Q1A "})
    EXPECT_EQ(merge::WpStore::FindKey(file, key), common::FindFirst(file.text, key)) << key;
}

}  // namespace
