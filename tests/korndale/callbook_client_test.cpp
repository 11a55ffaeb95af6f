// The callbook requests byte by byte, the reading of the answers, the
// multiplex numbers, the callbook-eligible rule and the fill of empty fields.
#include "korndale/callbook_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "callbook_fakes.h"
#include "support/scripted_console.h"
#include "support/temp_dir.h"

namespace {

using platform::ScriptedConsole;
using testsupport::FakeCallbook;
using testsupport::InstalledHandler;
using testsupport::TempDir;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string Blanks(size_t n) { return std::string(n, ' '); }

// Writes text into a buffer at an offset, as a callbook would.
void Put(std::span<uint8_t> buffer, size_t offset, const std::string& text) {
  // Copies exactly text.size() bytes without a bounds check, so offset plus length must fit the
  // buffer. No 00h is added, which is why callers append '\0' to a field that must be terminated.
  std::memcpy(buffer.data() + offset, text.data(), text.size());
}

// Sets SAMAPI for one scope, or removes it when given a null pointer. The destructor unsets the
// variable and does not restore an earlier value, so two of these must not overlap.
class SamApi {
 public:
  explicit SamApi(const char* value) {
    if (value) ::setenv("SAMAPI", value, 1);
    else ::unsetenv("SAMAPI");
  }
  ~SamApi() { ::unsetenv("SAMAPI"); }
};

// The callsign is not padded, so the block's length follows it: 6 + 5 + 500 + 1 = 512 bytes for
// W9QQQ, and 508 for the single letter Q.
TEST(CallbookRequests, LookupBlock) {
  const std::string expected = "\x04" + Zeros(4) + "?" + "W9QQQ" + Blanks(500) + Zeros(1);
  EXPECT_EQ(editor::LookupRequest("W9QQQ"), Bytes(expected));
  EXPECT_EQ(editor::LookupRequest("Q").size(), 6u + 1 + 500 + 1);
}

// The callsign field is filled with 00h or cut to six bytes, except that a single character gives
// five. That makes the newer-call block 1 + 3 + 6 + 1 + 50 + 1 = 62 bytes, or 61 for Q; the
// older-call block has two more for the characters 10 ahead of the callsign.
TEST(CallbookRequests, ChangeBlocks) {
  struct Case {
    const char* name;
    const char* callsign;
    std::string field;  // the callsign field as sent
  } cases[] = {
      {"five characters", "W9QQQ", "W9QQQ" + Zeros(1)},
      {"six characters", "WA9QQQ", "WA9QQQ"},
      {"longer ones are cut", "Q1ABCDE", "Q1ABCD"},
      {"two characters", "Q1", "Q1" + Zeros(4)},
      {"one character: a five-byte field", "Q", "Q" + Zeros(4)},
  };
  for (const auto& c : cases) {
    const std::string newer = "\x17" + Zeros(3) + c.field + Zeros(1) + Blanks(50) + Zeros(1);
    const std::string older = "\x18" + Zeros(3) + "10" + c.field + Zeros(1) + Blanks(50) + Zeros(1);
    EXPECT_EQ(editor::NewCallRequest(c.callsign), Bytes(newer)) << c.name;
    EXPECT_EQ(editor::OldCallRequest(c.callsign), Bytes(older)) << c.name;
  }
  EXPECT_EQ(editor::NewCallRequest("W9QQQ").size(), 62u);
  EXPECT_EQ(editor::OldCallRequest("W9QQQ").size(), 64u);
  EXPECT_EQ(editor::NewCallRequest("Q").size(), 61u);
}

// The name starts at byte 70, the city at 120, the state at 141 and the zip code at 144, and a
// field counts only if a 00h ends it. The location is city, blank, state, so an answer with the
// callsign but neither part gives one blank, while an answer without the callsign gives an empty
// string.
TEST(CallbookAnswers, LookupFields) {
  struct Case {
    const char* name;
    std::function<void(std::span<uint8_t>)> fill;
    editor::CallbookAnswer expected;
  } cases[] = {
      {"all fields, upper-cased",
       [](std::span<uint8_t> a) {
         Put(a, 40, "w9qqq ");
         Put(a, 70, std::string("Robert") + '\0');
         Put(a, 120, std::string("Lake Town") + '\0');
         Put(a, 141, std::string("wi") + '\0');
         Put(a, 144, std::string("53999") + '\0');
       },
       {"ROBERT", "53999", "LAKE TOWN WI"}},
      {"a name whose first byte is 00h is empty; the rest still counts",
       [](std::span<uint8_t> a) {
         Put(a, 40, "W9QQQ");
         Put(a, 70, std::string(1, '\0') + "JUNK");
         Put(a, 120, std::string("X") + '\0');
         Put(a, 141, std::string(1, '\0'));
         Put(a, 144, std::string("1") + '\0');
       },
       {"", "1", "X "}},
      {"fields without a 00h are empty",
       [](std::span<uint8_t> a) {
         Put(a, 40, "W9QQQ");
         Put(a, 70, "ABCDEFGHIJKL");           // twelve bytes, no terminator inside
         Put(a, 144, std::string("1234567"));  // seven bytes, none
       },
       {"", "", " "}},
      {"the callsign anywhere in the answer counts",
       [](std::span<uint8_t> a) {
         Put(a, 500, "W9QQQ");
         Put(a, 70, std::string("ANN") + '\0');
       },
       {"ANN", "", " "}},
      {"an answer without the callsign gives nothing",
       [](std::span<uint8_t> a) {
         Put(a, 40, "W9QQR");
         Put(a, 70, std::string("ANN") + '\0');
       },
       {"", "", ""}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> answer(editor::kLookupAnswerSize, ' ');
    c.fill(answer);
    const auto got = editor::ReadLookupAnswer(answer, "W9QQQ");
    EXPECT_EQ(got.name, c.expected.name) << c.name;
    EXPECT_EQ(got.zipCode, c.expected.zipCode) << c.name;
    EXPECT_EQ(got.location, c.expected.location) << c.name;
  }
}

// Byte 0 must be 00h for an answer to count; 1 or a blank gives an empty string. The newer call is
// read from bytes 4 to 9 and the older from 8 to 13, both trimmed, so the two fields share bytes 8
// and 9.
TEST(CallbookAnswers, ChangeAnswers) {
  std::vector<uint8_t> answer(editor::kChangeAnswerSize, ' ');
  answer[0] = 0;
  Put(answer, 4, " W9QQQZZ");
  EXPECT_EQ(editor::ReadNewCallAnswer(answer), "W9QQQ");  // bytes 4 to 9 only
  Put(answer, 4, "W9QQQ ");
  EXPECT_EQ(editor::ReadNewCallAnswer(answer), "W9QQQ");
  Put(answer, 8, "  K9AB");
  EXPECT_EQ(editor::ReadOldCallAnswer(answer), "K9AB");
  answer[0] = 1;
  EXPECT_EQ(editor::ReadNewCallAnswer(answer), "");
  EXPECT_EQ(editor::ReadOldCallAnswer(answer), "");
  answer[0] = ' ';  // the blank Korndale filled in: nothing answered
  EXPECT_EQ(editor::ReadNewCallAnswer(answer), "");
}

// The typed callsigns carry blanks and lower case, which must be gone when the request is built.
// The lookup repeats the installation check first; the two change requests do not, which makes
// five calls in all.
TEST(CallbookRequests, WhatTheCallbookReceives) {
  SamApi api(nullptr);
  ScriptedConsole con;
  editor::Korndale k(con);
  FakeCallbook fake;
  fake.respond = [](std::span<const uint8_t> request, std::span<uint8_t> answer) {
    if (request[0] == 0x04) {
      Put(answer, 40, "W9QQQ");
      Put(answer, 70, std::string("bob") + '\0');
    } else {
      answer[0] = 0;
      Put(answer, 4, "K9ABC K9XYZ");  // newer in bytes 4-9, older in 8-13
    }
  };
  InstalledHandler guard(&fake);
  editor::ProbeSamInterface(k);
  ASSERT_TRUE(k.settings.samPresent);

  const auto answer = editor::SamLookup(k, "  w9qqq ");
  EXPECT_EQ(answer.name, "BOB");
  EXPECT_EQ(editor::SamNewCall(k, " w9qqq"), "K9ABC");
  // The fake's answer has K9ABC in bytes 4 to 8, a blank at 9 and K9XYZ from 10 on, so bytes 8 to
  // 13 read C K9XY. The odd result pins down which bytes are taken.
  EXPECT_EQ(editor::SamOldCall(k, "W9QQQ"), "C K9XY");

  ASSERT_EQ(fake.calls.size(), 5u);
  EXPECT_EQ(fake.calls[0].ax, 0x9900);  // start-up check
  EXPECT_TRUE(fake.calls[0].request.empty());
  EXPECT_EQ(fake.calls[1].ax, 0x9900);  // the check repeated before the lookup
  EXPECT_EQ(fake.calls[2].ax, 0x9901);
  EXPECT_EQ(fake.calls[2].request, editor::LookupRequest("W9QQQ"));
  EXPECT_EQ(fake.calls[2].answerBefore, std::vector<uint8_t>(600, ' '));
  EXPECT_EQ(fake.calls[3].ax, 0x9901);
  EXPECT_EQ(fake.calls[3].request, editor::NewCallRequest("W9QQQ"));
  EXPECT_EQ(fake.calls[3].answerBefore, std::vector<uint8_t>(100, ' '));
  EXPECT_EQ(fake.calls[4].request, editor::OldCallRequest("W9QQQ"));
}

// A decimal SAMAPI gives the high byte of AX: 200 is C8h and 100 is 64h. Unset, 0 and &H99 all end
// at 99h. The low byte is 00h for the check and 01h for a request.
TEST(CallbookRequests, SamApiSelectsTheMultiplexNumber) {
  struct Case {
    const char* value;
    uint16_t ax;
  } cases[] = {{nullptr, 0x9900}, {"0", 0x9900}, {"200", 0xC800}, {"&H99", 0x9900}, {"100", 0x6400}};
  for (const auto& c : cases) {
    SamApi api(c.value);
    ScriptedConsole con;
    editor::Korndale k(con);
    FakeCallbook fake;
    InstalledHandler guard(&fake);
    editor::ProbeSamInterface(k);
    editor::SamLookup(k, "W9QQQ");
    ASSERT_EQ(fake.calls.size(), 3u) << (c.value ? c.value : "unset");
    EXPECT_EQ(fake.calls[0].ax, c.ax) << (c.value ? c.value : "unset");
    EXPECT_EQ(fake.calls[1].ax, c.ax) << (c.value ? c.value : "unset");
    EXPECT_EQ(fake.calls[2].ax, c.ax + 1) << (c.value ? c.value : "unset");
  }
}

// The probe succeeds before the callbook goes away, so it is the check inside SamLookup that
// fails. It rings once, prints its message from the cursor's column and throws before a request is
// sent.
TEST(CallbookRequests, LookupEndsTheProgramWhenTheCallbookHasGone) {
  SamApi api(nullptr);
  ScriptedConsole con;
  editor::Korndale k(con);
  FakeCallbook fake;
  InstalledHandler guard(&fake);
  editor::ProbeSamInterface(k);
  fake.installed = false;
  con.screen().Locate(12, 5);
  EXPECT_THROW(editor::SamLookup(k, "W9QQQ"), editor::EndProgram);
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(con.screen().RowTrimmed(12), "    *** Sampai not installed");
  EXPECT_EQ(con.screen().row(), 13);
  EXPECT_EQ(fake.calls.size(), 2u);  // no request after the failed check
}

// Eligibility decides whether a callsign is looked up, the US kind whether a miss is listed in
// FIND.NOT. The rows place the upper limits between ALY9 and ALZ9 and between KZY and KZZ. Lower
// case is refused, so a callsign must be upper-cased before it is tested.
TEST(CallbookRules, Eligible) {
  struct Case {
    const char* callsign;
    bool eligible;
    bool usKind;
  } cases[] = {
      {"N9QQQ", true, true}, {"W", true, true},      {"AA9Q", true, true},   {"ALY9", true, true},
      {"AL", true, true},    {"ALZ9", false, false}, {"AM9Q", false, false}, {"K9QQ", true, true},
      {"KZY", true, true},   {"KZZ", false, false},  {"KZZ9", false, false}, {"VE3QQ", true, false},
      {"V", false, false},   {"VA3QQ", false, false}, {"Q1ABC", false, false}, {"w9qqq", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::CallbookEligible(c.callsign), c.eligible) << c.callsign;
    EXPECT_EQ(editor::UsKindCallsign(c.callsign), c.usKind) << c.callsign;
  }
}

// The constructor probes once, so fake.calls already holds one entry when a test body starts. The
// fake reads known, name and k.record at the time of the call, so a test can change them between
// fills.
class CallbookFillTest : public ::testing::Test {
 protected:
  CallbookFillTest() : guard_(&fake) {
    ::unsetenv("SAMAPI");
    fake.respond = [this](std::span<const uint8_t>, std::span<uint8_t> answer) {
      if (!known) return;
      Put(answer, 40, k.record.callsign);
      Put(answer, 70, name + '\0');
      Put(answer, 120, std::string("Lake Town") + '\0');
      Put(answer, 141, std::string("WI") + '\0');
      Put(answer, 144, std::string("53999") + '\0');
    };
    editor::ProbeSamInterface(k);
  }

  TempDir dir;
  ScriptedConsole con;
  editor::Korndale k{con};
  FakeCallbook fake;
  bool known = true;
  std::string name = "Robert";

 private:
  // Declared after fake, so the handler is uninstalled before the fake it points to is destroyed.
  InstalledHandler guard_;
};

TEST_F(CallbookFillTest, FillsOnlyEmptyOrBlankFields) {
  k.record = {"W9QQQ", "", "", "", "BOB", "", "   "};
  editor::CallbookFill(k);
  EXPECT_EQ(k.record.name, "BOB");
  EXPECT_EQ(k.record.zipCode, "53999");
  EXPECT_EQ(k.record.location, "LAKE TOWN WI");

  k.record = {"W9QQQ", "", "", "", "BOB", "11111", "HOME"};
  editor::CallbookFill(k);
  EXPECT_EQ(k.record.zipCode, "11111");
  EXPECT_EQ(k.record.location, "HOME");
  EXPECT_FALSE(dir.Has("FIND.NOT"));
}

// Q1ABC and KZZ9A fail the eligibility rule, while W9QQQ passes it but meets samPresent false. The
// call count would also reveal a needless installation check.
TEST_F(CallbookFillTest, NothingAskedWithoutTheCallbookOrForOtherKinds) {
  k.record = {"Q1ABC", "", "", "", "", "", ""};
  editor::CallbookFill(k);
  k.record.callsign = "KZZ9A";
  editor::CallbookFill(k);
  k.settings.samPresent = false;
  k.record.callsign = "W9QQQ";
  editor::CallbookFill(k);
  EXPECT_EQ(fake.calls.size(), 1u);  // the start-up check only
  EXPECT_EQ(k.record.name, "");
}

// The stored line is written with one more blank and CR LF. Filling twice lists the record twice,
// so entries are appended without looking for duplicates.
TEST_F(CallbookFillTest, UsKindMissesGoToFindNot) {
  known = false;
  k.record = {"W9ZZZ", "Q1BBS", "240101", "", "", "", ""};
  k.recordLineText = "C~W9ZZZ Q~Q1BBS O~240101 \r ";
  editor::CallbookFill(k);
  editor::CallbookFill(k);
  EXPECT_EQ(dir.Read("FIND.NOT"), "C~W9ZZZ Q~Q1BBS O~240101 \r  \r\nC~W9ZZZ Q~Q1BBS O~240101 \r  \r\n");

  // A new record with no stored line yet: the line it would be stored as.
  k.record = {"N9NEW", "", "240102", "", "", "", ""};
  k.recordLineText.clear();
  editor::CallbookFill(k);
  // The two entries before this one take 30 bytes each, so the third starts at 60. The empty home
  // field leaves no Q~ in the built line.
  EXPECT_EQ(dir.Read("FIND.NOT").substr(60), "C~N9NEW O~240102   \r\n");
}

// An answer without a name is enough for a listing: the callsign is found, but the first name byte
// is 00h. The zip code from the same answer is still used.
TEST_F(CallbookFillTest, KnownCallsignWithoutNameIsListedAndStillFilled) {
  name = "";
  k.record = {"W9QQQ", "", "", "", "", "", ""};
  k.recordLineText = "C~W9QQQ \r ";
  editor::CallbookFill(k);
  EXPECT_EQ(dir.Read("FIND.NOT"), "C~W9QQQ \r  \r\n");
  EXPECT_EQ(k.record.zipCode, "53999");

  // VE callsigns are looked up but never listed.
  known = false;
  k.record = {"VE3QQ", "", "", "", "", "", ""};
  editor::CallbookFill(k);
  EXPECT_EQ(dir.Read("FIND.NOT"), "C~W9QQQ \r  \r\n");
}

}  // namespace
