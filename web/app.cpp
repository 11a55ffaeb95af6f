// The addresses of korndale-web and what each answers: the read-only pages,
// the JSON for scripts, the login, and the changes through the library's save.
#include "web/app.h"

#include <thread>

#include "platform/cp437.h"
#include "platform/db_lock.h"
#include "platform/files.h"
#include "server/routes_file.h"
#include "ui/error_report.h"
#include "web/activity.h"
#include "web/callbook_view.h"
#include "web/fields.h"
#include "web/html.h"
#include "web/pages.h"
#include "web/stats.h"
#include "wp/dates.h"
#include "wp/record_save.h"
#include "wp/search.h"
#include "wp/text.h"

namespace web {
namespace {

// Answers requests with pages, JSON or a change of the WP database. Handle finds the visitor's
// session, refuses odd paths and turns a RunError into a page; Route picks the answer by path and
// method. A change passes RefusedChange first, then reaches SaveUnderLock with the stored line its
// form was shown for, so that an entry changed in between is answered with 409 rather than
// overwritten. Entries are held in code page 437 and turned into UTF-8 on the way out. The
// sessions and the login throttle are shared by the requests.
constexpr const char* kSessionCookie = "korndale_session";
constexpr size_t kSessionCapacity = 1000;
constexpr auto kSessionIdle = std::chrono::hours(8);
// Login refuses a longer password before hashing it, so that a huge form field costs no hash.
constexpr size_t kLongestPassword = 1024;
constexpr const char* kProgramName = "korndale-web";
constexpr const char* kNotThisEntrysForm = "The form does not belong to this entry - load the page again";
// How often a save that waits asks for the lock again: often, so that a save
// is not overtaken by the merge and server runs that take it in between.
constexpr auto kLockPoll = std::chrono::milliseconds(5);

std::string Utf8(std::string_view cp437) { return platform::cp437::ToUtf8(cp437); }

// A missing key and an empty value look the same here. Where the difference matters, the caller
// has to ask the map itself, as AskOf does for the page.
std::string Arg(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

Response Html(int status, std::string body) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  // Pages carry entries that may change and forms with tokens, so no cache may keep them.
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Response Json(int status, std::string body) {
  Response response;
  response.status = status;
  response.contentType = "application/json";
  response.body = std::move(body) + "\n";
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

Response JsonError(int status, const std::string& message) {
  return Json(status, "{\"error\": " + JsonString(message) + "}");
}

Response Redirect(const std::string& location) {
  // After a 303 the browser fetches the new address with GET, so reloading the page after a save
  // does not send the form again.
  Response response = Html(303, {});
  response.headers.emplace_back("Location", location);
  return response;
}

const char* StatusTitle(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 403: return "Not allowed";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 409: return "Changed meanwhile";
    case 429: return "Too many attempts";
    case 503: return "Database in use";
    // Status 500, used for run-time errors and a lock that fails, gets its title here.
    default: return "Error";
  }
}

// The pointer leads into the visitor, so it is good only while that object lives. Null stands for
// a visitor who is not logged in.
const std::string* TokenFor(const App::Visitor& visitor) { return visitor.loggedIn ? &visitor.token : nullptr; }

Response MessagePage(int status, const std::string& message, const App::Visitor& visitor) {
  return Html(status, Page(StatusTitle(status), message, {}, TokenFor(visitor)));
}

Response NotAllowedMethod(const char* allow, const App::Visitor& visitor) {
  Response response = MessagePage(405, "This address does not take that method", visitor);
  // HTTP requires a 405 answer to name the methods that the address does take.
  response.headers.emplace_back("Allow", allow);
  return response;
}

// A path that steps out of its place or hides a separator: "..", ".", a
// backslash, an encoded slash, backslash or NUL.
bool PathTrick(const Request& request) {
  // The raw address is searched because a decoded path would show %2F as a plain slash. The query
  // is cut off first, since encoded slashes are allowed there, and the upper case makes %2f and
  // %2F one case.
  const std::string raw = common::Upper(request.rawUrl.substr(0, request.rawUrl.find('?')));
  for (const char* hidden : {"%2F", "%5C", "%00"})
    if (raw.find(hidden) != std::string::npos) return true;
  if (request.path.empty() || request.path[0] != '/' || request.path.find('\\') != std::string::npos) return true;
  size_t start = 1;
  for (;;) {
    const size_t end = request.path.find('/', start);
    // For the last segment end is npos, and npos minus start is still longer than the rest, so
    // substr takes what is left.
    const std::string_view segment = std::string_view(request.path).substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The path's parts after the leading "/".
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  // The bound includes the size, so a closing slash yields an empty last part: "/" gives one empty
  // part, "/entry/Q1ABC" gives entry and Q1ABC, and "/entry/" gives entry and an empty one.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A callsign from a path segment (UTF-8) as the files hold it.
std::optional<std::string> CallsignOf(const std::string& segment) {
  char32_t refused = 0;
  auto bytes = platform::cp437::FromUtf8(segment, refused);
  // Three things make a segment no callsign: a character that code page 437 lacks, no text at all,
  // and a byte that cannot be stored in a record.
  if (!bytes || bytes->empty() || common::UnstorableAt(*bytes) != std::string::npos) return std::nullopt;
  return bytes;
}

struct Stored {
  common::FoundRecord found;
  std::string fileName;
};

// The stored entry of a callsign, as given and else in upper case; a WP file
// that does not exist is not made.
std::optional<Stored> FindStored(const common::Settings& settings, const std::string& callsign) {
  // The spelling given goes first, so that an entry stored in lower case can be reached. The two
  // spellings may even lie in different files: in format M, Q1aB belongs to 9B.WP and Q1AB to
  // 1B.WP.
  for (const std::string& call : {callsign, common::Upper(callsign)}) {
    const auto fileName = common::WpFileName(call, settings);
    // The check has to come before FindRecord, which would create the missing file.
    if (!fileName || !platform::files::Exists(*fileName)) continue;
    Stored stored{common::FindRecord(call, *fileName), *fileName};
    if (stored.found.found) return stored;
  }
  return std::nullopt;
}

// The entry an edit or delete form was shown for: the stored line it carries
// (hex in `shown`), that line's fields and its WP file. nullopt when the form
// carries no line of `callsign`, or one whose callsign names no WP file.
struct ShownEntry {
  std::string line;
  common::WpRecord record;
  std::string fileName;
};
std::optional<ShownEntry> ShownEntryOf(const Request& request, const std::string& callsign,
                                       const common::Settings& settings) {
  auto line = FromHex(Arg(request.form, "shown"));
  if (!line || line->empty()) return std::nullopt;
  common::WpRecord record = common::ExtractFields(*line);
  // The line comes back from the browser, so its callsign must fit the address; otherwise the form
  // of one entry could change another. The upper-case spelling is accepted because FindStored also
  // falls back to it.
  if (record.callsign.empty() || (record.callsign != callsign && record.callsign != common::Upper(callsign)))
    return std::nullopt;
  // The file follows from the callsign in the line, not from the spelling in the address, so it is
  // the one that this record belongs to.
  auto fileName = common::WpFileName(record.callsign, settings);
  if (!fileName) return std::nullopt;
  return ShownEntry{std::move(*line), std::move(record), std::move(*fileName)};
}

// The search asked by a query: the criteria in code page 437, the page, and
// the message of a refused parameter.
struct SearchAsk {
  common::SearchCriteria criteria;
  size_t page = 1;
  // Set when the query names a page. The JSON search then returns that page alone, and without it
  // the full list; the HTML pages are cut either way.
  bool paged = false;
  std::string base;  // the address of the same search, up to "page="
  std::string refusal;
};

// Takes the parameters in the order of the table, passes over blank ones and stops at the first
// refusal. For call=Q1&page=2 under /search the base becomes "/search?call=Q1&", ready for another
// page number.
SearchAsk AskOf(const Request& request, const std::string& address, bool withHome) {
  SearchAsk ask;
  ask.base = address + "?";
  const struct {
    const char* name;
    const char* label;
    // A pointer to the member lets one loop check and store the criteria, so a new search field
    // needs a row in the table rather than code of its own.
    std::string common::SearchCriteria::*field;
  } params[] = {
      {"call", "Callsign", &common::SearchCriteria::call}, {"name", "Name", &common::SearchCriteria::name},
      {"qth", "Location", &common::SearchCriteria::qth},   {"zip", "Zip", &common::SearchCriteria::zip},
      {"home", "Home BBS", &common::SearchCriteria::home}, {"since", "Since", &common::SearchCriteria::since},
      {"before", "Before", &common::SearchCriteria::before},
  };
  for (const auto& p : params) {
    // On a BBS page the address fixes the home BBS, so a home parameter in the query is ignored
    // there.
    if (!withHome && std::string_view(p.name) == "home") continue;
    const std::string typed = common::Trim(Arg(request.query, p.name));
    if (typed.empty()) continue;
    char32_t refused = 0;
    const auto bytes = platform::cp437::FromUtf8(typed, refused);
    if (!bytes) {
      ask.refusal = std::string(p.label) + ": " + platform::cp437::RefusalText(refused);
      return ask;
    }
    // Both dates are checked in their stored form, YYMMDD, before the search sees them; the
    // refusal quotes the text as typed.
    if ((std::string_view(p.name) == "since" || std::string_view(p.name) == "before") && !common::IsCalendarDate(*bytes)) {
      ask.refusal = std::string(p.label) + ": " + typed + " is not a date YYMMDD, as in 260103";
      return ask;
    }
    ask.criteria.*p.field = *bytes;
    // The link carries the typed UTF-8 text, not the code page 437 bytes, because the next request
    // goes through the same conversion again.
    ask.base += std::string(p.name) + "=" + UrlEncode(typed) + "&";
  }
  if (request.query.contains("page")) {
    const std::string page = Arg(request.query, "page");
    // The tests run from left to right, so stol sees nothing but digits, and at most nine of them:
    // 999999999 still fits a long of 32 bits.
    if (page.empty() || page.size() > 9 || page.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(page) < 1) {
      ask.refusal = "Page: give a page number from 1";
      return ask;
    }
    ask.page = static_cast<size_t>(std::stol(page));
    ask.paged = true;
  }
  return ask;
}

std::vector<common::WpRecord> PageOf(const std::vector<common::WpRecord>& all, size_t page) {
  // A page past the end has first capped at the size, which gives an empty list instead of a range
  // outside the vector. The page must be at least 1, as AskOf makes sure, because page - 1 is
  // unsigned.
  const size_t first = std::min(all.size(), (page - 1) * kPageSize);
  const size_t last = std::min(all.size(), first + kPageSize);
  return {all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(last)};
}

std::string ErrorText(const platform::RunError& e) {
  std::string text = "Error " + std::to_string(e.number());
  const std::string_view message = ui::ErrorMessage(e.number());
  if (!message.empty()) text += " (" + std::string(message) + ")";
  if (!e.file().empty()) text += " with " + Utf8(e.file());
  return text;
}

// The take of the database lock for a save: waits at most `seconds` while
// another program holds it, noting who.
platform::LockTake TakeWithin(double seconds, std::string& holder) {
  // The holder is captured by reference and must outlive the save. The waiting time starts when
  // the lock is asked for, not when this function is called.
  return [seconds, &holder](platform::DatabaseLock& lock) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return lock.Take([&](const std::string& who) { holder = who; },
                     [&] {
                       // Returning true gives up. The deadline is looked at before sleeping, so a
                       // wait of 0 seconds ends at the first refusal, and a longer one may run
                       // over by about one poll.
                       if (Clock::now() >= deadline) return true;
                       std::this_thread::sleep_for(kLockPoll);
                       return false;
                     });
  };
}

// The status and message of a save that could not take the lock; `notDone`
// says what was not done ("not saved").
struct LockRefusal {
  int status;
  std::string message;
};
LockRefusal RefusalOf(const common::SaveResult& result, const std::string& holder, const std::string& notDone) {
  // The callers have dealt with Written and Changed before they ask, so what is not GaveUp is
  // taken as a failure of the lock itself, and lockProblem must be set.
  if (result.outcome == common::SaveResult::Outcome::GaveUp)
    return {503, "Database in use by " + holder + " - " + notDone + "; try again"};
  return {500, std::string(platform::kLockFileName) + " cannot be locked: " + ErrorText(*result.lockProblem) + " - " +
                   notDone};
}

std::string SessionCookie(const std::string& value, bool expire) {
  // HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps it out of
  // requests that start on other sites. Max-Age=0 makes the browser drop it, which is how a logout
  // removes it.
  return std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
         (expire ? "; Max-Age=0" : "");
}

}  // namespace

App::App(AppConfig config) : config_(std::move(config)), sessions_(kSessionCapacity, kSessionIdle) {}

App::Visitor App::VisitorOf(const Request& request) {
  Visitor visitor;
  // In read-only mode the cookie is not looked at, so nobody counts as logged in and the pages are
  // built without a session token.
  if (config_.readOnly) return visitor;
  const std::string id = Arg(request.cookies, kSessionCookie);
  if (id.empty()) return visitor;
  // An id without a token in the session store leaves the visitor logged out, just as a missing
  // cookie does.
  if (auto token = sessions_.TokenOf(id, config_.now())) {
    visitor.loggedIn = true;
    visitor.sessionId = id;
    visitor.token = *token;
  }
  return visitor;
}

Response App::Handle(const Request& request) {
  // The visitor is worked out before the path is checked, because the refusal page too is built
  // for a visitor who is logged in or not.
  const Visitor visitor = VisitorOf(request);
  if (PathTrick(request)) return MessagePage(400, "This address is not allowed", visitor);
  // Only the file layer's RunError becomes a page here; other exceptions go on to the caller.
  try {
    return Route(request, visitor);
  } catch (const platform::RunError& e) {
    return MessagePage(500, ErrorText(e), visitor);
  }
}

Response App::Route(const Request& request, const Visitor& visitor) {
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  const auto parts = Segments(request.path);
  // Handle has refused an empty path by now, and Segments gives at least one part for a path that
  // starts with a slash, so parts[0] exists.
  const std::string& first = parts[0];
  // The answer comes in as a callable and runs only after the method has been checked, so a
  // refused method costs no search and touches no file.
  const auto onlyGet = [&](auto&& answer) -> Response {
    if (!get) return NotAllowedMethod("GET, HEAD", visitor);
    return answer();
  };
  const auto onlyPost = [&](auto&& answer) -> Response {
    if (!post) return NotAllowedMethod("POST", visitor);
    return answer();
  };
  const auto getOrPost = [&](auto&& show, auto&& save) -> Response {
    if (get) return show();
    if (post) return save();
    return NotAllowedMethod("GET, HEAD, POST", visitor);
  };

  // The number of parts is compared exactly: "/search/" has two, the second empty, and so ends in
  // the 404 below rather than in the search page.
  if (parts.size() == 1) {
    if (first.empty())
      return onlyGet([&] {
        std::string message;
        // Delete redirects here with the callsign in the query, so the message survives the change
        // from POST to GET.
        if (const std::string deleted = Arg(request.query, "deleted"); !deleted.empty()) message = "Deleted " + deleted;
        return Html(200, Page("Search", message, SearchForm({}), TokenFor(visitor)));
      });
    if (first == "style.css")
      return onlyGet([&] {
        // Built without Html, whose no-store would work against the hour of caching allowed here.
        Response response;
        response.contentType = "text/css; charset=utf-8";
        response.body = kStyleSheet;
        response.headers.emplace_back("Cache-Control", "max-age=3600");
        return response;
      });
    if (first == "search") return onlyGet([&] { return SearchPage(request, visitor, false); });
    if (first == "add")
      return getOrPost([&] { return AddForm(request, visitor); }, [&] { return SaveAdd(request, visitor); });
    if (first == "activity") return onlyGet([&] { return ActivityPage(visitor); });
    if (first == "stats") return onlyGet([&] { return StatsPage(visitor); });
    if (first == "login")
      return getOrPost([&] { return LoginForm(visitor, 200, {}); }, [&] { return Login(request, visitor); });
    if (first == "logout") return onlyPost([&] { return Logout(request, visitor); });
  }
  if (first == "entry" && (parts.size() == 2 || parts.size() == 3) && !parts[1].empty()) {
    // A segment that is no callsign is passed on as an empty one. The entry and edit pages then
    // answer 404, and a posted change is refused because no shown line fits an empty callsign.
    const auto callsign = CallsignOf(parts[1]);
    if (parts.size() == 2) return onlyGet([&] { return EntryPage(request, visitor, callsign.value_or(""), false); });
    if (parts[2] == "edit")
      return getOrPost([&] { return EditForm(request, visitor, callsign.value_or("")); },
                       [&] { return SaveEdit(request, visitor, callsign.value_or("")); });
    if (parts[2] == "delete") return onlyPost([&] { return Delete(request, visitor, callsign.value_or("")); });
  }
  if (first == "bbs" && parts.size() == 2 && !parts[1].empty())
    return onlyGet([&] { return BbsPage(request, visitor, parts[1]); });
  // Below /api the refusals made by the routing are JSON as well, so that a script need not tell
  // an HTML page from an answer.
  if (first == "api") {
    if (parts.size() == 2 && parts[1] == "search") {
      if (!get) return JsonError(405, "this address takes GET");
      return SearchPage(request, visitor, true);
    }
    if (parts.size() == 3 && parts[1] == "entry" && !parts[2].empty()) {
      if (!get) return JsonError(405, "this address takes GET");
      return EntryPage(request, visitor, CallsignOf(parts[2]).value_or(""), true);
    }
    return JsonError(404, "no such address");
  }
  return MessagePage(404, "There is no page at this address", visitor);
}

Response App::SearchPage(const Request& request, const Visitor& visitor, bool api) {
  const SearchAsk ask = AskOf(request, "/search", true);
  if (api) {
    if (!ask.refusal.empty()) return JsonError(400, ask.refusal);
    const auto all = common::Search(config_.settings, ask.criteria);
    // Scripts get the full list unless they ask for a page. The total below counts the whole list
    // in both cases, so a script can tell whether more pages follow.
    const auto shown = ask.paged ? PageOf(all, ask.page) : all;
    std::string json = "{\"entries\": [";
    for (size_t i = 0; i < shown.size(); ++i) json += (i ? ", " : "") + EntryJson(shown[i]);
    return Json(200, json + "], \"total\": " + std::to_string(all.size()) + "}");
  }
  std::map<std::string, std::string> typed;
  // The form is filled with the text as typed, not with the converted criteria, so a refused value
  // comes back for correction.
  for (const char* name : {"call", "name", "qth", "zip", "home", "since", "before"}) typed[name] = Arg(request.query, name);
  const std::string form = SearchForm(typed);
  if (!ask.refusal.empty()) return Html(400, Page("Search", ask.refusal, form, TokenFor(visitor)));
  const auto all = common::Search(config_.settings, ask.criteria);
  return Html(200, Page("Search", {},
                        form + ResultsTable(PageOf(all, ask.page), all.size()) + PagingLinks(ask.base, ask.page, all.size()),
                        TokenFor(visitor)));
}

Response App::BbsPage(const Request& request, const Visitor& visitor, const std::string& bbs) {
  const std::string title = "Users of home BBS " + bbs;
  SearchAsk ask = AskOf(request, "/bbs/" + UrlEncode(bbs), false);
  // The address holds UTF-8, while the search compares in code page 437. A name that cannot be
  // converted cannot be stored either, hence the 404.
  const auto call = CallsignOf(bbs);
  if (!call) return MessagePage(404, "No home BBS " + bbs, visitor);
  if (!ask.refusal.empty()) return Html(400, Page(title, ask.refusal, {}, TokenFor(visitor)));
  // Set after AskOf, which was told to skip home, so the query cannot replace the BBS named in the
  // address. The other criteria still narrow the list.
  ask.criteria.home = *call;
  const auto all = common::Search(config_.settings, ask.criteria);
  return Html(200, Page(title, {}, ResultsTable(PageOf(all, ask.page), all.size()) + PagingLinks(ask.base, ask.page, all.size()),
                        TokenFor(visitor)));
}

std::string App::CallbookSection(const std::string& callsign) {
  if (!config_.callbook) return {};
  CallbookFacts facts;
  {
    // The requests share one callbook, so lookups go one at a time. The lock ends with this block,
    // before the HTML is built.
    std::lock_guard guard(callbookMutex_);
    facts = LookUpCallbook(config_.callbook, callsign);
  }
  std::string html = "<section id=\"callbook\">\n<h2>Callbook</h2>\n";
  html += facts.listed ? "<p>" + Shown(facts.line) + "</p>\n" : "<p>The callbook does not list " + Shown(callsign) + ".</p>\n";
  if (!facts.newerCall.empty())
    html += "<p>Updated to <a href=\"" + EntryHref(facts.newerCall) + "\">" + Shown(facts.newerCall) + "</a></p>\n";
  if (!facts.olderCall.empty())
    html += "<p>Formerly <a href=\"" + EntryHref(facts.olderCall) + "\">" + Shown(facts.olderCall) + "</a></p>\n";
  return html + "</section>\n";
}

Response App::EntryPage(const Request& request, const Visitor& visitor, const std::string& callsign, bool api) {
  // The empty callsign stands for a refused segment and must not reach the file lookup.
  const auto stored = callsign.empty() ? std::nullopt : FindStored(config_.settings, callsign);
  if (!stored) {
    const std::string message = "No entry for " + Utf8(callsign) + " in the WP database";
    return api ? JsonError(404, message) : MessagePage(404, message, visitor);
  }
  if (api) return Json(200, EntryJson(stored->found.record));
  // SaveEdit and SaveAdd redirect here with saved=1; other values show no message.
  const std::string message = Arg(request.query, "saved") == "1" ? kSavedText : "";
  // The title takes the spelling of the stored record, which may be the upper-case form of what
  // the address gave.
  return Html(200, Page("Entry " + Utf8(stored->found.record.callsign), message,
                        EntryView(stored->found, visitor), TokenFor(visitor)));
}

}  // namespace web

namespace web {
namespace {

FormValues TypedValues(const Request& request) {
  // The order must follow the members of FormValues: call, home, name, zip, qth. The values are
  // all strings, so the compiler would not notice two of them swapped.
  return {Arg(request.form, "call"), Arg(request.form, "home"), Arg(request.form, "name"), Arg(request.form, "zip"),
          Arg(request.form, "qth")};
}

// The routing part the routes file gives a BBS, read afresh for each save.
common::HomeBbsCompleter CompleterOf(const AppConfig& config) {
  // Shared ownership, because the completer outlives this function: the lambda holds its own copy
  // of the pointer and so keeps the loaded routes alive.
  auto routes = std::make_shared<merge::RoutesKeeper>(config.routesFile);
  // Without a routes file nothing is loaded, and the completer asks an empty keeper.
  if (!config.routesFile.empty()) routes->Load();
  return common::HomeBbsCompleter(config.settings.lookupFile,
                                  [routes](const std::string& bbs) { return routes->RoutingOf(bbs); });
}

}  // namespace

std::string App::EntryView(const common::FoundRecord& found, const Visitor& visitor) {
  const auto& r = found.record;
  std::string html = EntryTable(r) + CallbookSection(r.callsign);
  if (!config_.readOnly) {
    // The link is there for visitors who are not logged in too; following it leads them through
    // RefusedChange to the login page.
    html += "<p><a id=\"edit\" href=\"" + EntryHref(r.callsign) + "/edit\">Edit</a></p>\n";
    // The form carries the stored line in hex and the session's token. RefusedChange checks the
    // token when it comes back, and ShownEntryOf the line.
    if (visitor.loggedIn) html += DeleteFormHtml(r.callsign, HexOf(found.lineText), visitor.token);
  }
  return html;
}

// The gate that add, edit and delete pass first, for showing a form as well as for saving it. An
// empty result means go on; otherwise the response is the answer and nothing has been changed.
std::optional<Response> App::RefusedChange(const Request& request, const Visitor& visitor) {
  const bool post = request.method == "POST";
  if (config_.readOnly) return MessagePage(403, kReadOnlyText, visitor);
  if (!visitor.loggedIn) {
    // Opening a form changes nothing, so the visitor is simply sent to log in. A post is answered
    // with 403 instead of being redirected, since its typed fields would be lost on the way.
    if (!post) return Redirect("/login");
    return MessagePage(403, kLogInFirstText, visitor);
  }
  // A GET needs no token because it writes nothing. The comparison must stay behind the login
  // check, as visitor.token is empty without a session.
  if (post && !SameSecret(Arg(request.form, "token"), visitor.token)) return MessagePage(403, kFormExpiredText, visitor);
  return std::nullopt;
}

Response App::ChangedMeanwhile(const std::string& callsign, const Visitor& visitor, const std::string& message) {
  // The entry is read again, so the page shows what is stored now, and its delete form carries the
  // new line. What the visitor typed is not kept.
  const auto stored = FindStored(config_.settings, callsign);
  if (!stored)
    return Html(409, Page("Entry " + Utf8(callsign), message, "<p>The entry is no longer in the WP database.</p>\n",
                          TokenFor(visitor)));
  return Html(409, Page("Entry " + Utf8(stored->found.record.callsign), message, EntryView(stored->found, visitor),
                        TokenFor(visitor)));
}

// Serves both the first showing and each refusal. The hex line goes back as it came, so a second
// try is still measured against the line the visitor first saw, not against a newer one.
Response App::FormAgain(int status, const std::string& message, const Visitor& visitor, bool adding,
                        const std::string& callsign, const FormValues& values, const std::string& shownHex) {
  common::WpRecord fixed;
  // The fields of the shown line go to the form beside the typed values. When adding there is no
  // such line, and the record stays empty.
  if (const auto shown = FromHex(shownHex); shown && !shown->empty()) fixed = common::ExtractFields(*shown);
  const std::string action = adding ? "/add" : EntryHref(callsign) + "/edit";
  const std::string title = adding ? "Add an entry" : "Edit " + Utf8(callsign);
  return Html(status, Page(title, message, EditFormHtml(action, adding, values, fixed, shownHex, visitor.token),
                           TokenFor(visitor)));
}

Response App::EditForm(const Request& request, const Visitor& visitor, const std::string& callsign) {
  if (auto refused = RefusedChange(request, visitor)) return *refused;
  const auto stored = callsign.empty() ? std::nullopt : FindStored(config_.settings, callsign);
  if (!stored) return MessagePage(404, "No entry for " + Utf8(callsign) + " in the WP database", visitor);
  const auto& found = stored->found;
  // The stored spelling of the callsign goes into the form's address, so that it fits the callsign
  // in the hex line when the form comes back.
  return FormAgain(200, {}, visitor, false, found.record.callsign, ValuesOf(found.record), HexOf(found.lineText));
}

Response App::AddForm(const Request& request, const Visitor& visitor) {
  if (auto refused = RefusedChange(request, visitor)) return *refused;
  return FormAgain(200, {}, visitor, true, {}, {}, {});
}

Response App::SaveEdit(const Request& request, const Visitor& visitor, const std::string& callsign) {
  if (auto refused = RefusedChange(request, visitor)) return *refused;
  auto shown = ShownEntryOf(request, callsign, config_.settings);
  // Without the line it was shown for, a save could not tell whether the entry has changed since,
  // so such a form is refused before a field is read.
  if (!shown) return MessagePage(400, kNotThisEntrysForm, visitor);
  const FormValues typed = TypedValues(request);
  const std::string shownHex = Arg(request.form, "shown");
  // The record starts with the fields of the shown line, so whatever TakeFormFields does not set
  // keeps its stored value.
  common::WpRecord& record = shown->record;
  auto completer = CompleterOf(config_);
  // The fields are checked before the lock is asked for, so a typing mistake is answered without
  // holding up other programs.
  if (const std::string refusal = TakeFormFields(typed, false, config_.settings, completer, record); !refusal.empty())
    return FormAgain(400, refusal, visitor, false, record.callsign, typed, shownHex);
  std::string holder;
  // The new record and the old line both go along: one is written, the other is what the stored
  // line must still match.
  const auto result = SaveUnderLock(common::WriteMode::Save, record, shown->line, shown->fileName, holder);
  using Outcome = common::SaveResult::Outcome;
  if (result.outcome == Outcome::Written) return Redirect(EntryHref(record.callsign) + "?saved=1");
  if (result.outcome == Outcome::Changed) return ChangedMeanwhile(record.callsign, visitor, common::kChangedNotSaved);
  const auto refusal = RefusalOf(result, holder, "not saved");
  // The typed values and the same hex line go back into the form, so the visitor can press save
  // again once the lock is free.
  return FormAgain(refusal.status, refusal.message, visitor, false, record.callsign, typed, shownHex);
}

Response App::SaveAdd(const Request& request, const Visitor& visitor) {
  if (auto refused = RefusedChange(request, visitor)) return *refused;
  const FormValues typed = TypedValues(request);
  common::WpRecord record;
  auto completer = CompleterOf(config_);
  if (const std::string refusal = TakeFormFields(typed, true, config_.settings, completer, record); !refusal.empty())
    return FormAgain(400, refusal, visitor, true, {}, typed, {});
  // A new entry counts as last on today. An edit does not pass here, so it does not touch the date
  // on this account.
  record.lastOn = common::TodayDate();
  const auto fileName = common::WpFileName(record.callsign, config_.settings);
  std::string holder;
  // The empty shown line says that no stored entry is expected, so a callsign that is stored
  // already comes back as Changed.
  const auto result = SaveUnderLock(common::WriteMode::Save, record, {}, *fileName, holder);
  using Outcome = common::SaveResult::Outcome;
  if (result.outcome == Outcome::Written) return Redirect(EntryHref(record.callsign) + "?saved=1");
  // An entry that is stored already is never overwritten by an add.
  if (result.outcome == Outcome::Changed)
    return ChangedMeanwhile(record.callsign, visitor, Utf8(record.callsign) + " is in the WP database already - not added");
  const auto refusal = RefusalOf(result, holder, "not saved");
  return FormAgain(refusal.status, refusal.message, visitor, true, {}, typed, {});
}

Response App::Delete(const Request& request, const Visitor& visitor, const std::string& callsign) {
  if (auto refused = RefusedChange(request, visitor)) return *refused;
  const auto shown = ShownEntryOf(request, callsign, config_.settings);
  if (!shown) return MessagePage(400, kNotThisEntrysForm, visitor);
  const common::WpRecord& record = shown->record;
  std::string holder;
  // The record gives the callsign and the shown line the state to compare with, so an entry edited
  // since the page was loaded is not deleted.
  const auto result = SaveUnderLock(common::WriteMode::Delete, record, shown->line, shown->fileName, holder);
  using Outcome = common::SaveResult::Outcome;
  if (result.outcome == Outcome::Written) return Redirect("/?deleted=" + UrlEncode(Utf8(record.callsign)));
  if (result.outcome == Outcome::Changed) return ChangedMeanwhile(record.callsign, visitor, common::kChangedNotDeleted);
  const auto refusal = RefusalOf(result, holder, "not deleted");
  // There are no typed fields to keep after a failed delete, so a plain message is enough.
  return MessagePage(refusal.status, refusal.message, visitor);
}

// The lock object belongs to this one call and is gone before the answer is built, so showing a
// page afterwards does not keep it. The holder is filled in while waiting and is read by RefusalOf
// when the wait was in vain.
common::SaveResult App::SaveUnderLock(common::WriteMode mode, const common::WpRecord& record, std::string_view shown,
                                      const std::string& fileName, std::string& holder) {
  platform::DatabaseLock lock(config_.settings.databaseDir, kProgramName);
  return common::SaveRecord(lock, TakeWithin(config_.lockWaitSeconds, holder), mode, record, shown, fileName);
}

Response App::LoginForm(const Visitor& visitor, int status, const std::string& message) {
  if (config_.readOnly) return MessagePage(403, kReadOnlyText, visitor);
  // Each showing gets a new token, those after a refusal too, so the visitor can try again
  // straight from the page returned.
  const std::string token = sessions_.IssueLoginToken(config_.now());
  const std::string form =
      "<form id=\"login\" method=\"post\" action=\"/login\">\n<div class=\"field\"><label for=\"password\">Password</label> "
      "<input type=\"password\" id=\"password\" name=\"password\" autocomplete=\"current-password\"></div>\n"
      "<input type=\"hidden\" name=\"token\" value=\"" + token + "\">\n<button type=\"submit\">Log in</button>\n</form>\n";
  return Html(status, Page("Log in", message, form, TokenFor(visitor)));
}

Response App::Login(const Request& request, const Visitor& visitor) {
  if (config_.readOnly) return MessagePage(403, kReadOnlyText, visitor);
  const auto now = config_.now();
  // The wait is checked before the token, the password file and the hash, so a client that has to
  // wait costs almost nothing. The time is read once, so that the steps of one login agree on it.
  if (const long wait = throttle_.WaitSeconds(request.client, now); wait > 0) {
    Response response = LoginForm(visitor, 429, "Too many wrong passwords - try again in " + std::to_string(wait) +
                                                    (wait == 1 ? " second" : " seconds"));
    response.headers.emplace_back("Retry-After", std::to_string(wait));
    return response;
  }
  // A stale form is refused without calling Failed, so it does not count as a wrong password.
  if (!sessions_.TakeLoginToken(Arg(request.form, "token"), now)) return LoginForm(visitor, 403, kFormExpiredText);
  const std::string password = Arg(request.form, "password");
  // The hash is read for each attempt, so a new password file takes effect without a restart. The
  // name is appended directly, so stationDir has to end with a separator when it is not empty.
  const auto hash = ReadPasswordHash(config_.stationDir + kPasswordFileName);
  // The tests run from left to right: no hash and an overlong password are settled before the
  // costly comparison. The three cases get the same answer and count alike against the client.
  if (!hash || password.size() > kLongestPassword || !PasswordMatches(password, *hash)) {
    throttle_.Failed(request.client, now);
    return LoginForm(visitor, 403, kWrongPasswordText);
  }
  throttle_.Succeeded(request.client);
  // The old session is closed and a new one opened, so a login never goes on under an id that was
  // in use before it.
  if (visitor.loggedIn) sessions_.Close(visitor.sessionId);
  const auto session = sessions_.Open(now);
  Response response = Redirect("/");
  response.headers.emplace_back("Set-Cookie", SessionCookie(session.id, false));
  return response;
}

Response App::Logout(const Request& request, const Visitor& visitor) {
  // Without a session there is nothing to close and no token to compare, but the cookie is still
  // removed, which clears an id that has expired.
  if (visitor.loggedIn) {
    // The token keeps another page from logging the visitor out.
    if (!SameSecret(Arg(request.form, "token"), visitor.token)) return MessagePage(403, kFormExpiredText, visitor);
    sessions_.Close(visitor.sessionId);
  }
  Response response = Redirect("/");
  response.headers.emplace_back("Set-Cookie", SessionCookie("", true));
  return response;
}

Response App::ActivityPage(const Visitor& visitor) {
  const auto section = [](const char* id, const std::string& title, const std::string& fileName) {
    std::string html = std::string("<section id=\"") + id + "\">\n<h2>" + Escape(title) + "</h2>\n";
    // Each log is caught on its own, so one that cannot be read shows its error in its section
    // while the other is still listed.
    try {
      const auto lines = LastLogLines(fileName, 50);
      // A missing log gives no lines either, so a station that has not written one yet reads the
      // same as one with an empty log.
      if (lines.empty()) return html + "<p>No lines.</p>\n</section>\n";
      html += "<ol class=\"log\">\n";
      for (const auto& line : lines) html += "<li>" + Shown(line) + "</li>\n";
      return html + "</ol>\n</section>\n";
    } catch (const platform::RunError& e) {
      return html + "<p>" + Escape(ErrorText(e)) + "</p>\n</section>\n";
    }
  };
  // The two logs lie in different places, MERGE.LOG in the station directory and SERVER.LOG in the
  // database directory. Both names are joined without adding a separator.
  const std::string body = section("merge-log", "MERGE.LOG, newest first", config_.stationDir + "MERGE.LOG") +
                           section("server-log", "SERVER.LOG, newest first", config_.settings.databaseDir + "SERVER.LOG");
  return Html(200, Page("Activity", {}, body, TokenFor(visitor)));
}

Response App::StatsPage(const Visitor& visitor) {
  // No criteria are set, so the count runs over the unfiltered search. It is made afresh for each
  // request, which makes this page slower as the database grows.
  const WpStats stats = CountStats(common::Search(config_.settings, {}));
  std::vector<std::pair<std::string, long>> bars;
  // The chart gets its labels in UTF-8, while BbsHref and Shown in the table below are given the
  // stored code page 437 bytes.
  for (const auto& [bbs, count] : stats.topBbs) bars.emplace_back(Utf8(bbs), count);
  std::string body = "<p id=\"entries\">" + std::to_string(stats.entries) + (stats.entries == 1 ? " entry" : " entries") +
                     "</p>\n<section id=\"top-bbs\">\n<h2>Top home BBSs</h2>\n" +
                     BarChartSvg("Top home BBSs", bars) + "<table>\n<tr><th>Home BBS</th><th>Users</th></tr>\n";
  for (const auto& [bbs, count] : stats.topBbs)
    body += "<tr><td><a href=\"" + BbsHref(bbs) + "\">" + Shown(bbs) + "</a></td><td>" + std::to_string(count) +
            "</td></tr>\n";
  body += "</table>\n</section>\n<section id=\"by-year\">\n<h2>Entries by year last on</h2>\n";
  // The years are turned into text once, and the chart and the table both read this list, so their
  // order and counts agree.
  std::vector<std::pair<std::string, long>> years;
  for (const auto& [year, count] : stats.byYear) years.emplace_back(std::to_string(year), count);
  body += BarChartSvg("Entries by year last on", years) + "<table>\n<tr><th>Year</th><th>Entries</th></tr>\n";
  for (const auto& [year, count] : years) body += "<tr><td>" + year + "</td><td>" + std::to_string(count) + "</td></tr>\n";
  body += "</table>\n<p>Without a last-on date: " + std::to_string(stats.withoutDate) + "</p>\n</section>\n";
  return Html(200, Page("Statistics", {}, body, TokenFor(visitor)));
}

}  // namespace web
