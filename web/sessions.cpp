// The password hash, the session and login-token tables and the login throttle.
#include "web/sessions.h"

#include <crypt.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/files.h"
#include "web/html.h"
#include "wp/text.h"

namespace web {
namespace {

// Hashes and checks the password, keeps sessions and one-use login tokens in two bounded tables,
// and makes clients with repeated failed logins wait. Both session tables share one mutex and one
// eviction routine, while the throttle has its own lock. The caller passes in the time, which must
// come from the same steady clock throughout. The throttle only reports a wait, so the caller has
// to ask for it before checking a password and then report failure or success.
constexpr Clock::duration kLoginTokenLife = std::chrono::minutes(30);
constexpr int kFreeFailures = 3;
constexpr long kLongestWait = 60;
constexpr Clock::duration kFailuresForgotten = std::chrono::minutes(15);
constexpr size_t kThrottledAddresses = 10000;

}  // namespace

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what it has. The hex text is twice as long: 32 bytes give 64 characters.
    const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<size_t>(n);
  }
  return HexOf(raw);
}

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null source with length 0 lets the library draw the salt itself, and a count of 0 takes its
  // default cost.
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return {};
  // crypt_data takes up tens of kilobytes, so it goes on the heap rather than on a thread's stack.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(password.c_str(), salt, data.get(), sizeof *data);
  if (!hash || hash[0] == '*') return {};
  return hash;
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] == '*') return false;
  auto data = std::make_unique<crypt_data>();
  // The stored hash doubles as the setting: its beginning names the method, cost and salt, so the
  // same password gives the same text again. A result starting with "*" marks a failure and must
  // never count as a match.
  const char* made = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof *data);
  return made && made[0] != '*' && SameSecret(made, hash);
}

void StorePasswordHash(const std::string& fileName, const std::string& hash) {
  // A new file is made, and an old one kept, with mode 0600 before the hash is in it.
  const mode_t mask = ::umask(077);
  const std::string path = platform::files::ResolvePath(fileName);
  ::chmod(path.c_str(), 0600);
  // The umask belongs to the whole process, so it is put back before a failed write is passed on
  // to the caller.
  try {
    platform::files::ReplaceAll(fileName, hash + "\n");
  } catch (...) {
    ::umask(mask);
    throw;
  }
  ::umask(mask);
}

std::optional<std::string> ReadPasswordHash(const std::string& fileName) {
  if (!platform::files::Exists(fileName)) return std::nullopt;
  std::string text;
  try {
    text = platform::files::ReadAll(fileName);
  } catch (const platform::RunError&) {
    return std::nullopt;
  }
  // Only the first line counts, which drops the newline written by StorePasswordHash or a CR LF
  // left by an editor.
  const std::string hash = common::Trim(text.substr(0, text.find_first_of("\r\n")));
  if (hash.empty()) return std::nullopt;
  return hash;
}

// The caller must hold the mutex. Expired items go first, then the least recently used until one
// place is free, so the insertion that follows stays within the capacity, which must be at least
// 1.
void SessionTable::DropOldest(std::map<std::string, Live>& table, Clock::time_point now, Clock::duration limit) {
  std::erase_if(table, [&](const auto& item) { return now - item.second.lastUse > limit; });
  while (table.size() >= capacity_) {
    auto oldest = table.begin();
    for (auto it = table.begin(); it != table.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    table.erase(oldest);
  }
}

SessionTable::Session SessionTable::Open(Clock::time_point now) {
  // The random values are drawn before the lock is taken, so other threads do not wait for the
  // system call.
  Session session{RandomHex(32), RandomHex(32)};
  std::lock_guard guard(mutex_);
  DropOldest(sessions_, now, idleLimit_);
  sessions_[session.id] = {session.token, now};
  return session;
}

std::optional<std::string> SessionTable::TokenOf(const std::string& id, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  const auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  // An idle time of exactly the limit is still live, the same boundary as in DropOldest.
  if (now - it->second.lastUse > idleLimit_) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.lastUse = now;
  return it->second.token;
}

void SessionTable::Close(const std::string& id) {
  std::lock_guard guard(mutex_);
  sessions_.erase(id);
}

std::string SessionTable::IssueLoginToken(Clock::time_point now) {
  std::string token = RandomHex(32);
  std::lock_guard guard(mutex_);
  DropOldest(loginTokens_, now, kLoginTokenLife);
  // The key is the token itself. Its time is that of issue and is not renewed, so eviction takes
  // the token issued first.
  loginTokens_[token] = {{}, now};
  return token;
}

bool SessionTable::TakeLoginToken(const std::string& token, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  const auto it = loginTokens_.find(token);
  if (it == loginTokens_.end()) return false;
  const bool live = now - it->second.lastUse <= kLoginTokenLife;
  // Erased whether live or expired, and under the same lock as the lookup, so two posts cannot
  // both use one token.
  loginTokens_.erase(it);
  return live;
}

long LoginThrottle::WaitSeconds(const std::string& client, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  const auto it = clients_.find(client);
  if (it == clients_.end() || now >= it->second.notBefore) return 0;
  // Rounded up, so that 0.2 seconds left gives 1 and a client still held back is not told 0.
  return std::chrono::ceil<std::chrono::seconds>(it->second.notBefore - now).count();
}

void LoginThrottle::Failed(const std::string& client, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  // The sweep over the whole table runs only when the bound is reached.
  if (clients_.size() >= kThrottledAddresses)
    std::erase_if(clients_, [&](const auto& item) { return now - item.second.lastFailure > kFailuresForgotten; });
  if (clients_.size() >= kThrottledAddresses) clients_.erase(clients_.begin());
  Record& record = clients_[client];
  if (record.failures > 0 && now - record.lastFailure > kFailuresForgotten) record.failures = 0;
  ++record.failures;
  record.lastFailure = now;
  if (record.failures > kFreeFailures) {
    // The fourth failure waits 1 second, the fifth 2 and the ninth 32; from the tenth, 64 is cut
    // to 60. Capping the exponent at 6 keeps the shift in range however many failures follow.
    const int doublings = std::min(record.failures - kFreeFailures - 1, 6);
    const long wait = std::min(kLongestWait, 1L << doublings);
    record.notBefore = now + std::chrono::seconds(wait);
  }
}

void LoginThrottle::Succeeded(const std::string& client) {
  std::lock_guard guard(mutex_);
  clients_.erase(client);
}

}  // namespace web
