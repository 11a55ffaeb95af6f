// The key search, against the plain find it must agree with.
#include "wp/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(FindFirst, AgreesWithFindOnTheEdges) {
  const std::string line = "C~Q1ABC Q~Q9BBS O~900101 \r\n";
  const std::string file = line + "C~Q2ABC Q~Q9BBS \r\n" + std::string(40, 'x') + "C~Q1ABC ";
  struct Case {
    std::string text, key;
  } cases[] = {
      {"", ""},
      {"abc", ""},
      {"", "C~A "},
      {"C~A", "C~A "},                                    // text shorter than the key
      {"C~A ", "C~A "},                                   // the whole text
      {file, "C~Q1ABC "},                                 // at the start, again at the end
      {file, "C~Q2ABC "},
      {file.substr(1), "C~Q1ABC "},                       // only in the last bytes
      {file, "C~Q3ABC "},                                 // absent
      {std::string(31, 'C') + "~A ", "C~A "},             // near misses before it
      {std::string(16, ' ') + "C~Q1ABD C~Q1ABC ", "C~Q1ABC "},  // same filter bytes, differs in the middle
      {std::string(100, '~') + "~", "~~"},                // key of two bytes
      {"xyzA", "A"},                                      // key of one byte
      {std::string(1000, 'a') + "ab", "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::FindFirst(c.text, c.key), std::string_view(c.text).find(c.key)) << '"' << c.key << "\" in " << c.text.size() << " bytes";
}

// Random texts over a small alphabet, so that near misses and repeats abound,
// and keys cut from them or made up.
TEST(FindFirst, AgreesWithFindOnRandomTexts) {
  std::mt19937 random(7);
  const std::string alphabet = "C~Q1A \r\n";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 90, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string key(1 + random() % 10, ' ');
    if (!text.empty() && random() % 2) {
      const size_t from = random() % text.size();
      key = text.substr(from, 1 + random() % 10);
    } else {
      for (char& c : key) c = alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(common::FindFirst(text, key), std::string_view(text).find(key)) << '"' << key << "\" in \"" << text << '"';
  }
}

}  // namespace

TEST(CountOf, TheNounAgreesWithTheCount) {
  struct Case {
    long long count;
    const char* expected;
  };
  for (const Case& c : {Case{0, "0 replies"}, Case{1, "1 reply"}, Case{2, "2 replies"}, Case{-1, "-1 replies"}})
    EXPECT_EQ(common::CountOf(c.count, "reply", "replies"), c.expected) << c.count;
}
