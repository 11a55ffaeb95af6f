// The HTTP layer over a real socket on 127.0.0.1: requests written by hand,
// the limits the layer answers for itself, and what reaches the pages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "web/http_server.h"

namespace {

// Runs a real web::HttpServer on a loopback port, sends it request text written by hand and checks
// both the answer's bytes and what the handlers were given. The first callback stores the request
// in `seen` and answers by path, the second appends the status to `logged`. Both take `mutex`, and
// a test takes it too before it reads either member. Exchange reads until the server closes the
// connection, so the requests ask for that with Connection: close. ParseListenAddress is also
// checked alone, with no server started.
class OverSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Port 0 lets the system pick a free port, so the test never depends on a fixed one being
    // unused; port() must then report the port picked, not 0.
    ASSERT_TRUE(server.Start(*web::ParseListenAddress("127.0.0.1:0"), why)) << why;
    ASSERT_NE(server.port(), 0);
  }

  // Writes `request` on a new connection and reads the answer to its end.
  std::string Exchange(const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each recv at five seconds. If the server keeps the connection open, the read loop
    // ends with what has arrived instead of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return {};
    }
    // send may take only part of a large request, such as the 20000-byte bodies, so the loop goes
    // on from the first unsent byte.
    for (size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      // A server may refuse a request and close before it has read it all. That is no failure
      // here, since the answer can still be read; MSG_NOSIGNAL turns the broken connection into an
      // error return, where SIGPIPE would end the test program.
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
  }
  // Without a CR LF, find gives npos and the whole text comes back, so an empty answer yields an
  // empty status line.
  static std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

  // Guards `seen` and `logged`, which the callbacks write while the server runs beside the test's
  // own thread. All three are declared before `server`, so they are destroyed after it and outlive
  // the callbacks that use them.
  std::mutex mutex;
  web::Request seen;  // the last request the pages got
  std::vector<int> logged;
  web::HttpServer server{[this](const web::Request& request) {
                           std::lock_guard guard(mutex);
                           seen = request;
                           web::Response response;
                           response.status = request.path == "/known" ? 200 : 404;
                           response.body = "body";
                           return response;
                         },
                         [this](const web::Request&, const web::Response& response) {
                           std::lock_guard guard(mutex);
                           logged.push_back(response.status);
                         }};
};

// HTTP/1.1 keeps a connection open by default, and Exchange would then wait out its timeout on
// every request.
const std::string kClose = "Host: x\r\nConnection: close\r\n";

// The handler would answer 200 to /known and 404 to the long target, so a 413 or 414 shows that
// the layer answered in its place. The chunked case announces its one chunk as 4e20, hexadecimal
// for 20000, so the limit has to hold without a Content-Length as well.
TEST_F(OverSocket, TheLayersOwnRefusals) {
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"body over the limit", "POST /known HTTP/1.1\r\n" + kClose + form + "Content-Length: 20000\r\n\r\n" + std::string(20000, 'a'),
       "HTTP/1.1 413"},
      {"chunked body over the limit",
       "POST /known HTTP/1.1\r\n" + kClose + form + "Transfer-Encoding: chunked\r\n\r\n4e20\r\n" + std::string(20000, 'a') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413"},
      {"target over the limit", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n" + kClose + "\r\n", "HTTP/1.1 414"},
      {"unknown path", "GET /unknown HTTP/1.1\r\n" + kClose + "\r\n", "HTTP/1.1 404"},
  };
  // Twelve characters cover "HTTP/1.1 413" and leave the reason phrase out of the comparison.
  for (const auto& c : cases) EXPECT_EQ(StatusLine(Exchange(c.request)).substr(0, 12), c.status) << c.name;
  std::lock_guard guard(mutex);
  EXPECT_EQ(logged.size(), std::size(cases));  // the layer's own answers are logged too
}

TEST_F(OverSocket, EveryAnswerCarriesTheSecurityHeaders) {
  // The three targets give a page, the handler's 404 and a refusal by the layer itself, so the
  // headers cannot depend on the handler having run.
  for (const std::string& target : {std::string("/known"), std::string("/unknown"), "/" + std::string(5000, 'a')}) {
    const std::string answer = Exchange("GET " + target + " HTTP/1.1\r\n" + kClose + "\r\n");
    for (const auto& [name, value] : web::kEveryAnswerHeaders)
      EXPECT_NE(answer.find(name + ": " + value + "\r\n"), std::string::npos) << target.substr(0, 20) << " " << name;
  }
  // The loop above compares answers with the table and would pass whatever values it held, so this
  // pins one value. It relies on that header being the table's first entry.
  EXPECT_NE(web::kEveryAnswerHeaders[0].second.find("default-src 'none'"), std::string::npos);
}

TEST_F(OverSocket, ThePagesGetTheRequestDecoded) {
  // Covers a plus sign for a blank, an escaped "!", a two-byte UTF-8 letter and a repeated field.
  // The form keeps the first `name`, "Ann Lee!", and drops "second".
  const std::string body = "name=Ann+Lee%21&token=t1&name=second&qth=%C3%BC";
  const std::string answer = Exchange("POST /kn%6Fwn?call=Q1%2FA&page=2 HTTP/1.1\r\n" + kClose +
                                      "Content-Type: application/x-www-form-urlencoded\r\nCookie: korndale_session=abc; "
                                      "other=1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
  std::lock_guard guard(mutex);
  EXPECT_EQ(seen.method, "POST");
  // %6F is the letter o. The handler compares the path with "/known", so the 200 above also
  // depends on the path being decoded first.
  EXPECT_EQ(seen.path, "/known");
  // The raw URL stays exactly as sent, escapes and query included, while `path` and `query` hold
  // the decoded parts.
  EXPECT_EQ(seen.rawUrl, "/kn%6Fwn?call=Q1%2FA&page=2");
  EXPECT_EQ(seen.query, (std::map<std::string, std::string>{{"call", "Q1/A"}, {"page", "2"}}));
  EXPECT_EQ(seen.form, (std::map<std::string, std::string>{{"name", "Ann Lee!"}, {"token", "t1"}, {"qth", "\xC3\xBC"}}));
  EXPECT_EQ(seen.cookies.at("korndale_session"), "abc");
  EXPECT_EQ(seen.client, "127.0.0.1");
}

TEST(ListenAddress, LoopbackOnlyWhereTheAddressIsOne) {
  const struct {
    const char* text;
    bool valid;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true, true}, {"127.3.4.5:0", true, true}, {"[::1]:8080", true, true},
      {"0.0.0.0:8080", true, false},  {"192.168.1.2:80", true, false}, {"[::]:80", true, false},
      {"localhost:80", false, false}, {"127.0.0.1", false, false},  {"127.0.0.1:65536", false, false},
      {"127.0.0.1:x", false, false},
  };
  for (const auto& c : cases) {
    const auto address = web::ParseListenAddress(c.text);
    EXPECT_EQ(address.has_value(), c.valid) << c.text;
    // An invalid text yields no address to ask, so the `loopback` column is not read for those
    // rows.
    if (address) {
      EXPECT_EQ(address->Loopback(), c.loopback) << c.text;
    }
  }
}

}  // namespace
