// The station's web pages under load: korndale-web on a MASTER/LARGE station of
// 5,200 entries while loops of `fallowby --merge` and `fallowby --serve` work on
// the same database, and 50 clients (libcurl, each with its own connection and
// login cookie) make 200 requests each: searches, entry pages, and edits of
// entries of their own. It prints the latency of each kind of request (p50,
// p99), the errors, the edits saved, refused as changed meanwhile and lost, and
// the server's resident memory over the run. It exits 1 when a request failed or
// an edit answered as saved is not in the files; times are only printed.
// Usage: bench_web_load [clients] [requests per client] [directory]
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "wp/dates.h"
#include "wp/wp_record.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPerFile = 20;       // entries in each of the 260 WP files
constexpr int kFiles = 260;
constexpr int kEntries = kPerFile * kFiles;
constexpr int kOwnEntries = 4;     // entries each client edits; the first of them the merge loop changes too
constexpr int kEditedFiles = 100;  // the WP files that hold them, two clients' entries in each (with 50 clients)
constexpr int kMergeLines = 150;   // entries nobody edits, changed by each merge run
constexpr int kServeUpdates = 10;  // update lines in each server run's bulletin
constexpr const char* kPassword = "load-test-password";
constexpr const char* kChangedMeanwhile = "changed by another program meanwhile";
constexpr const char* kDatabaseInUse = "Database in use by";
constexpr int kSaveAttempts = 5;  // sends of a save answered "Database in use", as its page asks

const char* const kNames[] = {"ANN",  "BOB",  "CARL", "DORA", "EMIL", "FRED", "GRETA", "HANS", "IDA",  "JOHN",
                              "KARL", "LISA", "MAX",  "NINA", "OTTO", "PAUL", "ROSA",  "SVEN", "TOM",  "UTE"};
const char* const kHomes[] = {"Q9BBS.#NY.USA.NA", "Q1BBS.#NEV.NV.USA.NOAM", "Q2BBS.#SFL.FL.USA.NOAM",
                              "Q3BBS.#TOR.ON.CAN.NOAM"};
const char* const kTowns[] = {"SOME TOWN", "RENO", "NEW YORK", "LAS VEGAS", "CARSON CITY"};

// ---- The station ----

// One entry of the station as it was made: entry k is the (k % 20)th callsign of WP file k / 20.
struct Entry {
  std::string call;
  std::string file;  // WP/0A.WP ...
  std::string home, zip, town, name;
};

Entry EntryOf(int k) {
  const int file = k / kPerFile, n = k % kPerFile;
  const int group = file / 26;
  const char last = static_cast<char>('A' + file % 26);
  Entry e;
  e.call = bench::Callsign(group, last, n);
  e.file = "WP/" + std::to_string(group) + last + ".WP";
  e.home = kHomes[k % 4];
  e.zip = std::to_string(10000 + k * 37 % 90000);
  e.town = kTowns[k % 5];
  e.name = kNames[k / 7 % 20];
  return e;
}

std::string RecordLine(const Entry& e, const std::string& lastOn, const std::string& name) {
  return "C~" + e.call + " Q~" + e.home + " O~" + lastOn + " E~991231 N~" + name + " Z~" + e.zip + " L~" + e.town +
         " \r\n";
}

// The date `days` after `from` as YYMMDD.
std::string DateAfter(std::chrono::year_month_day from, int days) {
  const std::chrono::year_month_day d{std::chrono::sys_days{from} + std::chrono::days{days}};
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02u%02u", static_cast<int>(d.year()) % 100, static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return text;
}

void WriteStation(const fs::path& dir) {
  bench::WriteLargeDatabase(dir, [](int group, char last) {
    std::string text;
    const int file = group * 26 + (last - 'A');
    for (int n = 0; n < kPerFile; ++n) {
      const Entry e = EntryOf(file * kPerFile + n);
      text += RecordLine(e, "950101", e.name);
    }
    return text;
  });
  std::ofstream(dir / "KORNDALE.CFG", std::ios::binary) << bench::kLargeConfiguration << "H_LOOKUP_FILE = HIERLOOK.TXT\r\n";
  std::ofstream(dir / "HIERLOOK.TXT", std::ios::binary) << "Q9BBS.#NY.USA.NA\r\nQ1BBS.#NEV.NV.USA.NOAM\r\n";
  fs::create_directories(dir / "MAIL");
  fs::create_directories(dir / "IN");
}

// The stored fields of `call` in the WP file's text; nullopt when it holds no such entry.
std::optional<common::WpRecord> StoredRecord(const std::string& text, const std::string& call) {
  const std::string key = "C~" + call + " ";
  size_t at = text.starts_with(key) ? 0 : text.find("\n" + key);
  if (at == std::string::npos) return std::nullopt;
  if (at != 0) ++at;
  return common::RecordAt(text, at).record;
}

// ---- Child processes ----

// Starts `argv` in `dir` with standard input from `inFd` and standard output and
// error to `outFd`, `errFd` (-1: /dev/null). Only what is safe after fork in a
// threaded program runs in the child.
pid_t Start(const std::vector<std::string>& argv, const fs::path& dir, int inFd, int outFd, int errFd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string where = dir.string();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(126);
    ::dup2(inFd >= 0 ? inFd : null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(errFd >= 0 ? errFd : null, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(null);
  return pid;
}

// The exit status of a child that ended, or -1 for one ended by a signal.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end, its output in the file `output`; its exit status.
int Run(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& output) {
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int status = Wait(Start(argv, dir, -1, out, out));
  ::close(out);
  return status;
}

// `korndale-web --set-password`, the password given twice through a pipe.
bool SetPassword(const std::string& web, const fs::path& dir) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  const pid_t pid = Start({web, "--set-password"}, dir, in[0], -1, 2);
  ::close(in[0]);
  const std::string twice = std::string(kPassword) + "\n" + kPassword + "\n";
  const bool written = ::write(in[1], twice.data(), twice.size()) == static_cast<ssize_t>(twice.size());
  ::close(in[1]);
  return Wait(pid) == 0 && written;
}

struct WebServer {
  pid_t pid = -1;
  int port = 0;
  int out = -1;  // its standard output, read to the end by `drain`
  std::thread drain;
};

// Starts korndale-web on a free loopback port and waits up to 10 seconds for
// its "listening on" line; false (the reason on standard error) when it does not come.
bool StartWeb(WebServer& server, const std::string& web, const fs::path& dir) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  const int err = ::open((dir / "web.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  server.pid = Start({web, "--listen", "127.0.0.1:0"}, dir, -1, out[1], err);
  ::close(out[1]);
  ::close(err);
  server.out = out[0];
  const std::string prefix = "korndale-web: listening on http://127.0.0.1:";
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (text.find('\n') == std::string::npos && Clock::now() < deadline) {
    struct pollfd p {server.out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(server.out, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  const size_t at = text.find(prefix);
  if (at == std::string::npos || text.find('\n', at) == std::string::npos) {
    std::fprintf(stderr, "bench_web_load: no \"listening on\" line from %s; it wrote \"%s\", see %s\n", web.c_str(),
                 text.c_str(), (dir / "web.err").c_str());
    return false;
  }
  server.port = std::atoi(text.c_str() + at + prefix.size());
  server.drain = std::thread([fd = server.out] {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  return server.port > 0;
}

// SIGTERM, then up to 10 seconds for the clean end; its exit status (-1: killed).
int StopWeb(WebServer& server) {
  ::kill(server.pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  pid_t ended = 0;
  while ((ended = ::waitpid(server.pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(server.pid, SIGKILL);
    ::waitpid(server.pid, &status, 0);
    status = -1;
  } else {
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  server.drain.join();
  ::close(server.out);
  return status;
}

// ---- The fallowby loops ----

// The jth entry that client c edits: spread over the first 100 WP files.
int OwnEntry(int c, int j) {
  const int slot = c * kOwnEntries + j;
  return slot % kEditedFiles * kPerFile + slot / kEditedFiles;
}

// Which entries the clients edit, and which of those the merge changes too.
struct EntryRoles {
  std::vector<bool> edited = std::vector<bool>(kEntries);
  std::vector<int> mergedEdited;  // entries both a client and the merge loop change

  // An entry nobody edits, at random.
  int Untouched(std::mt19937& random) const {
    for (;;)
      if (const int k = static_cast<int>(random() % kEntries); !edited[k]) return k;
  }
};

// The runs of one loop and those that failed.
struct LoopTally {
  std::atomic<int> runs{0};
  std::atomic<int> failed{0};
  std::mutex mutex;
  std::string firstFailure;  // the first failed run's status and output

  // A run ended with `status`; 0 and `alsoCompleted` are a completed run.
  void Count(int status, int alsoCompleted, const fs::path& output) {
    ++runs;
    if (status == 0 || status == alsoCompleted) return;
    ++failed;
    std::lock_guard lock(mutex);
    if (firstFailure.empty())
      firstFailure = "status " + std::to_string(status) + ": " + bench::ReadWhole(output.string());
  }
};

// Merge runs, one after the other until `stop`: each files the entries both the
// clients and the merge change, and 150 that nobody edits, dated a day later
// than the run before, so that each run replaces what it finds from earlier runs.
void MergeLoop(const std::string& fallowby, const fs::path& dir, const EntryRoles& roles, const std::atomic<bool>& stop,
               LoopTally& tally) {
  std::mt19937 random(1);
  for (int round = 0; !stop; ++round) {
    const std::string date = DateAfter(std::chrono::year{2010} / 1 / 1, std::min(round, 3000));
    const std::string name = "MRG" + std::to_string(round);
    std::string text;
    for (int k : roles.mergedEdited) text += RecordLine(EntryOf(k), date, name);
    for (int i = 0; i < kMergeLines; ++i) text += RecordLine(EntryOf(roles.Untouched(random)), date, name);
    bench::ReplaceByRename((dir / "IN/LOAD.TXT").string(), text);
    tally.Count(Run({fallowby, "--merge", "--wait", "600", "IN/LOAD.TXT"}, dir, dir / "merge.out"), 0,
                dir / "merge.out");
  }
}

// Server runs, one after the other until `stop`, each over a BBS export of two
// messages: a bulletin of update lines for entries nobody edits, and a query.
void ServeLoop(const std::string& fallowby, const fs::path& dir, const EntryRoles& roles, const std::atomic<bool>& stop,
               LoopTally& tally) {
  std::mt19937 random(2);
  for (int round = 0; !stop; ++round) {
    const std::string date = DateAfter(std::chrono::year{2020} / 1 / 1, round % 2000);
    const std::string r = std::to_string(round);
    std::string text = "SB WP @ WW < Q3BBS $LDB" + r + "\r\nWP Update\r\nR:250101/0412 2211@Q2BBS.#SFL.FL.USA.NOAM\r\n";
    for (int i = 0; i < kServeUpdates; ++i) {
      const Entry e = EntryOf(roles.Untouched(random));
      text += "On " + date + " " + e.call + "/U @ " + e.home + " zip " + e.zip + " SRV" + r + " " + e.town + "\r\n";
    }
    text += "/EX\r\nSP WP @ Q1BBS < Q4TOM $LDQ" + r + "\r\nWP query\r\nR:250101/0930 1001@Q4BBS.#MUC.BY.DEU.EU\r\n";
    for (int i = 0; i < 3; ++i) text += EntryOf(static_cast<int>(random() % kEntries)).call + " QTH?\r\n";
    text += "DE Q4TOM @ Q4BBS.#MUC.BY.DEU.EU\r\n73\r\n/EX\r\n";
    bench::ReplaceByRename((dir / "MAIL/EXPORT.MSG").string(), text);
    // Status 4: completed with a WP file too full for an entry.
    tally.Count(Run({fallowby, "--serve", "--station", "Q1BBS.#NEV.NV.USA.NOAM", "--outbox", "MAIL/IMPORT.MSG",
                     "--routes", "ROUTES.TXT", "--wait", "600", "MAIL/EXPORT.MSG"},
                    dir, dir / "serve.out"),
                4, dir / "serve.out");
    // The BBS takes the outbox.
    std::error_code ignored;
    fs::remove(dir / "MAIL/IMPORT.MSG", ignored);
  }
}

// ---- The clients ----

// The kinds of request timed; kKinds for the logins, which are not timed.
enum Kind { kSearch, kEntryPage, kEditForm, kEditSave, kKinds };
const char* const kKindNames[kKinds] = {"search", "entry", "edit form", "edit save"};

// What one client saw.
struct ClientResult {
  std::vector<double> ms[kKinds];
  int requests = 0;  // the mix's, logins apart
  int logins = 0;
  int saved = 0, refused = 0, mergedOver = 0;
  int busy = 0;  // saves answered "Database in use" and sent again
  std::vector<std::string> errors;      // a request answered otherwise than expected, or failed
  std::vector<std::string> lostEdits;  // a save answered 303 whose name is not in the WP file
};

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The value attribute of the form's input named `name`, its entities undone; nullopt without one.
std::optional<std::string> InputValue(const std::string& html, const std::string& name) {
  const size_t at = html.find("name=\"" + name + "\"");
  if (at == std::string::npos) return std::nullopt;
  const size_t open = html.rfind('<', at), close = html.find('>', at);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  const std::string tag = html.substr(open, close - open);
  const size_t value = tag.find("value=\"");
  if (value == std::string::npos) return std::string();
  const std::string raw = tag.substr(value + 7, tag.find('"', value + 7) - value - 7);
  std::string text;
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#39;", '\''}, {"&#x27;", '\''}};
  for (size_t i = 0; i < raw.size(); ++i) {
    bool undone = false;
    for (const auto& [entity, c] : kEntities)
      if (raw.compare(i, std::strlen(entity), entity) == 0) {
        text += c;
        i += std::strlen(entity) - 1;
        undone = true;
        break;
      }
    if (!undone) text += raw[i];
  }
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class Client {
 public:
  Client(int port, int index, const EntryRoles& roles, const fs::path& station)
      : base_("http://127.0.0.1:" + std::to_string(port)), index_(index), roles_(roles), station_(station),
        random_(static_cast<unsigned>(1000 + index)), curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // its own cookie jar, in memory
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 120000L);  // an edit may wait for the database lock
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    for (int j = 0; j < kOwnEntries; ++j) own_.emplace_back().k = OwnEntry(index, j);
  }
  ~Client() { curl_easy_cleanup(curl_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Logs in, counts down `loggedIn`, waits for `go`, then makes `requests`
  // requests of the mix: 35% name searches, 15% zip searches by the API, 30%
  // entry pages, 20% edits (form and save; a save answered "Database in use"
  // and sent again counts once more).
  void Work(int requests, std::latch& loggedIn, std::latch& go) {
    const bool in = LogIn();
    loggedIn.count_down();
    go.wait();
    if (!in) return;
    while (result_.requests < requests) {
      const unsigned pick = random_() % 100;
      if (pick < 35) {
        const std::string word = std::string(kNames[random_() % 20]).substr(0, 1 + random_() % 3);
        Expect(kSearch, "GET", "/search?name=" + word, "", 200, "id=\"total\"");
      } else if (pick < 50) {
        const std::string zip = EntryOf(static_cast<int>(random_() % kEntries)).zip.substr(0, 3);
        Expect(kSearch, "GET", "/api/search?zip=" + zip, "", 200, "\"total\"");
      } else if (pick < 80 || requests - result_.requests < 2) {  // an edit is two requests
        Expect(kEntryPage, "GET", "/entry/" + EntryOf(static_cast<int>(random_() % kEntries)).call, "", 200,
               "id=\"entry\"");
      } else {
        Edit(own_[random_() % own_.size()]);
      }
    }
  }

  // Each entry's last saved edit must be in its WP file now.
  void CheckFiles() {
    for (Own& own : own_)
      if (own.savedName && !own.lostSeen) CheckStored(own, "at the end");
  }

  ClientResult& Result() { return result_; }

 private:
  // An entry of this client's and its last saved edit.
  struct Own {
    int k = 0;
    std::optional<std::string> savedName;  // the name its last saved edit gave
    std::string shownLastOn;               // the last-on date of the line that edit was made on
    bool lostSeen = false;                 // that edit was found lost already
    int edits = 0;                         // edits made, for a new name each time
  };

  // One request: its status (0 for a curl failure, in `error`), its body in body_.
  long Perform(Kind kind, const std::string& method, const std::string& path, const std::string& form,
               std::string& error) {
    body_.clear();
    const std::string url = base_ + path;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (method == "POST") {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form.c_str());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    const auto start = Clock::now();
    const CURLcode code = curl_easy_perform(curl_);
    if (kind != kKinds)
      result_.ms[kind].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (code != CURLE_OK) {
      error = curl_easy_strerror(code);
      return 0;
    }
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  void Error(const std::string& method, const std::string& path, const std::string& what) {
    result_.errors.push_back(method + " " + path + ": " + what);
  }

  // A request of the mix answered `status` with `mark` in its body, or an error.
  bool Expect(Kind kind, const std::string& method, const std::string& path, const std::string& form, long status,
              const std::string& mark) {
    ++result_.requests;
    std::string error;
    const long got = Perform(kind, method, path, form, error);
    if (got == 0) {
      Error(method, path, error);
      return false;
    }
    if (got != status || body_.find(mark) == std::string::npos) {
      Error(method, path, "status " + std::to_string(got) + (got == status ? ", without " + mark : ""));
      return false;
    }
    return true;
  }

  std::string Escape(const std::string& text) {
    char* escaped = curl_easy_escape(curl_, text.c_str(), static_cast<int>(text.size()));
    std::string result = escaped;
    curl_free(escaped);
    return result;
  }

  bool LogIn() {
    std::string error;
    ++result_.logins;
    long status = Perform(kKinds, "GET", "/login", "", error);
    const auto token = InputValue(body_, "token");
    if (status != 200 || !token) {
      Error("GET", "/login", status ? "status " + std::to_string(status) + (token ? "" : ", no token") : error);
      return false;
    }
    status = Perform(kKinds, "POST", "/login", "password=" + Escape(kPassword) + "&token=" + Escape(*token), error);
    if (status != 303) {
      Error("POST", "/login", status ? "status " + std::to_string(status) : error);
      return false;
    }
    return true;
  }

  // The edit form, then its save with a new name, as a browser sends the form.
  void Edit(Own& own) {
    const Entry e = EntryOf(own.k);
    const std::string path = "/entry/" + e.call + "/edit";
    if (!Expect(kEditForm, "GET", path, "", 200, "id=\"edit-form\"")) return;
    const auto shown = InputValue(body_, "shown"), token = InputValue(body_, "token");
    const auto home = InputValue(body_, "home"), zip = InputValue(body_, "zip"), qth = InputValue(body_, "qth");
    if (!shown || !token || !home || !zip || !qth) {
      Error("GET", path, "a form without its shown, token, home, zip or qth input");
      return;
    }
    const common::WpRecord before = common::ExtractFields(FromHex(*shown) + " ");
    if (before.callsign != e.call) {
      Error("GET", path, "the form's shown line is not the entry's");
      return;
    }
    const std::string name = "E" + std::to_string(index_) + "X" + std::to_string(&own - own_.data()) + "N" +
                             std::to_string(++own.edits);
    const std::string form = "home=" + Escape(*home) + "&name=" + Escape(name) + "&zip=" + Escape(*zip) +
                             "&qth=" + Escape(*qth) + "&shown=" + Escape(*shown) + "&token=" + Escape(*token);
    // A save that waited for the database lock longer than the pages wait
    // is answered "Database in use ... try again": it is sent again.
    long status = 0;
    std::string error;
    for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
      ++result_.requests;
      status = Perform(kEditSave, "POST", path, form, error);
      if (status != 503 || body_.find(kDatabaseInUse) == std::string::npos) break;
      ++result_.busy;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (status == 303) {
      ++result_.saved;
      own.savedName = name;
      own.shownLastOn = before.lastOn;
      own.lostSeen = false;
      CheckStored(own, "after its 303");
    } else if (status == 409 && body_.find(kChangedMeanwhile) != std::string::npos) {
      ++result_.refused;
      // Only the merge loop changes an entry of this client's behind its back.
      if (!IsMergedToo(own.k)) Error("POST", path, "409 for an entry no other program changes");
    } else {
      Error("POST", path, status ? "status " + std::to_string(status) : error);
    }
  }

  bool IsMergedToo(int k) const {
    return std::find(roles_.mergedEdited.begin(), roles_.mergedEdited.end(), k) != roles_.mergedEdited.end();
  }

  // The entry's line in its WP file holds the name of its last saved edit, or
  // (for an entry the merge changes too) a merged line newer than the line
  // that edit was made on; otherwise the edit is lost.
  void CheckStored(Own& own, const char* when) {
    const Entry e = EntryOf(own.k);
    const auto stored = StoredRecord(bench::ReadWhole((station_ / e.file).string()), e.call);
    if (stored && stored->name == *own.savedName) return;
    if (stored && IsMergedToo(own.k) && common::DateValue(stored->lastOn) > common::DateValue(own.shownLastOn)) {
      if (std::string_view(when) == "at the end") ++result_.mergedOver;
      return;
    }
    own.lostSeen = true;
    result_.lostEdits.push_back(e.call + " saved as " + *own.savedName + ", but " + e.file + " holds " +
                                (stored ? "the name " + stored->name : "no such entry") + " " + when);
  }

  std::string base_;
  int index_;
  const EntryRoles& roles_;
  fs::path station_;
  std::mt19937 random_;
  CURL* curl_;
  std::string body_;  // the last answer's body
  std::vector<Own> own_;
  ClientResult result_;
};

// ---- The resident memory of the server ----

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// The server's resident memory, sampled every 100 ms by a thread of its own,
// apart for the logins (each checks the password by yescrypt, which takes
// memory on purpose) and for the requests after them.
class MemoryWatch {
 public:
  explicit MemoryWatch(pid_t pid) : pid_(pid) {
    Sample(false);
    thread_ = std::thread([this] {
      while (!stop_) {
        Sample(requests_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  void RequestsBegin() {
    requests_ = true;
    Sample(true);
  }
  void Stop() {
    Sample(true);
    stop_ = true;
    thread_.join();
  }
  void Print() const {
    long loginPeak = 0, requestsPeak = 0;
    for (const auto& [requests, kb] : samples_) {
      long& peak = requests ? requestsPeak : loginPeak;
      peak = std::max(peak, kb);
    }
    const auto first = std::find_if(samples_.begin(), samples_.end(), [](const auto& s) { return s.first; });
    std::printf("memory (VmRSS)      start %.1f MB, the logins' peak %.1f MB; over the requests from %.1f MB, peak %.1f MB,"
                " end %.1f MB (%zu samples, every 100 ms)\n",
                samples_.front().second / 1024.0, loginPeak / 1024.0, first->second / 1024.0, requestsPeak / 1024.0,
                samples_.back().second / 1024.0, samples_.size());
  }

 private:
  void Sample(bool requests) {
    const long kb = ResidentKb(pid_);
    std::lock_guard lock(mutex_);
    samples_.emplace_back(requests, kb);
  }

  pid_t pid_;
  std::atomic<bool> requests_{false};  // the logins are over
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::pair<bool, long>> samples_;  // (during the requests, kB), in time order
  std::thread thread_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

// The programs beside this one in its bin directory.
std::string Beside(const char* program) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / program).string();
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 50;
  const int requests = argc > 2 ? std::atoi(argv[2]) : 200;
  const fs::path base = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path();
  // Half of each edited file's entries stay for the merge and the server alone.
  constexpr int kMostClients = kEditedFiles * kPerFile / 2 / kOwnEntries;
  if (clients < 1 || clients > kMostClients || requests < 1) {
    std::fprintf(stderr, "usage: bench_web_load [clients, 1 to %d] [requests per client] [directory]\n", kMostClients);
    return 2;
  }
  const std::string web = Beside("korndale-web"), fallowby = Beside("fallowby");
  const auto scratch = bench::MakeScratchDirectory(base, "bench_web_load");
  if (!scratch) return 1;
  const fs::path station = fs::absolute(*scratch);
  WriteStation(station);
  EntryRoles roles;
  for (int c = 0; c < clients; ++c) {
    for (int j = 0; j < kOwnEntries; ++j) roles.edited[OwnEntry(c, j)] = true;
    roles.mergedEdited.push_back(OwnEntry(c, 0));
  }

  if (!SetPassword(web, station)) {
    std::fprintf(stderr, "bench_web_load: %s --set-password failed\n", web.c_str());
    return 1;
  }
  WebServer server;
  if (!StartWeb(server, web, station)) return 1;

  MemoryWatch memory(server.pid);
  std::atomic<bool> stopLoops{false};
  LoopTally merges, serves;
  std::thread mergeLoop(MergeLoop, fallowby, station, std::cref(roles), std::cref(stopLoops), std::ref(merges));
  std::thread serveLoop(ServeLoop, fallowby, station, std::cref(roles), std::cref(stopLoops), std::ref(serves));

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::unique_ptr<Client>> clientList;
  for (int c = 0; c < clients; ++c) clientList.push_back(std::make_unique<Client>(server.port, c, roles, station));
  std::latch loggedIn(clients), go(1);
  std::vector<std::thread> threads;
  for (auto& client : clientList)
    threads.emplace_back([&client, requests, &loggedIn, &go] { client->Work(requests, loggedIn, go); });
  loggedIn.wait();
  memory.RequestsBegin();
  const auto start = Clock::now();
  go.count_down();
  for (auto& t : threads) t.join();
  const double seconds = bench::Seconds(start);
  memory.Stop();
  stopLoops = true;
  mergeLoop.join();
  serveLoop.join();
  const int webStatus = StopWeb(server);

  ClientResult total;
  for (auto& client : clientList) {
    client->CheckFiles();
    ClientResult& r = client->Result();
    for (int kind = 0; kind < kKinds; ++kind) total.ms[kind].insert(total.ms[kind].end(), r.ms[kind].begin(), r.ms[kind].end());
    total.requests += r.requests;
    total.logins += r.logins;
    total.saved += r.saved;
    total.refused += r.refused;
    total.mergedOver += r.mergedOver;
    total.busy += r.busy;
    total.errors.insert(total.errors.end(), r.errors.begin(), r.errors.end());
    total.lostEdits.insert(total.lostEdits.end(), r.lostEdits.begin(), r.lostEdits.end());
  }
  curl_global_cleanup();
  const int errors = static_cast<int>(total.errors.size()) + merges.failed + serves.failed + (webStatus != 0 ? 1 : 0);
  const int lost = static_cast<int>(total.lostEdits.size());

  std::printf("bench_web_load: %d clients x %d requests on loopback, %d entries in %d WP files (MASTER/LARGE),\n",
              clients, requests, kEntries, kFiles);
  std::printf("while %d runs of fallowby --merge and %d of fallowby --serve worked on the same database; %ld processors\n",
              merges.runs.load(), serves.runs.load(), ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("requests            %d in %.1f s (%.0f a second), and %d logins\n", total.requests, seconds,
              total.requests / seconds, total.logins);
  std::printf("errors              %d\n", errors);
  std::printf("edits saved         %d (%d of them changed later by a newer merged entry)\n", total.saved,
              total.mergedOver);
  std::printf("edits refused as changed meanwhile  %d\n", total.refused);
  std::printf("saves answered \"Database in use\" and sent again  %d\n", total.busy);
  std::printf("lost edits          %d\n", lost);
  std::printf("latency ms          %8s %8s %8s\n", "p50", "p99", "count");
  const auto row = [](const char* name, const std::vector<double>& ms) {
    std::printf("  %-17s %8.2f %8.2f %8zu\n", name, Percentile(ms, 0.50), Percentile(ms, 0.99), ms.size());
  };
  for (int kind = 0; kind < kKinds; ++kind) row(kKindNames[kind], total.ms[kind]);
  std::vector<double> edits = total.ms[kEditForm];
  edits.insert(edits.end(), total.ms[kEditSave].begin(), total.ms[kEditSave].end());
  row("edit (both)", edits);
  memory.Print();
  const bool goal = Percentile(total.ms[kSearch], 0.99) < 50 && Percentile(total.ms[kEntryPage], 0.99) < 50;
  std::printf("goal: p99 under 50 ms for searches and entry pages: %s\n", goal ? "met" : "not met");

  for (size_t i = 0; i < total.errors.size() && i < 10; ++i) std::printf("error: %s\n", total.errors[i].c_str());
  if (total.errors.size() > 10) std::printf("error: ... and %zu more\n", total.errors.size() - 10);
  for (size_t i = 0; i < total.lostEdits.size() && i < 10; ++i) std::printf("lost: %s\n", total.lostEdits[i].c_str());
  if (!merges.firstFailure.empty()) std::printf("error: fallowby --merge %s\n", merges.firstFailure.c_str());
  if (!serves.firstFailure.empty()) std::printf("error: fallowby --serve %s\n", serves.firstFailure.c_str());
  if (webStatus != 0) std::printf("error: korndale-web ended with status %d after SIGTERM\n", webStatus);

  const bool ok = errors == 0 && lost == 0;
  // The station stays for a look when something failed.
  if (ok) fs::remove_all(station);
  else std::printf("the station is kept in %s\n", station.c_str());
  return ok ? 0 : 1;
}
