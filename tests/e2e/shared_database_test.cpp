// Two programs on one database: Korndale's save checks that the entry is still
// the one it showed, and waits for the database lock while another program
// holds it, naming the holder; a key gives up and nothing is written.
#include <gtest/gtest.h>

#include "support/process_name.h"
#include <unistd.h>

#include <string>

#include "e2e/demo_copy.h"
#include "e2e/pty_session.h"
#include "platform/db_lock.h"

namespace {

using e2e::DemoCopy;
using e2e::PromptRow;

const std::string kAlice = "C~Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612 E~260612 N~Alice Z~89501 L~Reno \r\n";

// Opens Q1ABC and types a new value for one line of the edit screen.
void EditLine(e2e::PtySession& t, char line, const std::string& value, const std::string& shownRow) {
  ASSERT_TRUE(t.WaitForRowContains(17, "Enter Callsign to Find or Edit")) << t.Dump();
  t.Send("Q1ABC\r");
  ASSERT_TRUE(t.WaitForRow(3, "1. Callsign   - Q1ABC")) << t.Dump();
  t.Send(std::string(1, line));
  ASSERT_TRUE(t.WaitForRow(20, std::string(19, ' ') + "?")) << t.Dump();
  t.Send(value + "\r");
  ASSERT_TRUE(t.WaitForRow(line - '0' + 2, shownRow)) << t.Dump();
}

void SaveAnswered(e2e::PtySession& t) {
  t.Send("S");
  ASSERT_TRUE(t.WaitForRowContains(17, "Are you sure you wish to record this file ?")) << t.Dump();
  t.Send("S");
}

TEST_F(DemoCopy, ASaveOverAnotherSessionsSaveWritesNothingAndShowsTheStoredEntry) {
  ASSERT_NE(Read("WP/0C.WP").find(kAlice), std::string::npos);
  e2e::PtySession a(Run());
  e2e::PtySession b(Run());
  EditLine(a, '5', "Alicia", "5. Name       - Alicia");
  EditLine(b, '6', "99999", "6. Zipcode    - 99999");

  SaveAnswered(a);
  e2e::QuitFromMainMenu(a);
  const std::string afterA = Read("WP/0C.WP");
  ASSERT_NE(afterA.find("N~Alicia Z~89501 "), std::string::npos);

  SaveAnswered(b);
  ASSERT_TRUE(b.WaitForRowContains(17, "This entry was changed by another program meanwhile - not saved")) << b.Dump();
  EXPECT_TRUE(b.WaitForRow(25, PromptRow("Hit any key to see the entry as it is stored now")));
  EXPECT_EQ(Read("WP/0C.WP"), afterA);
  b.Send("x");
  ASSERT_TRUE(b.WaitForRow(7, "5. Name       - Alicia")) << b.Dump();
  EXPECT_TRUE(b.WaitForRow(8, "6. Zipcode    - 89501")) << b.Dump();
  EXPECT_EQ(Read("WP/0C.WP"), afterA);
}

TEST_F(DemoCopy, ASaveWaitsForTheLockNamingItsHolderAndAKeyGivesUp) {
  const testsupport::ProcessNamed holderName("fallowby");
  platform::DatabaseLock other("WP/", "fallowby");
  ASSERT_TRUE(other.TryTake());
  e2e::PtySession t(Run());
  EditLine(t, '5', "Alicia", "5. Name       - Alicia");
  SaveAnswered(t);
  ASSERT_TRUE(t.WaitForRowContains(17, "Database in use by fallowby (pid " + std::to_string(::getpid()) +
                                           "), waiting - any key gives up"))
      << t.Dump();
  t.Send("x");
  ASSERT_TRUE(t.WaitForRowContains(17, "Database in use - not saved")) << t.Dump();
  EXPECT_EQ(Read("WP/0C.WP"), Original("WP/0C.WP"));
  t.Send("x");
  // The edit stays on the screen and is saved once the lock is free.
  ASSERT_TRUE(t.WaitForRow(7, "5. Name       - Alicia")) << t.Dump();
  other.Release();
  SaveAnswered(t);
  e2e::QuitFromMainMenu(t);
  EXPECT_NE(Read("WP/0C.WP").find("N~Alicia Z~89501 "), std::string::npos);
}

}  // namespace
