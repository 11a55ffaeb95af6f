// Line input and the scripted console's key rules.
#include "support/scripted_console.h"

#include <gtest/gtest.h>

namespace {

using platform::ScriptedConsole;

// Row 25 is where the cursor must stay once Enter has ended the line, without scrolling.
TEST(ReadLine, EchoesWithQuestionMarkAndBackspace) {
  ScriptedConsole con;
  con.screen().Locate(25, 25);
  // Two backspaces take "x" and "b", byte 0x7F takes "c", so "q1a" plus "C" remains. The prompt
  // fills columns 25 and 26 and the text 27 to 30, which leaves the cursor at 31.
  con.Keys("q1abx\b\bc").Keys(std::string(1, '\x7f')).Keys("C\r");
  EXPECT_EQ(con.ReadLine(true), "q1aC");
  EXPECT_EQ(con.screen().RowTrimmed(25), std::string(24, ' ') + "? q1aC");
  EXPECT_EQ(con.screen().row(), 25);
  EXPECT_EQ(con.screen().col(), 31);
}

TEST(ReadLine, WithoutQuestionMarkAndKeysThatTypeNothing) {
  ScriptedConsole con;
  con.screen().Locate(24, 20);
  // The explicit length 5 keeps the NUL, and the split literals stop "\x1b" from absorbing the "b"
  // as a hex digit.
  con.Keys(std::string("\b" "a" "\0" "\x1b" "b", 5)).Line("");
  EXPECT_EQ(con.ReadLine(false), "ab");
  EXPECT_EQ(con.screen().RowTrimmed(24), std::string(19, ' ') + "ab");
}

TEST(ReadLine, BackspaceNeverErasesThePrompt) {
  ScriptedConsole con;
  con.Keys("\b\b\bx\r");
  EXPECT_EQ(con.ReadLine(true), "x");
  EXPECT_EQ(con.screen().RowTrimmed(1), "? x");
}

TEST(ScriptedConsole, WaitingKeysAndPauses) {
  ScriptedConsole con;
  con.Keys("a").Waiting("b").Keys("c");
  EXPECT_EQ(con.TakeWaitingKey(), std::nullopt);  // "a" is only typed when asked for
  EXPECT_EQ(con.ReadKey(), 'a');
  EXPECT_TRUE(con.PauseOneSecond());                // "b" is waiting and stays waiting
  EXPECT_EQ(con.TakeWaitingKey(), 'b');
  EXPECT_FALSE(con.PauseOneSecond());
  EXPECT_EQ(con.ReadKey(), 'c');
  EXPECT_THROW(con.ReadKey(), platform::ScriptExhausted);
  EXPECT_EQ(con.pauses, 2);
}

}  // namespace
