// The HTML of the pages and the JSON of one entry.
#include "web/pages.h"

#include "platform/cp437.h"
#include "web/html.h"

namespace web {
namespace {

// Builds web pages by joining strings, from small helpers for inputs, hidden fields and table rows
// up to the forms, the tables and the frame around them. Page puts its body in as it stands, so
// values have to be escaped when a fragment is made, not afterwards. Stored fields are converted
// from code page 437 on the way out, while form values are UTF-8 already and are only escaped. No
// function here keeps state; the result depends on the arguments alone.
std::string Utf8(std::string_view cp437) { return platform::cp437::ToUtf8(cp437); }

// Only the value is escaped; the name goes in as it is, so it must be a plain literal, as it is
// for the callers here.
std::string Hidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + Escape(value) + "\">";
}

// The name serves as the input's id too, so that the label finds it; two forms sharing a field
// name on one page would repeat that id.
std::string TextInput(const char* name, const char* label, const std::string& value) {
  return std::string("<div class=\"field\"><label for=\"") + name + "\">" + label + "</label> <input type=\"text\" id=\"" +
         name + "\" name=\"" + name + "\" value=\"" + Escape(value) + "\"></div>\n";
}

// Takes the cell as finished HTML, which lets a link through; a caller with plain text must escape
// it first.
std::string Row(const char* label, const std::string& cellHtml) {
  return std::string("<tr><th>") + label + "</th><td>" + cellHtml + "</td></tr>\n";
}

}  // namespace

std::string Page(const std::string& title, const std::string& message, const std::string& body,
                 const std::string* logoutToken) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      Escape(title) +
      " - Korndale WP</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n<header><nav>"
      "<a href=\"/\">Search</a> <a href=\"/add\">Add</a> <a href=\"/activity\">Activity</a> "
      "<a href=\"/stats\">Statistics</a> ";
  // The pointer itself says whether someone is logged in: null gives the login link, anything else
  // a logout form that posts the token.
  if (logoutToken)
    html += "<form id=\"logout\" method=\"post\" action=\"/logout\">" + Hidden("token", *logoutToken) +
            "<button type=\"submit\">Log out</button></form>";
  else
    html += "<a href=\"/login\">Log in</a>";
  html += "</nav></header>\n<main>\n<h1>" + Escape(title) + "</h1>\n";
  if (!message.empty()) html += "<p id=\"message\">" + Escape(message) + "</p>\n";
  return html + body + "</main>\n</body>\n</html>\n";
}

std::string SearchForm(const std::map<std::string, std::string>& values) {
  // A field that was not asked for shows as an empty input; find is used because the map is const
  // and operator[] would insert.
  const auto value = [&](const char* name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
  return "<form id=\"search\" method=\"get\" action=\"/search\">\n" + TextInput("call", "Callsign", value("call")) +
         TextInput("name", "Name", value("name")) + TextInput("qth", "Location", value("qth")) +
         TextInput("zip", "Zip", value("zip")) + TextInput("home", "Home BBS", value("home")) +
         TextInput("since", "Last on since (YYMMDD)", value("since")) +
         TextInput("before", "Last on before (YYMMDD)", value("before")) +
         "<button type=\"submit\">Search</button>\n</form>\n";
}

std::string EntryHref(const std::string& callsign) { return "/entry/" + UrlEncode(Utf8(callsign)); }

std::string BbsHref(const std::string& homeBbs) {
  // Without a dot, find gives npos and substr keeps the whole field; "AB1C.XY.USA" becomes
  // "/bbs/AB1C".
  return "/bbs/" + UrlEncode(Utf8(homeBbs.substr(0, homeBbs.find('.'))));
}

std::string ResultsTable(const std::vector<common::WpRecord>& entries, size_t total) {
  std::string html = "<p id=\"total\">" + std::to_string(total) + " entries</p>\n";
  // The list holds one page of entries while the total counts them all, so a page past the end
  // shows a total above 0 and no table.
  if (entries.empty()) return html;
  html +=
      "<table id=\"results\">\n<tr><th>Callsign</th><th>Home BBS</th><th>Last on</th><th>Expires</th><th>Name</th>"
      "<th>Zip</th><th>Location</th></tr>\n";
  for (const auto& r : entries) {
    html += "<tr><td><a href=\"" + EntryHref(r.callsign) + "\">" + Shown(r.callsign) + "</a></td><td>";
    // An entry without a home BBS gets an empty cell, as a link would lead to "/bbs/" with no
    // callsign.
    if (!r.homeBbs.empty()) html += "<a href=\"" + BbsHref(r.homeBbs) + "\">" + Shown(r.homeBbs) + "</a>";
    html += "</td><td>" + Shown(r.lastOn) + "</td><td>" + Shown(r.expiresOn) + "</td><td>" + Shown(r.name) +
            "</td><td>" + Shown(r.zipCode) + "</td><td>" + Shown(r.location) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string PagingLinks(const std::string& base, size_t page, size_t total) {
  // Rounds up: 120 entries give (120 + 49) / 50 = 3 pages, 100 give 2 and none give 0.
  const size_t pages = (total + kPageSize - 1) / kPageSize;
  // A page number above 1 still gets its links when there is at most one page, so that the user
  // can get back.
  if (pages <= 1 && page <= 1) return {};
  std::string html = "<p class=\"paging\">";
  // A page beyond the end leads back to the last real one: page 9 of 3 links to min(8, 3) = 3.
  // With no entries the count is taken as 1, so the link never names page 0.
  if (page > 1)
    html += "<a rel=\"prev\" href=\"" + Escape(base + "page=" + std::to_string(std::min(page - 1, std::max<size_t>(pages, 1)))) +
            "\">Previous</a> ";
  html += "Page " + std::to_string(page) + " of " + std::to_string(std::max<size_t>(pages, 1));
  if (page < pages) html += " <a rel=\"next\" href=\"" + Escape(base + "page=" + std::to_string(page + 1)) + "\">Next</a>";
  return html + "</p>\n";
}

std::string EntryTable(const common::WpRecord& r) {
  std::string home;
  if (!r.homeBbs.empty()) home = "<a href=\"" + BbsHref(r.homeBbs) + "\">" + Shown(r.homeBbs) + "</a>";
  return "<table id=\"entry\">\n" + Row("Callsign", Shown(r.callsign)) + Row("Home BBS", home) +
         Row("Last on", Escape(DateWrittenOut(Utf8(r.lastOn)))) +
         Row("Expires on", Escape(DateWrittenOut(Utf8(r.expiresOn)))) + Row("Name", Shown(r.name)) +
         Row("Zipcode", Shown(r.zipCode)) + Row("Location", Shown(r.location)) + "</table>\n";
}

// The order must follow the members of FormValues: all five are strings, so a swapped pair would
// still compile.
FormValues ValuesOf(const common::WpRecord& r) {
  return {Utf8(r.callsign), Utf8(r.homeBbs), Utf8(r.name), Utf8(r.zipCode), Utf8(r.location)};
}

std::string EditFormHtml(const std::string& action, bool adding, const FormValues& values,
                         const common::WpRecord& fixed, const std::string& shownHex, const std::string& token) {
  std::string html = "<form id=\"edit-form\" method=\"post\" action=\"" + Escape(action) + "\">\n";
  // Only a new entry has an input for its callsign. When editing, the callsign and dates are plain
  // text taken from the stored record, not from the typed values, and are not posted as fields.
  if (adding) {
    html += TextInput("call", "Callsign", values.call);
  } else {
    html += "<p>Callsign " + Shown(fixed.callsign) + ", last on " + Escape(DateWrittenOut(Utf8(fixed.lastOn))) +
            ", expires on " + Escape(DateWrittenOut(Utf8(fixed.expiresOn))) + "</p>\n";
  }
  // The typed values come back in the inputs, so a form shown again keeps what the user entered.
  // As hex, the stored line passes through the form without depending on its character set.
  html += TextInput("home", "Home BBS", values.home) + TextInput("name", "Name", values.name) +
          TextInput("zip", "Zipcode", values.zip) + TextInput("qth", "Location", values.qth) +
          Hidden("shown", shownHex) + Hidden("token", token) + "\n<button type=\"submit\">Save</button>\n</form>\n";
  return html;
}

std::string DeleteFormHtml(const std::string& callsign, const std::string& shownHex, const std::string& token) {
  return "<form id=\"delete\" method=\"post\" action=\"" + EntryHref(callsign) + "/delete\">" +
         Hidden("shown", shownHex) + Hidden("token", token) + "<button type=\"submit\">Delete</button></form>\n";
}

std::string EntryJson(const common::WpRecord& r) {
  std::string json = "{";
  // The object starts as "{", so a length above 1 means that a member is already there and a comma
  // is due. This holds when leading fields are empty; a record with none filled gives "{}".
  const auto add = [&](const char* key, const std::string& value) {
    if (value.empty()) return;
    if (json.size() > 1) json += ", ";
    json += std::string("\"") + key + "\": " + JsonString(Utf8(value));
  };
  add("call", r.callsign);
  add("home", r.homeBbs);
  add("last_on", r.lastOn);
  add("expires", r.expiresOn);
  add("name", r.name);
  add("zip", r.zipCode);
  add("qth", r.location);
  return json + "}";
}

// The extern declaration in pages.h gives this constant external linkage, which a const at
// namespace scope lacks by default. The selectors depend on the ids and classes written above,
// such as message, field and paging.
const char* const kStyleSheet = R"(body { font-family: sans-serif; margin: 0 auto; max-width: 72em; padding: 0 1em 2em; color: #111; background: #fff; line-height: 1.4; }
header nav { padding: 0.6em 0; border-bottom: 1px solid #999; }
nav a { margin-right: 1em; }
nav form, form#delete { display: inline; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.15em; }
#message { padding: 0.5em 0.8em; border: 1px solid #c90; background: #ffd; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #eee; }
.field { margin: 0.2em 0; }
.field label { display: inline-block; min-width: 13em; }
button { margin: 0.4em 0; }
.paging a { margin: 0 0.5em; }
section { margin: 1em 0; }
ol.log { font-family: monospace; white-space: pre-wrap; }
svg { max-width: 100%; height: auto; }
)";

}  // namespace web
