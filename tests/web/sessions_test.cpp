// The password file and the session table: the hash checks its password
// only, the file is private, and the table stays bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "web/sessions.h"

namespace {

// Checks password hashing, the file that holds the hash and the session table by direct calls,
// with no server. HashPassword's result is fed back to PasswordMatches, and StorePasswordHash's
// file to ReadPasswordHash. The table takes the time as an argument, so the tests move `now` by
// hand and no expiry has to be waited for.
TEST(Password, TheHashIsYescryptAndChecksItsPasswordOnly) {
  const std::string hash = web::HashPassword("correct horse");
  EXPECT_EQ(hash.rfind("$y$", 0), 0u) << hash;
  EXPECT_NE(web::HashPassword("correct horse"), hash);  // a fresh salt each time
  EXPECT_TRUE(web::PasswordMatches("correct horse", hash));
  for (const char* wrong : {"", "correct horsE", "correct horse ", "correct"})
    EXPECT_FALSE(web::PasswordMatches(wrong, hash)) << wrong;
  // A stored text that is no hash must match no password.
  EXPECT_FALSE(web::PasswordMatches("x", ""));
  EXPECT_FALSE(web::PasswordMatches("x", "*"));
}

// Starts from an existing file that others may read, since replacing it must also narrow its mode
// to 0600. The newline added on writing is taken off on reading, and a file with only a line end
// counts as no password, like a missing one.
TEST(Password, TheFileIsWrittenWholeAndPrivate) {
  testsupport::TempDir dir;
  dir.Write("WEB.PWD", "old\n");
  ::chmod("WEB.PWD", 0644);
  web::StorePasswordHash("WEB.PWD", "$y$new");
  EXPECT_EQ(dir.Read("WEB.PWD"), "$y$new\n");
  struct stat st {};
  ASSERT_EQ(::stat("WEB.PWD", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(web::ReadPasswordHash("WEB.PWD"), "$y$new");
  dir.Write("EMPTY.PWD", "\r\n");
  EXPECT_EQ(web::ReadPasswordHash("EMPTY.PWD"), std::nullopt);
  EXPECT_EQ(web::ReadPasswordHash("NONE.PWD"), std::nullopt);
}

TEST(Sessions, TheTableIsBoundedAndTheLeastRecentlyUsedGoes) {
  web::SessionTable table(3, std::chrono::hours(1));
  auto now = web::Clock::now();
  std::vector<web::SessionTable::Session> opened;
  // Each session gets its own second, so the order of use has no ties.
  for (int i = 0; i < 3; ++i) opened.push_back(table.Open(now += std::chrono::seconds(1)));
  EXPECT_EQ(opened[0].id.size(), 64u);
  EXPECT_NE(opened[0].id, opened[1].id);
  EXPECT_NE(opened[0].id, opened[0].token);
  ASSERT_EQ(table.TokenOf(opened[0].id, now += std::chrono::seconds(1)), opened[0].token);  // used: now the newest
  // The sessions were last used at seconds 4, 2 and 3, and the table holds three. The fourth
  // therefore pushes out opened[1], not opened[0], the first one opened.
  const auto fourth = table.Open(now += std::chrono::seconds(1));
  EXPECT_EQ(table.TokenOf(opened[1].id, now), std::nullopt);
  EXPECT_EQ(table.TokenOf(opened[0].id, now), opened[0].token);
  EXPECT_EQ(table.TokenOf(fourth.id, now), fourth.token);
  table.Close(fourth.id);
  EXPECT_EQ(table.TokenOf(fourth.id, now), std::nullopt);
}

TEST(Sessions, LoginTokensAreUsedUpAndExpire) {
  web::SessionTable table(2, std::chrono::hours(1));
  auto now = web::Clock::now();
  const std::string first = table.IssueLoginToken(now);
  const std::string second = table.IssueLoginToken(now);
  EXPECT_TRUE(table.TakeLoginToken(first, now));
  EXPECT_FALSE(table.TakeLoginToken(first, now));
  // `second` was never taken, so only its age can refuse it. Sessions here last an hour, so login
  // tokens have a shorter life of their own.
  EXPECT_FALSE(table.TakeLoginToken(second, now + std::chrono::minutes(31)));
  EXPECT_FALSE(table.TakeLoginToken("", now));
}

}  // namespace
