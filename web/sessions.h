// Who may change entries: the password in WEB.PWD (a yescrypt hash), the
// sessions of those logged in with each one's form token, the one-use tokens
// of the login form, and the slowing down of failed logins. All of it is
// shared by the server's threads, each table under its own mutex.
//
// The login form's token: every GET of /login issues a random token held in
// a bounded table for a while; the POST must bring one, and it is used up.
#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace web {

using Clock = std::chrono::steady_clock;

// The password file, in the station directory.
inline constexpr const char* kPasswordFileName = "WEB.PWD";

// `bytes` random bytes from getrandom(2), as hex.
std::string RandomHex(size_t bytes);

// A yescrypt hash of a password with a fresh salt; empty when the library
// cannot make one.
std::string HashPassword(const std::string& password);
// True when `password` gives `hash` (compared in constant time).
bool PasswordMatches(const std::string& password, const std::string& hash);
// Writes the hash into the password file, atomically, with mode 0600. Throws
// the file layer's RunError.
void StorePasswordHash(const std::string& fileName, const std::string& hash);
// The hash the password file holds; nullopt when there is no such file or it
// holds none.
std::optional<std::string> ReadPasswordHash(const std::string& fileName);

class SessionTable {
 public:
  SessionTable(size_t capacity, Clock::duration idleLimit) : capacity_(capacity), idleLimit_(idleLimit) {}

  struct Session {
    std::string id;     // the cookie's value
    std::string token;  // the token every form of the session carries
  };
  // A new session; the one least recently used goes when the table is full.
  Session Open(Clock::time_point now);
  // The form token of a live session (its idle time starts again); nullopt
  // for an unknown or expired id.
  std::optional<std::string> TokenOf(const std::string& id, Clock::time_point now);
  void Close(const std::string& id);

  // A token for one login form, held for a while; the oldest goes when full.
  std::string IssueLoginToken(Clock::time_point now);
  // True when the token was issued and has not expired; it is used up.
  bool TakeLoginToken(const std::string& token, Clock::time_point now);

 private:
  struct Live {
    std::string token;
    Clock::time_point lastUse;
  };
  void DropOldest(std::map<std::string, Live>& table, Clock::time_point now, Clock::duration limit);

  std::mutex mutex_;
  size_t capacity_;                                  // of each table
  Clock::duration idleLimit_;                        // a session unused this long is over
  std::map<std::string, Live> sessions_;             // by cookie value
  std::map<std::string, Live> loginTokens_;          // issued and not yet used; token unused
};

// Failed logins from one address wait longer and longer before the next
// attempt is taken: the first few are free, then 1, 2, 4 ... up to 60 seconds.
class LoginThrottle {
 public:
  // Seconds before `client` may try again; 0 when it may now.
  long WaitSeconds(const std::string& client, Clock::time_point now);
  void Failed(const std::string& client, Clock::time_point now);
  void Succeeded(const std::string& client);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point lastFailure;
    Clock::time_point notBefore;
  };
  std::mutex mutex_;
  std::map<std::string, Record> clients_;  // addresses with recent failures, bounded
};

}  // namespace web
