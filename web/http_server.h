// The HTTP layer of korndale-web over GNU libmicrohttpd: each request becomes
// a plain Request for the pages, and their Response is sent back with the
// headers every answer carries. The limits of sizes, connections and time are
// set here; the pages never see a socket.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace web {

struct Request {
  std::string method;   // "GET", "POST", "HEAD" ...
  std::string path;     // the path as the library decoded it, without the query
  std::string rawUrl;   // the target as the client sent it, query included, not decoded
  std::map<std::string, std::string> query;    // the first value of each argument, decoded
  std::map<std::string, std::string> form;     // a POST's url-encoded fields, decoded
  std::map<std::string, std::string> cookies;
  std::string client;   // the client's address, "127.0.0.1"
};

struct Response {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The headers of every answer: the content security policy without any
// script, no sniffing of types, no referrer outside the site.
extern const std::vector<std::pair<std::string, std::string>> kEveryAnswerHeaders;

// The limits the layer answers for itself.
inline constexpr size_t kBodyLimit = 16 * 1024;  // a larger body: 413
inline constexpr size_t kUrlLimit = 4096;        // a longer target: 414

// An address to listen on: "127.0.0.1:8080", "[::1]:8080".
struct ListenAddress {
  std::string host;  // as given, brackets removed
  uint16_t port = 0;
  bool ipv6 = false;
  bool Loopback() const;
};
// nullopt for a text that is not an IP address and a port.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

class HttpServer {
 public:
  using Handler = std::function<Response(const Request&)>;
  // Told of every answer sent, the layer's own refusals included.
  using Answered = std::function<void(const Request&, const Response&)>;

  HttpServer(Handler handler, Answered answered);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts listening and answering on threads of the library's; false with
  // `why` when the address cannot be bound.
  bool Start(const ListenAddress& address, std::string& why);
  // The port listened on (the one picked when 0 was asked).
  uint16_t port() const { return port_; }
  // Stops accepting, ends the connections and waits for their threads.
  void Stop();

  // For the library's callbacks.
  struct Exchange;
  Handler handler_;
  Answered answered_;

 private:
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace web
