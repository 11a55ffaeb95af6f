// The station's WP pages as pure functions of a request: every address of
// korndale-web, its forms and their checks, the saves through the database
// library, the JSON for scripts. No socket here; the HTTP layer calls Handle.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "callbook/callbook.h"
#include "web/http_server.h"
#include "web/pages.h"
#include "web/sessions.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace web {

struct AppConfig {
  common::Settings settings;     // KORNDALE.CFG as read at the start
  std::string stationDir;        // a DOS prefix for WEB.PWD and MERGE.LOG, empty for the current directory
  bool readOnly = true;          // no password file, or --read-only
  std::string routesFile;        // the server's routes file (--routes), or empty
  callbook::FileCallbook* callbook = nullptr;  // when SAMDATA names one
  double lockWaitSeconds = 5;    // how long a save waits for the database lock
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

class App {
 public:
  explicit App(AppConfig config);
  Response Handle(const Request& request);

  // What a request may do, from its session cookie.
  struct Visitor {
    bool loggedIn = false;
    std::string sessionId;
    std::string token;  // the session's form token
  };

 private:
  Response Route(const Request& request, const Visitor& visitor);
  Visitor VisitorOf(const Request& request);

  Response SearchPage(const Request& request, const Visitor& visitor, bool api);
  Response BbsPage(const Request& request, const Visitor& visitor, const std::string& bbs);
  Response EntryPage(const Request& request, const Visitor& visitor, const std::string& callsign, bool api);
  Response EditForm(const Request& request, const Visitor& visitor, const std::string& callsign);
  Response SaveEdit(const Request& request, const Visitor& visitor, const std::string& callsign);
  Response AddForm(const Request& request, const Visitor& visitor);
  Response SaveAdd(const Request& request, const Visitor& visitor);
  Response Delete(const Request& request, const Visitor& visitor, const std::string& callsign);
  Response ActivityPage(const Visitor& visitor);
  Response StatsPage(const Visitor& visitor);
  Response LoginForm(const Visitor& visitor, int status, const std::string& message);
  Response Login(const Request& request, const Visitor& visitor);
  Response Logout(const Request& request, const Visitor& visitor);

  // A refusal of a change, or nothing when the visitor may make it.
  std::optional<Response> RefusedChange(const Request& request, const Visitor& visitor);
  std::string CallbookSection(const std::string& callsign);
  // The entry's table, its callbook section, and its Edit link and delete form when edits are allowed.
  std::string EntryView(const common::FoundRecord& found, const Visitor& visitor);
  // An answer of 409: the entry as stored now, or word that it is gone.
  Response ChangedMeanwhile(const std::string& callsign, const Visitor& visitor, const std::string& message);
  // The edit or add form again, with what was typed and a message.
  Response FormAgain(int status, const std::string& message, const Visitor& visitor, bool adding,
                     const std::string& callsign, const FormValues& values, const std::string& shownHex);

  AppConfig config_;
  SessionTable sessions_;
  LoginThrottle throttle_;
  std::mutex callbookMutex_;  // the callbook's file reader is not shared by threads
};

}  // namespace web
