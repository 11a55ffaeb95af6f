// The HTML of the pages and the JSON of the entries: the frame with its
// navigation, the search form, the tables of results and of one entry, the
// edit form. Stored values arrive as code page 437 bytes and leave escaped UTF-8.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "wp/wp_record.h"

namespace web {

inline constexpr size_t kPageSize = 50;

// The texts a user reads in p#message, each in one place.
inline constexpr const char* kReadOnlyText = "This station's pages are read-only";
inline constexpr const char* kSavedText = "Saved";
inline constexpr const char* kWrongPasswordText = "Wrong password";
inline constexpr const char* kLogInFirstText = "Log in to change entries";
inline constexpr const char* kFormExpiredText = "This form has expired - load the page again and retry";

// A whole page: `title` and `message` are UTF-8 and escaped here; `body` is
// HTML. `logoutToken` is the session's form token when logged in, else null.
std::string Page(const std::string& title, const std::string& message, const std::string& body,
                 const std::string* logoutToken);

// The search form, filled with the values asked (UTF-8).
std::string SearchForm(const std::map<std::string, std::string>& values);
// p#total and table#results of one page of entries.
std::string ResultsTable(const std::vector<common::WpRecord>& entries, size_t total);
// The paging links of page `page` (from 1) of `total` entries; `base` is the
// address with its query up to "page=" ("/search?name=X&").
std::string PagingLinks(const std::string& base, size_t page, size_t total);
// table#entry of one entry, the dates written out.
std::string EntryTable(const common::WpRecord& record);

// What an edit or add form holds, as typed (UTF-8).
struct FormValues {
  std::string call, home, name, zip, qth;
};
FormValues ValuesOf(const common::WpRecord& record);
// form#edit-form posting to `action`; `adding` adds the callsign's input.
// `shownHex` is the stored line shown, hex-encoded (empty when adding).
std::string EditFormHtml(const std::string& action, bool adding, const FormValues& values,
                         const common::WpRecord& fixed, const std::string& shownHex, const std::string& token);
// form#delete of an entry.
std::string DeleteFormHtml(const std::string& callsign, const std::string& shownHex, const std::string& token);

// The address of an entry's page, and of a home BBS's users.
std::string EntryHref(const std::string& callsign);
std::string BbsHref(const std::string& homeBbs);

// One entry as a JSON object; empty fields are left out.
std::string EntryJson(const common::WpRecord& record);

// The style sheet of every page.
extern const char* const kStyleSheet;

}  // namespace web
