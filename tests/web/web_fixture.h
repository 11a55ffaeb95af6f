// A small station for the pages' tests: a SMALL database in a fresh current
// directory, an App over it, and requests made as the HTTP layer makes them.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/temp_dir.h"
#include "web/app.h"
#include "web/html.h"
#include "web/sessions.h"

namespace webtest {

inline std::string Line(const std::string& fields) { return "C~" + fields + " \r\n"; }

class Station : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  web::Clock::time_point clock = web::Clock::now();

  // The WP files hold these lines (each a "C~" line's fields) in their files.
  void Store(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) dir.Write("WP/" + name, text);
  }
  std::string WpFile(const std::string& name) const { return dir.Read("WP/" + name); }

  web::AppConfig Config(bool readOnly) {
    web::AppConfig config;
    config.settings.databaseDir = "WP/";
    config.settings.fileType = "S";
    config.settings.lookupFile = "HIERLOOK.TXT";
    config.readOnly = readOnly;
    config.lockWaitSeconds = 0.2;
    config.now = [this] { return clock; };
    return config;
  }

  static web::Request Get(const std::string& path, const std::map<std::string, std::string>& query = {},
                          const std::string& session = {}) {
    web::Request request;
    request.method = "GET";
    request.path = path;
    request.rawUrl = path;
    std::string sep = "?";
    for (const auto& [k, v] : query) {
      request.rawUrl += sep + k + "=" + web::UrlEncode(v);
      sep = "&";
    }
    request.query = query;
    if (!session.empty()) request.cookies["korndale_session"] = session;
    request.client = "127.0.0.1";
    return request;
  }
  static web::Request Post(const std::string& path, const std::map<std::string, std::string>& form,
                           const std::string& session = {}) {
    web::Request request = Get(path, {}, session);
    request.method = "POST";
    request.form = form;
    return request;
  }

  // The value of the first hidden input of that name in a page.
  static std::string Hidden(const std::string& html, const std::string& name) {
    const std::string key = "name=\"" + name + "\" value=\"";
    const size_t at = html.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return html.substr(start, html.find('"', start) - start);
  }
  static std::string Message(const std::string& html) {
    const std::string key = "<p id=\"message\">";
    const size_t at = html.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return html.substr(start, html.find("</p>", start) - start);
  }
  static std::string Header(const web::Response& response, const std::string& name) {
    for (const auto& [k, v] : response.headers)
      if (k == name) return v;
    return {};
  }

  // Logs in with the password "secret" (WEB.PWD made for it); the session id.
  std::string LogIn(web::App& app) {
    if (!dir.Has("WEB.PWD")) dir.Write("WEB.PWD", web::HashPassword("secret") + "\n");
    const std::string token = Hidden(app.Handle(Get("/login")).body, "token");
    const web::Response answer = app.Handle(Post("/login", {{"password", "secret"}, {"token", token}}));
    const std::string cookie = Header(answer, "Set-Cookie");
    EXPECT_EQ(answer.status, 303) << answer.body;
    return cookie.substr(cookie.find('=') + 1, 64);
  }
};

}  // namespace webtest
