// The pages as functions of a request: search and paging, escaping, JSON,
// the read-only start, login and tokens, the saves with their refusals and the
// changed-meanwhile rule, the completion of a bare home BBS, path tricks.
#include <gtest/gtest.h>

#include "support/lock_holder.h"
#include "support/today.h"
#include "web_fixture.h"

namespace webtest {
namespace {

using web::App;
using web::Response;

// The marks in a line are Q~ home BBS, O~ last-on date, E~ expiry date, N~ name, Z~ zip code and
// L~ location. Dates are yymmdd. Several tests compare the file with this constant to prove that
// nothing was written.
const std::string kAlice = Line("Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612 E~260612 N~Alice Z~89501 L~Reno");
const std::string kBob = Line("Q2BOB Q~Q2BBS O~240101 N~Bob Z~33010 L~Hialeah Gardens");
// Shares the home BBS and the zip prefix 895 with Alice, so the tests for these two must find both
// entries, across two WP files.
const std::string kCarl = Line("Q3CAL Q~Q1BBS.#NEV.NV.USA.NOAM O~991231 N~Carl Z~89502 L~Sparks");
// Has no O~ field, for the rules about entries without a date.
const std::string kNoDate = Line("Q4NOD Q~Q2BBS N~Dora");

class Pages : public Station {
 protected:
  void SetUp() override {
    // The last character of a callsign names its file: Q1ABC is in 0C.WP and Q2BOB in 0B.WP. An
    // entry stored in another file would not be where a lookup by callsign goes.
    Store({{"0C.WP", kAlice}, {"0B.WP", kBob}, {"0L.WP", kCarl}, {"0D.WP", kNoDate}});
    dir.Write("HIERLOOK.TXT", "Q7BBS .#LDN.GBR.EU\r\nQ8BBS .#PDX.OR.USA.NOAM\r\n");
  }
};

// The callsigns of a results table, in order.
std::vector<std::string> Calls(const std::string& html) {
  std::vector<std::string> calls;
  // The key includes the start of the row and its first cell, so links to entries elsewhere on a
  // page are not taken for results.
  const std::string key = "<tr><td><a href=\"/entry/";
  for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const size_t start = at + key.size();
    calls.push_back(html.substr(start, html.find('"', start) - start));
  }
  return calls;
}

TEST_F(Pages, SearchMeetsEveryCriterionGiven) {
  App app(Config(true));
  // The day given belongs to "since" but not to "before": Bob's 240101 matches since=240101 and
  // not before=240101. Carl's 991231 is read as 1999, not 2099, so only "before" finds him.
  // Several criteria must hold together: zip 895 alone gives Alice and Carl, the name then leaves
  // Carl.
  const struct {
    const char* name;
    std::map<std::string, std::string> query;
    std::vector<std::string> calls;
  } cases[] = {
      {"nothing asked", {}, {"Q1ABC", "Q2BOB", "Q3CAL", "Q4NOD"}},
      {"callsign prefix, case-blind", {{"call", "q2"}}, {"Q2BOB"}},
      {"word of the name", {{"name", "ali"}}, {"Q1ABC"}},
      {"word of the location", {{"qth", "gard"}}, {"Q2BOB"}},
      {"zip prefix", {{"zip", "895"}}, {"Q1ABC", "Q3CAL"}},
      {"home BBS callsign", {{"home", "q1bbs"}}, {"Q1ABC", "Q3CAL"}},
      {"since, no date never matches", {{"since", "240101"}}, {"Q1ABC", "Q2BOB"}},
      {"before", {{"before", "240101"}}, {"Q3CAL"}},
      {"all together", {{"zip", "895"}, {"name", "carl"}}, {"Q3CAL"}},
      {"none matches", {{"name", "zed"}}, {}},
  };
  for (const auto& c : cases) {
    const Response answer = app.Handle(Get("/search", c.query));
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(Calls(answer.body), c.calls) << c.name;
    // The total is checked apart from the rows. Its wording does not change with the number, so
    // one match reads "1 entries".
    EXPECT_NE(answer.body.find("<p id=\"total\">" + std::to_string(c.calls.size()) + " entries</p>"), std::string::npos) << c.name;
  }
}

TEST_F(Pages, BadSearchParametersAreRefused) {
  App app(Config(true));
  // 260230 would be 30 February, 2601 is too short for a yymmdd date, pages count from 1, and the
  // euro sign is not in code page 437, so no stored name could contain it.
  for (const auto& query : std::vector<std::map<std::string, std::string>>{
           {{"since", "260230"}}, {{"before", "2601"}}, {{"page", "0"}}, {{"page", "x"}}, {{"name", "\xE2\x82\xAC"}}}) {
    const Response answer = app.Handle(Get("/search", query));
    EXPECT_EQ(answer.status, 400) << query.begin()->first;
    EXPECT_FALSE(Message(answer.body).empty()) << query.begin()->first;
    // The JSON form has to refuse the same values, not ignore them and answer with a wider search.
    EXPECT_EQ(app.Handle(Get("/api/search", query)).status, 400) << query.begin()->first;
  }
}

TEST_F(Pages, ResultsComeInPagesOfFifty) {
  std::string text;
  // Makes Q100Z to Q219Z, which end in Z and so belong in the one file 0Z.WP. With 50 to a page,
  // page 3 starts after 100 entries, at Q200Z, and holds the remaining 20.
  for (int i = 0; i < 120; ++i) text += Line("Q" + std::to_string(100 + i) + "Z N~Many");
  Store({{"0Z.WP", text}});
  App app(Config(true));
  const Response first = app.Handle(Get("/search", {{"name", "many"}}));
  EXPECT_EQ(Calls(first.body).size(), 50u);
  EXPECT_EQ(Calls(first.body).front(), "Q100Z");
  EXPECT_NE(first.body.find("<p id=\"total\">120 entries</p>"), std::string::npos);
  // The link carries the search along, or page 2 would list other entries. Inside the attribute
  // the ampersand has to be written as &amp;.
  EXPECT_NE(first.body.find("<a rel=\"next\" href=\"/search?name=many&amp;page=2\""), std::string::npos);
  EXPECT_EQ(first.body.find("rel=\"prev\""), std::string::npos);
  const Response last = app.Handle(Get("/search", {{"name", "many"}, {"page", "3"}}));
  EXPECT_EQ(Calls(last.body).size(), 20u);
  EXPECT_EQ(Calls(last.body).front(), "Q200Z");
  EXPECT_NE(last.body.find("<a rel=\"prev\" href=\"/search?name=many&amp;page=2\""), std::string::npos);
  EXPECT_EQ(last.body.find("rel=\"next\""), std::string::npos);

  // The API gives every entry unless a page is asked.
  const std::string all = app.Handle(Get("/api/search", {{"name", "many"}})).body;
  const std::string paged = app.Handle(Get("/api/search", {{"name", "many"}, {"page", "3"}})).body;
  // Counts the "call" keys, of which an entry has exactly one, so no JSON parser is needed.
  const auto count = [](const std::string& json) {
    size_t n = 0;
    for (size_t at = json.find("\"call\""); at != std::string::npos; at = json.find("\"call\"", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(all), 120u);
  EXPECT_EQ(count(paged), 20u);
  // The total is that of the whole search, 120, even when the page asked for holds only 20.
  EXPECT_NE(paged.find("\"total\": 120}"), std::string::npos);
}

TEST_F(Pages, ValuesFromStrangersShowAsText) {
  // The literal is split after \x81 because b and e are hex digits too: unsplit, the compiler
  // would read them as part of the escape.
  Store({{"0X.WP", Line("Q9EVX N~<script>alert(\"x\")</script> L~A&B \x81" "ber 'q'")}});
  App app(Config(true));
  for (const Response& answer : {app.Handle(Get("/search", {{"call", "Q9"}})), app.Handle(Get("/entry/Q9EVX"))}) {
    EXPECT_EQ(answer.body.find("<script"), std::string::npos);
    EXPECT_NE(answer.body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(answer.body.find("A&amp;B \xC3\xBC" "ber 'q'"), std::string::npos);  // byte 81h is ü
  }
  EXPECT_EQ(app.Handle(Get("/api/entry/Q9EVX")).body,
            "{\"call\": \"Q9EVX\", \"name\": \"\\u003cscript\\u003ealert(\\\"x\\\")\\u003c/script\\u003e\", "
            "\"qth\": \"A\\u0026B \xC3\xBC" "ber 'q'\"}\n");
}

// What a stranger types comes back in the search form as sound UTF-8: a broken
// sequence or a control character shows as U+FFFD, never as raw bytes.
TEST_F(Pages, TypedTextComesBackAsSoundUtf8) {
  App app(Config(true));
  // FF and FE can begin no sequence, so each gives its own U+FFFD. C2 9B is well-formed, but the
  // character it makes is a control, so the two bytes give one. After the escape character, "[2J"
  // is plain printable text and stays.
  const struct {
    const char* name;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"a broken sequence", "ab\xFF\xFE", "ab\uFFFD\uFFFD"},
      {"a cut sequence", "M\xC3", "M\uFFFD"},
      {"control characters", "a\x01\x1B[2Jb\x7F", "a\uFFFD\uFFFD[2Jb\uFFFD"},
      {"a C1 control", "x\xC2\x9B", "x\uFFFD"},
      {"glyphs stay", "M\xC3\xBCller \xE2\x95\x94", "M\xC3\xBCller \xE2\x95\x94"},
  };
  for (const auto& c : cases) {
    const Response answer = app.Handle(Get("/search", {{"name", c.typed}}));
    EXPECT_NE(answer.body.find("name=\"name\" value=\"" + c.shown + "\""), std::string::npos) << c.name;
    // The JSON writer follows the same repair rule as the HTML form, so one table serves both.
    EXPECT_EQ(web::JsonString(c.typed), "\"" + c.shown + "\"") << c.name;
  }
}

TEST_F(Pages, JsonGivesTheEntriesFieldsLeftOutWhenEmpty) {
  App app(Config(true));
  const Response search = app.Handle(Get("/api/search", {{"home", "Q2BBS"}}));
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(search.contentType, "application/json");
  // Dora has no last-on date, zip code or location, and these keys are missing from her object
  // instead of holding empty strings. A client has to expect that.
  EXPECT_EQ(search.body,
            "{\"entries\": [{\"call\": \"Q2BOB\", \"home\": \"Q2BBS\", \"last_on\": \"240101\", \"name\": \"Bob\", "
            "\"zip\": \"33010\", \"qth\": \"Hialeah Gardens\"}, {\"call\": \"Q4NOD\", \"home\": \"Q2BBS\", \"name\": "
            "\"Dora\"}], \"total\": 2}\n");
  EXPECT_EQ(app.Handle(Get("/api/entry/Q1ABC")).body,
            "{\"call\": \"Q1ABC\", \"home\": \"Q1BBS.#NEV.NV.USA.NOAM\", \"last_on\": \"250612\", \"expires\": "
            "\"260612\", \"name\": \"Alice\", \"zip\": \"89501\", \"qth\": \"Reno\"}\n");
  const Response missing = app.Handle(Get("/api/entry/Q5NON"));
  EXPECT_EQ(missing.status, 404);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check:
  // the error comes as a JSON object, not as an HTML page.
  EXPECT_EQ(missing.body.rfind("{\"error\": \"", 0), 0u) << missing.body;
}

TEST_F(Pages, EntryPageWritesTheDatesOut) {
  App app(Config(true));
  // The callsign in the address is given in lower case and must still find the entry.
  const Response answer = app.Handle(Get("/entry/q1abc"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("<tr><th>Last on</th><td>250612 (12 June 2025)</td></tr>"), std::string::npos);
  EXPECT_NE(answer.body.find("<tr><th>Expires on</th><td>260612 (12 June 2026)</td></tr>"), std::string::npos);
  // The link takes only the part before the first dot, which is what the BBS page is addressed by,
  // while the visible text keeps the full hierarchical address.
  EXPECT_NE(answer.body.find("<a href=\"/bbs/Q1BBS\">Q1BBS.#NEV.NV.USA.NOAM</a>"), std::string::npos);
  // The two-digit year 99 belongs to the last century, where 25 and 26 above belong to this one.
  EXPECT_NE(app.Handle(Get("/entry/Q3CAL")).body.find("991231 (31 December 1999)"), std::string::npos);
  EXPECT_EQ(app.Handle(Get("/entry/Q5NON")).status, 404);
  EXPECT_EQ(app.Handle(Get("/entry/Q5NO$")).status, 404);  // no WP file: not made either
  EXPECT_FALSE(dir.Has("WP/0N.WP"));
  const Response users = app.Handle(Get("/bbs/Q1BBS"));
  EXPECT_EQ(Calls(users.body), (std::vector<std::string>{"Q1ABC", "Q3CAL"}));
}

TEST_F(Pages, TheCallbookSectionShowsOnlyWithACallbook) {
  dir.Write("CALLBOOK.TXT", "Q1ABC      | Alice      | Reno          | NV    | 89501    |\n");
  std::string problem;
  // Open reports failure by an empty pointer and a text in problem, hence the assertion before
  // book is used.
  const auto book = callbook::FileCallbook::Open((dir.path() / "CALLBOOK.TXT").string(), 0x99, problem);
  ASSERT_TRUE(book) << problem;
  auto config = Config(true);
  // The config only gets a plain pointer; book keeps the ownership. It is declared before withBook
  // and so is destroyed after it. Keep that order.
  config.callbook = book.get();
  App withBook(config);
  const Response answer = withBook.Handle(Get("/entry/Q1ABC"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("<section id=\"callbook\">"), std::string::npos);
  // The same entry with the default config shows no section at all, not an empty one.
  EXPECT_EQ(App(Config(true)).Handle(Get("/entry/Q1ABC")).body.find("id=\"callbook\""), std::string::npos);
}

TEST_F(Pages, ReadOnlyRefusesEveryChange) {
  dir.Write("WEB.PWD", web::HashPassword("secret") + "\n");
  App app(Config(true));  // --read-only, a password notwithstanding
  const Response entry = app.Handle(Get("/entry/Q1ABC"));
  EXPECT_EQ(entry.body.find("id=\"edit\""), std::string::npos);
  EXPECT_EQ(entry.body.find("id=\"delete\""), std::string::npos);
  // The requests carry neither session nor token, and the login has the right password. One
  // message for the whole list shows that the read-only rule comes before the login redirect, the
  // token check and the password check.
  for (const web::Request& request :
       {Get("/entry/Q1ABC/edit"), Post("/entry/Q1ABC/edit", {{"name", "X"}}), Post("/entry/Q1ABC/delete", {}),
        Get("/add"), Post("/add", {{"call", "Q5NEW"}}), Post("/login", {{"password", "secret"}})}) {
    const Response answer = app.Handle(request);
    EXPECT_EQ(answer.status, 403) << request.method << " " << request.path;
    EXPECT_EQ(Message(answer.body), "This station's pages are read-only") << request.path;
    EXPECT_EQ(answer.body.find("id=\"edit-form\""), std::string::npos) << request.path;
  }
  EXPECT_EQ(WpFile("0C.WP"), kAlice);
  // 0W.WP is where Q5NEW would have been stored, so its absence shows that the refused add did not
  // even create the file.
  EXPECT_FALSE(dir.Has("WP/0W.WP"));
}

TEST_F(Pages, ChangesNeedALoginAndTheFormsToken) {
  App app(Config(false));
  // Without a session a GET for a form is redirected to the login page, while a POST is refused
  // outright with 403: there is no form to go back to.
  EXPECT_EQ(app.Handle(Get("/entry/Q1ABC/edit")).status, 303);
  EXPECT_EQ(Header(app.Handle(Get("/add")), "Location"), "/login");
  EXPECT_EQ(app.Handle(Post("/entry/Q1ABC/delete", {})).status, 403);

  const std::string session = LogIn(app);
  const std::string form = app.Handle(Get("/entry/Q1ABC/edit", {}, session)).body;
  // The form carries the entry as it was shown. A save or delete sends it back, and it is compared
  // with what is stored by then.
  const std::string shown = Hidden(form, "shown");
  const std::string token = Hidden(form, "token");
  // Asserted, as the shortened token below is only a near miss if the real one has its full 64
  // characters.
  ASSERT_EQ(token.size(), 64u);
  const std::map<std::string, std::string> fields = {{"home", "Q1BBS"}, {"name", "Al"}, {"zip", "1"}, {"qth", "R"},
                                                     {"shown", shown}};
  auto withToken = [&](const std::string& t) {
    auto f = fields;
    // An empty string means that the field is left out of the request, not that it is sent empty.
    if (!t.empty()) f["token"] = t;
    return f;
  };
  // No token, one of the right length with wrong contents, and the right one short of its last
  // character: a comparison of only the length or only the beginning would let one of these pass.
  for (const std::string& bad : {std::string(), std::string(64, '0'), token.substr(0, 63)}) {
    const Response refused = app.Handle(Post("/entry/Q1ABC/edit", withToken(bad), session));
    EXPECT_EQ(refused.status, 403) << "token [" << bad << "]";
  }
  EXPECT_EQ(app.Handle(Post("/entry/Q1ABC/edit", withToken(token), "f00d")).status, 403);  // unknown session
  EXPECT_EQ(WpFile("0C.WP"), kAlice);
  // The same fields pass with the right token and session, which proves that nothing else in them
  // caused the refusals above.
  EXPECT_EQ(app.Handle(Post("/entry/Q1ABC/edit", withToken(token), session)).status, 303);

  // Logging out needs the token too, and ends the session.
  EXPECT_EQ(app.Handle(Post("/logout", {{"token", "x"}}, session)).status, 403);
  // The token taken from the edit form also serves here after a save has used it: it belongs to
  // the session, not to one form. The login form's token differs, being good for one attempt.
  const Response out = app.Handle(Post("/logout", {{"token", token}}, session));
  EXPECT_EQ(out.status, 303);
  // Max-Age=0 makes the browser drop its cookie. The next request sends the old session again, to
  // show that the server has forgotten it as well.
  EXPECT_NE(Header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(app.Handle(Get("/entry/Q1ABC/edit", {}, session)).status, 303);
  EXPECT_EQ(app.Handle(Get("/logout")).status, 405);
}

TEST_F(Pages, LoginTakesItsTokenOnceAndSlowsDownWrongPasswords) {
  dir.Write("WEB.PWD", web::HashPassword("secret") + "\n");
  App app(Config(false));
  // Fetches the login page for each attempt because a login token is used up by it; with an old
  // token the answer would be about the token, not the password.
  const auto attempt = [&](const std::string& password) {
    const std::string token = Hidden(app.Handle(Get("/login")).body, "token");
    return app.Handle(Post("/login", {{"password", password}, {"token", token}}));
  };
  // Kept in a variable of its own so that the same token can be sent a second time below.
  const std::string token = Hidden(app.Handle(Get("/login")).body, "token");
  const Response good = app.Handle(Post("/login", {{"password", "secret"}, {"token", token}}));
  EXPECT_EQ(good.status, 303);
  EXPECT_EQ(Header(good, "Location"), "/");
  const std::string cookie = Header(good, "Set-Cookie");
  EXPECT_EQ(cookie.find("korndale_session="), 0u);
  for (const char* part : {"; HttpOnly", "; SameSite=Strict", "; Path=/"})
    EXPECT_NE(cookie.find(part), std::string::npos) << part;
  EXPECT_EQ(app.Handle(Post("/login", {{"password", "secret"}, {"token", token}})).status, 403);  // used up
  EXPECT_EQ(app.Handle(Post("/login", {{"password", "secret"}})).status, 403);

  // Four wrong passwords in a row get the plain refusal; it is the attempt after them that has to
  // wait.
  for (int i = 0; i < 4; ++i) {
    const Response wrong = attempt("guess");
    EXPECT_EQ(wrong.status, 403) << i;
    EXPECT_EQ(Message(wrong.body), "Wrong password") << i;
  }
  // Even the right password gets 429 during the wait, so the answer tells a guesser nothing about
  // it.
  const Response slowed = attempt("secret");
  EXPECT_EQ(slowed.status, 429);
  EXPECT_EQ(Header(slowed, "Retry-After"), "1");
  // The test moves the fixture's clock itself, so the waits cost no real time.
  clock += std::chrono::seconds(1);
  EXPECT_EQ(attempt("guess").status, 403);
  // The fifth wrong password doubled the wait from 1 second to 2. This refused attempt does not
  // lengthen it further, since the right password passes 2 seconds later.
  EXPECT_EQ(Header(attempt("secret"), "Retry-After"), "2");
  clock += std::chrono::seconds(2);
  EXPECT_EQ(attempt("secret").status, 303);
  EXPECT_EQ(attempt("guess").status, 403);  // a success starts the count again
}

TEST_F(Pages, SessionsExpireWhenIdle) {
  App app(Config(false));
  const std::string session = LogIn(app);
  // Twice 7 hours is 14 since the login, more than the 9 idle hours that end the session below. So
  // the limit counts from the last use, not from the login.
  clock += std::chrono::hours(7);
  EXPECT_EQ(app.Handle(Get("/add", {}, session)).status, 200);
  clock += std::chrono::hours(7);
  EXPECT_EQ(app.Handle(Get("/add", {}, session)).status, 200);  // each use starts the idle time again
  clock += std::chrono::hours(9);
  EXPECT_EQ(app.Handle(Get("/add", {}, session)).status, 303);
}

class Edits : public Pages {
 protected:
  void SetUp() override {
    // The base must store the WP files first; a fixture that overrides SetUp does not get this
    // call by itself.
    Pages::SetUp();
    session = LogIn(app);
  }
  // The edit form's fields for a callsign, as the browser would send them back.
  std::map<std::string, std::string> EditFields(const std::string& call) {
    const std::string form = app.Handle(Get("/entry/" + call + "/edit", {}, session)).body;
    std::map<std::string, std::string> fields = {{"shown", Hidden(form, "shown")}, {"token", Hidden(form, "token")}};
    // Visible inputs are read with the same helper as the hidden ones, so each form field needs
    // its value attribute right after its name.
    for (const char* name : {"home", "name", "zip", "qth"}) fields[name] = Hidden(form, name);  // name="X" value="..."

    return fields;
  }
  // Takes the token from the add form of the current session, so that a refused add is refused for
  // what was typed and not for its token.
  std::map<std::string, std::string> AddFields(const std::map<std::string, std::string>& typed) {
    auto fields = typed;
    fields["token"] = Hidden(app.Handle(Get("/add", {}, session)).body, "token");
    return fields;
  }
  // Members are built before SetUp runs, so this App exists before the WP files and HIERLOOK.TXT
  // do. The tests rely on it reading them when a request comes, not when it is constructed.
  App app{Config(false)};
  std::string session;
};

TEST_F(Edits, ASaveWritesTheLineAndSaysSo) {
  auto fields = EditFields("Q1ABC");
  EXPECT_EQ(fields["name"], "Alice");
  EXPECT_EQ(fields["qth"], "Reno");
  // Blanks around a value are dropped before it is stored, so this is saved as Alicia.
  fields["name"] = "  Alicia ";
  // Both inner blanks are kept: the location comes last on the line, where a blank cannot be taken
  // for the start of another field. In the name a blank is refused.
  fields["qth"] = "Reno  Nevada";
  fields["zip"] = "\xC3\xBC";  // ü, byte 81h in the file
  const Response saved = app.Handle(Post("/entry/Q1ABC/edit", fields, session));
  EXPECT_EQ(saved.status, 303);
  // Answering with a redirect means that reloading the page repeats a GET and not the save.
  EXPECT_EQ(Header(saved, "Location"), "/entry/Q1ABC?saved=1");
  // The form has no date fields, so the save has to carry O~ and E~ over from the stored line.
  EXPECT_EQ(WpFile("0C.WP"), Line("Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~250612 E~260612 N~Alicia Z~\x81 L~Reno  Nevada"));
  EXPECT_EQ(Message(app.Handle(Get("/entry/Q1ABC", {{"saved", "1"}}, session)).body), "Saved");
}

TEST_F(Edits, EachRefusedFieldKeepsTheFormAndWritesNothing) {
  // The messages contain &quot; because they are compared as they stand in the HTML. They are
  // prefixes: for the location of 300 characters only the opening words are given.
  const struct {
    const char* field;
    std::string typed;
    std::string message;
  } cases[] = {
      {"name", "\xE2\x82\xAC", "Name: &quot;\xE2\x82\xAC&quot; (U+20AC) is not in the WP files' character set (code page 437)"},
      {"qth", "a~b", "Location: &quot;~&quot; cannot be stored"},
      {"zip", "12\t34", "Zipcode: the control character U+0009 cannot be stored"},
      {"name", "Ann Lee", "Name: a blank inside the field cannot be stored (&quot;Ann Lee&quot;)"},
      {"home", "Q1BBS .#NEV", "Home BBS: a blank inside the field cannot be stored (&quot;Q1BBS .#NEV&quot;)"},
      {"qth", std::string(300, 'x'), "The entry would be"},
      {"name", "\xFF", "Name: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A new form for each case keeps one case's bad value out of the next.
    auto fields = EditFields("Q1ABC");
    fields[c.field] = c.typed;
    const Response refused = app.Handle(Post("/entry/Q1ABC/edit", fields, session));
    EXPECT_EQ(refused.status, 400) << c.field << " " << c.typed;
    EXPECT_EQ(Message(refused.body).substr(0, c.message.size()), c.message) << c.typed;
    EXPECT_NE(refused.body.find("id=\"edit-form\""), std::string::npos) << c.typed;
    // The refused form returns the original "shown" value. A corrected second try is thus still
    // compared with the entry as the user first saw it, and a change by another program is not
    // missed.
    EXPECT_EQ(Hidden(refused.body, "shown"), fields["shown"]) << c.typed;
    EXPECT_EQ(WpFile("0C.WP"), kAlice) << c.typed;
  }
}

TEST_F(Edits, AnEntryChangedMeanwhileIsShownAsStoredNowAndNotWritten) {
  const auto fields = EditFields("Q1ABC");
  auto edited = fields;
  edited["name"] = "Mine";
  // Differs from Alice's line in date and name, as if another program had rewritten it while the
  // form was open.
  const std::string merged = Line("Q1ABC Q~Q1BBS.#NEV.NV.USA.NOAM O~260101 E~260612 N~Merged Z~89501 L~Reno");
  Store({{"0C.WP", merged}});
  const Response saved = app.Handle(Post("/entry/Q1ABC/edit", edited, session));
  EXPECT_EQ(saved.status, 409);
  EXPECT_EQ(Message(saved.body), "This entry was changed by another program meanwhile - not saved");
  // The answer shows the entry as stored now, so the user can see what the save would have
  // overwritten.
  EXPECT_NE(saved.body.find("<tr><th>Name</th><td>Merged</td></tr>"), std::string::npos);
  EXPECT_EQ(WpFile("0C.WP"), merged);

  // Delete follows the same rule: the old "shown" value no longer matches, so the changed entry
  // stays.
  const Response deleted = app.Handle(Post("/entry/Q1ABC/delete", fields, session));
  EXPECT_EQ(deleted.status, 409);
  EXPECT_EQ(Message(deleted.body), "This entry was changed by another program meanwhile - not deleted");
  EXPECT_EQ(WpFile("0C.WP"), merged);

  Store({{"0C.WP", ""}});  // deleted meanwhile
  // An entry that has gone counts as changed too; the save must not bring it back.
  EXPECT_EQ(app.Handle(Post("/entry/Q1ABC/edit", edited, session)).status, 409);
  EXPECT_EQ(WpFile("0C.WP"), "");
}

TEST_F(Edits, DeleteRemovesTheLine) {
  // Q2ABC also ends in C and shares the file, so the delete has to take out one line and leave its
  // neighbour as it was.
  Store({{"0C.WP", kAlice + Line("Q2ABC N~Other")}});
  const Response deleted = app.Handle(Post("/entry/Q1ABC/delete", EditFields("Q1ABC"), session));
  EXPECT_EQ(deleted.status, 303);
  EXPECT_EQ(Header(deleted, "Location"), "/?deleted=Q1ABC");
  EXPECT_EQ(WpFile("0C.WP"), Line("Q2ABC N~Other"));
  // Only a POST deletes; merely following a link to this address does nothing.
  EXPECT_EQ(app.Handle(Get("/entry/Q1ABC/delete")).status, 405);
}

TEST_F(Edits, ABareHomeBbsIsCompletedFromTheRoutesAndTheLookupFile) {
  // Gives Q8BBS another region than HIERLOOK.TXT does, so the stored result tells which of the two
  // files was used.
  dir.Write("ROUTES.TXT", "Q8BBS .#SEA.WA.USA.NOAM\r\n");
  // This one is given no routes file and so completes from HIERLOOK.TXT alone.
  App routed(Config(false));
  auto config = Config(false);
  config.routesFile = "ROUTES.TXT";
  App withRoutes(config);
  const struct {
    App* app;
    std::string typed;
    std::string stored;
  } cases[] = {
      {&routed, "q7bbs", "Q7BBS.#LDN.GBR.EU"},         // the lookup file's
      {&withRoutes, "Q8BBS", "Q8BBS.#SEA.WA.USA.NOAM"},  // the routes first
      {&routed, "Q8BBS", "Q8BBS.#PDX.OR.USA.NOAM"},
      {&routed, "Q9BBS", "Q9BBS"},                     // known to neither
      {&routed, "q9bbs.#x", "Q9BBS.#X"},               // not bare: upper case alone
  };
  for (const auto& c : cases) {
    // Puts the line back, since the case before has saved over it.
    Store({{"0C.WP", kAlice}});
    // Sessions belong to one App, so each case logs in to the App it uses.
    const std::string s = LogIn(*c.app);
    const std::string form = c.app->Handle(Get("/entry/Q1ABC/edit", {}, s)).body;
    // Zip code and location are not sent. A field missing from the request is stored as empty,
    // which is why the line expected below has neither Z~ nor L~.
    const Response saved = c.app->Handle(Post(
        "/entry/Q1ABC/edit",
        {{"shown", Hidden(form, "shown")}, {"token", Hidden(form, "token")}, {"home", c.typed}, {"name", "Alice"}}, s));
    EXPECT_EQ(saved.status, 303) << c.typed << Message(saved.body);
    EXPECT_EQ(WpFile("0C.WP"), Line("Q1ABC Q~" + c.stored + " O~250612 E~260612 N~Alice")) << c.typed;
  }
}

TEST_F(Edits, AddStampsTodayAndNeverOverwrites) {
  // The callsign is trimmed and put in upper case, and the bare home BBS is completed, just as in
  // an edit.
  const Response added = app.Handle(Post("/add", AddFields({{"call", " q5new "}, {"home", "Q7BBS"}, {"name", "Neu"}}), session));
  EXPECT_EQ(added.status, 303) << Message(added.body);
  EXPECT_EQ(Header(added, "Location"), "/entry/Q5NEW?saved=1");
  // The new line gets today's date as O~ and no E~ at all, and the file 0W.WP is created for it.
  EXPECT_EQ(WpFile("0W.WP"), Line("Q5NEW Q~Q7BBS.#LDN.GBR.EU O~" + testsupport::Today() + " N~Neu"));

  const Response again = app.Handle(Post("/add", AddFields({{"call", "Q1ABC"}, {"name", "Intruder"}}), session));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(Message(again.body), "Q1ABC is in the WP database already - not added");
  // The refusal shows the entry that is already there, so the user can judge whether it is the
  // same station.
  EXPECT_NE(again.body.find("<td>Alice</td>"), std::string::npos);
  EXPECT_EQ(WpFile("0C.WP"), kAlice);

  // An empty callsign, an inner blank, a last character that names no WP file, and the tilde that
  // marks fields in the line.
  for (const char* call : {"", "Q5 NEW", "Q5NE$", "Q5~NW"}) {
    const Response refused = app.Handle(Post("/add", AddFields({{"call", call}, {"name", "Neu"}}), session));
    EXPECT_EQ(refused.status, 400) << call;
    EXPECT_EQ(Message(refused.body).find("Callsign: "), 0u) << call;
    EXPECT_NE(refused.body.find("name=\"call\" value=\"" + web::Escape(call) + "\""), std::string::npos) << call;
  }
}

TEST_F(Edits, ALockHeldElsewhereAnswersInUseAndKeepsTheForm) {
  testsupport::LockHolder holder(dir.path() / "WP", "fallowby", "fallowby");
  // If the lock were not held, the save would go through and the checks below would fail for the
  // wrong reason.
  ASSERT_TRUE(holder.held());
  // Fetched while the lock is held. The same fields are accepted at the end, so the form was
  // complete: reading does not wait for the lock.
  auto fields = EditFields("Q1ABC");
  fields["name"] = "Waiting";
  const Response busy = app.Handle(Post("/entry/Q1ABC/edit", fields, session));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(Message(busy.body), "Database in use by fallowby (pid " + std::to_string(holder.pid()) +
                                    ") - not saved; try again");
  EXPECT_NE(busy.body.find("value=\"Waiting\""), std::string::npos);
  EXPECT_EQ(WpFile("0C.WP"), kAlice);
  holder.Kill();
  // The lock must end with the process that held it. The same fields are sent again, so a 503
  // costs the user neither the token nor the typed text.
  EXPECT_EQ(app.Handle(Post("/entry/Q1ABC/edit", fields, session)).status, 303);
}

TEST_F(Pages, PathTricksAndUnknownAddressesAreRefused) {
  App app(Config(true));
  // Both forms of the address are needed: path is decoded, raw is as sent. In path, %2f has
  // already become a plain slash, so only raw tells the trick from a real separator. Extra parts
  // between real slashes are no trick, just an unknown address, hence 404 and not 400.
  const struct {
    std::string method, path, raw;
    int status;
  } cases[] = {
      {"GET", "/entry/../0C.WP", "/entry/../0C.WP", 400},
      {"GET", "/entry/./Q1ABC", "/entry/./Q1ABC", 400},
      {"GET", "/entry/Q1/ABC", "/entry/Q1%2fABC", 400},
      {"GET", "/entry/Q1/ABC", "/entry/Q1%2FABC", 400},
      {"GET", "/entry/Q1\\ABC", "/entry/Q1%5cABC", 400},
      {"GET", "/entry/Q1\\ABC", "/entry/Q1\\ABC", 400},
      {"GET", "/nowhere", "/nowhere", 404},
      {"GET", "/entry/Q1ABC/more/parts", "/entry/Q1ABC/more/parts", 404},
      {"GET", "/api/nowhere", "/api/nowhere", 404},
      {"POST", "/search", "/search", 405},
      {"PUT", "/entry/Q1ABC", "/entry/Q1ABC", 405},
      {"GET", "/search", "/search?name=%2f", 200},  // a slash in a query value is no trick
  };
  for (const auto& c : cases) {
    web::Request request = Get(c.path);
    request.method = c.method;
    request.rawUrl = c.raw;
    EXPECT_EQ(app.Handle(request).status, c.status) << c.method << " " << c.raw;
  }
}

TEST_F(Pages, EveryPageHasTheFrameAndNoScript) {
  App app(Config(false));
  // The unknown address is in the list because error pages need the same frame. No session is
  // sent, so "Log in" is the link to expect.
  for (const char* path : {"/", "/search", "/entry/Q1ABC", "/bbs/Q2BBS", "/activity", "/stats", "/login", "/nowhere"}) {
    const Response answer = app.Handle(Get(path));
    for (const char* part : {"<!DOCTYPE html>", "<html lang=\"en\">", "<title>", "<a href=\"/\">Search</a>",
                             "<a href=\"/add\">Add</a>", "<a href=\"/activity\">Activity</a>",
                             "<a href=\"/stats\">Statistics</a>", "<a href=\"/login\">Log in</a>"})
      EXPECT_NE(answer.body.find(part), std::string::npos) << path << " " << part;
    EXPECT_EQ(answer.body.find("<script"), std::string::npos) << path;
    // No style attributes either: the looks come from /style.css alone, which is checked below.
    EXPECT_EQ(answer.body.find("style=\""), std::string::npos) << path;
  }
  const Response css = app.Handle(Get("/style.css"));
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  EXPECT_NE(css.body.find("#message"), std::string::npos);
}

}  // namespace
}  // namespace webtest
