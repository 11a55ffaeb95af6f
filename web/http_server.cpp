// The HTTP layer over libmicrohttpd: one thread per connection (a save that
// waits for the database lock never holds up a search), bounded connections,
// bodies and targets, and the headers of every answer.
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <exception>

namespace web {

const std::vector<std::pair<std::string, std::string>> kEveryAnswerHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
     "base-uri 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "same-origin"},
};

namespace {

// With a thread for each connection, this bounds the threads as well.
constexpr unsigned kConnectionLimit = 256;
constexpr unsigned kPerAddressLimit = 128;  // loopback load tests open many from one address
constexpr unsigned kIdleSeconds = 30;
constexpr size_t kConnectionMemory = 64 * 1024;  // holds a target longer than kUrlLimit, for our 414

bool Loopback4(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

}  // namespace

// For IPv6 just ::1 counts; an IPv4 loopback address mapped into IPv6 does not. A host that does
// not parse counts as not loopback.
bool ListenAddress::Loopback() const {
  if (ipv6) {
    in6_addr a{};
    return inet_pton(AF_INET6, host.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
  }
  in_addr a{};
  return inet_pton(AF_INET, host.c_str(), &a) == 1 && Loopback4(a);
}

// inet_pton resolves no names, so "localhost:8080" is refused.
std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string portText;
  if (text.starts_with("[")) {
    // In "[::1]:8080" the "]:" is at 4, so the host is the 3 characters from 1 and the port starts
    // at 6. The brackets are what separate the port from the colons of the address.
    const size_t close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    address.ipv6 = true;
    portText = text.substr(close + 2);
    in6_addr a{};
    if (inet_pton(AF_INET6, address.host.c_str(), &a) != 1) return std::nullopt;
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    address.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
    in_addr a{};
    if (inet_pton(AF_INET, address.host.c_str(), &a) != 1) return std::nullopt;
  }
  // Digits only and five at most: the stol below cannot throw or overflow, and signs and blanks,
  // which it would accept, are kept out. 99999 gets this far and is refused by the range check.
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long port = std::stol(portText);
  if (port > 65535) return std::nullopt;
  address.port = static_cast<uint16_t>(port);
  return address;
}

// One request while it is read: its target as sent and its form fields.
struct HttpServer::Exchange {
  std::string rawUrl;
  // The library calls Answer several times for one request; this tells the first call, made before
  // the body, from the later ones.
  bool started = false;
  bool answered = false;  // an answer is queued
  size_t bodyBytes = 0;
  // Null unless the request is a POST with a body type the library can parse, and null again once
  // parsing is given up.
  MHD_PostProcessor* post = nullptr;
  std::map<std::string, std::string> form;
  std::string fieldKey;    // the field the post processor is giving
  bool fieldKept = false;  // its value is the first of its name, kept
  ~Exchange() {
    if (post) MHD_destroy_post_processor(post);
  }
};

namespace {

using Exchange = HttpServer::Exchange;

// Called by the library when it has the request line, before the headers are parsed. The pointer
// returned becomes the context that Answer receives on each call, and EndExchange deletes it.
void* StartExchange(void*, const char* uri, MHD_Connection*) {
  auto* exchange = new Exchange;
  exchange->rawUrl = uri ? uri : "";
  return exchange;
}

// The one place an exchange is freed, also when the connection breaks off before an answer. Its
// destructor releases the post processor.
void EndExchange(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<Exchange*>(*context);
  *context = nullptr;
}

// A long value arrives in pieces, with `off` telling where each belongs. Offset 0 or another name
// starts a new field; when the name is already in the form, fieldKept turns false and all pieces
// of the repeat are dropped. For "a=1&a=2" the form keeps "1".
MHD_Result TakeField(void* cls, MHD_ValueKind, const char* key, const char*, const char*, const char*,
                     const char* data, uint64_t off, size_t size) {
  auto& exchange = *static_cast<Exchange*>(cls);
  if (off == 0 || exchange.fieldKey != key) {
    exchange.fieldKey = key;
    exchange.fieldKept = !exchange.form.contains(key);
    // Creates the entry even when no data follows, so a field sent empty is present in the form.
    if (exchange.fieldKept) exchange.form[key];
  }
  if (exchange.fieldKept && size > 0) exchange.form[key].append(data, size);
  return MHD_YES;
}

MHD_Result TakeValue(void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value, size_t valueSize) {
  auto& values = *static_cast<std::map<std::string, std::string>*>(cls);
  // emplace leaves an existing key alone, so the first of repeated names wins. An argument without
  // "=" has a null value and is stored as empty text.
  values.emplace(std::string(key, keySize), value ? std::string(value, valueSize) : std::string());
  return MHD_YES;
}

// Gives "-" when the library has no address or the family is neither IPv4 nor IPv6, so callers
// always have something to log.
std::string ClientOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "-";
  char text[INET6_ADDRSTRLEN] = "-";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  return text;
}

Response PlainRefusal(int status, const char* text) {
  Response response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body = std::string(text) + "\n";
  return response;
}

// Every answer goes through here, the refusals of this layer and the results of the handler alike,
// so all carry the common headers and all are reported to answered_.
MHD_Result Send(HttpServer& server, MHD_Connection* connection, const Request& request, const Response& response) {
  // The library sends the body after this function has returned, when the caller's Response may be
  // gone, hence the copy.
  MHD_Response* answer =
      MHD_create_response_from_buffer(response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!answer) return MHD_NO;
  for (const auto& [name, value] : kEveryAnswerHeaders) MHD_add_response_header(answer, name.c_str(), value.c_str());
  MHD_add_response_header(answer, "Content-Type", response.contentType.c_str());
  for (const auto& [name, value] : response.headers) MHD_add_response_header(answer, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
  // Gives up our own reference only; a queued response is kept by the library until it is sent.
  MHD_destroy_response(answer);
  // Runs on the connection's thread, so calls for different connections can overlap and the
  // callback has to cope with that.
  if (server.answered_) server.answered_(request, response);
  return queued;
}

// The request as far as it is known before its body.
Request RequestOf(MHD_Connection* connection, const char* url, const char* method, const Exchange& exchange) {
  Request request;
  request.method = method ? method : "";
  request.path = url ? url : "";
  request.rawUrl = exchange.rawUrl;
  request.client = ClientOf(connection);
  return request;
}

// Called first with the headers alone, then once for each piece of the body, and last with an
// upload size of 0, when the answer is made. The first call only refuses or sets up the parsing;
// the handler runs in the last one.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context) {
  auto& server = *static_cast<HttpServer*>(cls);
  auto* exchange = static_cast<Exchange*>(*context);
  if (!exchange) return MHD_NO;
  if (!exchange->started) {
    exchange->started = true;
    if (exchange->rawUrl.size() > kUrlLimit) {
      exchange->answered = true;
      return Send(server, connection, RequestOf(connection, url, method, *exchange), PlainRefusal(414, "URI too long"));
    }
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // A length too large for the type comes back from strtoull as its maximum, so it is refused
    // too. A missing header passes here, and the bytes are counted as they arrive instead.
    if (length && std::strtoull(length, nullptr, 10) > kBodyLimit) {
      exchange->answered = true;
      return Send(server, connection, RequestOf(connection, url, method, *exchange),
                  PlainRefusal(413, "Request body too large"));
    }
    // The result is null for a content type the library cannot parse. Such a body is still counted
    // and consumed below, and the handler sees an empty form.
    if (std::strcmp(method, MHD_HTTP_METHOD_POST) == 0)
      exchange->post = MHD_create_post_processor(connection, 1024, &TakeField, exchange);
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // A body without a length that grows too large is read on to its end and
    // dropped, then refused; one that goes on far beyond that loses its connection.
    exchange->bodyBytes += *uploadSize;
    // 16 KiB * 64 is 1 MiB; MHD_NO makes the library close the connection.
    if (exchange->bodyBytes > kBodyLimit * 64) return MHD_NO;
    if (exchange->bodyBytes > kBodyLimit && exchange->post) {
      MHD_destroy_post_processor(exchange->post);
      exchange->post = nullptr;
    }
    if (exchange->post && MHD_post_process(exchange->post, uploadData, *uploadSize) != MHD_YES) {
      MHD_destroy_post_processor(exchange->post);
      exchange->post = nullptr;
    }
    *uploadSize = 0;
    // With the size set to 0 the library knows the piece was taken whole, and it calls again with
    // the next one or with the end of the body.
    return MHD_YES;
  }
  if (exchange->answered) return MHD_YES;
  exchange->answered = true;
  Request request = RequestOf(connection, url, method, *exchange);
  // Reached by a body that declared no length, since a declared excess was refused in the first
  // call. The handler is not run.
  if (exchange->bodyBytes > kBodyLimit) return Send(server, connection, request, PlainRefusal(413, "Request body too large"));
  MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &TakeValue, &request.query);
  MHD_get_connection_values_n(connection, MHD_COOKIE_KIND, &TakeValue, &request.cookies);
  request.form = std::move(exchange->form);
  Response response;
  try {
    // The pages run on this connection's thread, several requests at a time. An exception must not
    // unwind through the library's C code, so it becomes a plain 500 answer here.
    response = server.handler_(request);
  } catch (const std::exception&) {
    response = PlainRefusal(500, "Internal error");
  }
  return Send(server, connection, request, response);
}

}  // namespace

HttpServer::HttpServer(Handler handler, Answered answered)
    : handler_(std::move(handler)), answered_(std::move(answered)) {}

// Needed because the library holds `this` and calls Answer with it until the daemon is stopped.
HttpServer::~HttpServer() { Stop(); }

// Expects an address from ParseListenAddress, which has already proved that the host parses; the
// inet_pton results are not looked at again. Both socket structures live at function level so that
// `bind` still points to a live one when the daemon starts.
bool HttpServer::Start(const ListenAddress& address, std::string& why) {
  sockaddr_in in4{};
  sockaddr_in6 in6{};
  const sockaddr* bind = nullptr;
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL | MHD_USE_ERROR_LOG;
  if (address.ipv6) {
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &in6.sin6_addr);
    bind = reinterpret_cast<const sockaddr*>(&in6);
    flags |= MHD_USE_IPv6;
  } else {
    in4.sin_family = AF_INET;
    in4.sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &in4.sin_addr);
    bind = reinterpret_cast<const sockaddr*>(&in4);
  }
  // The options are C variadic arguments: each value must have exactly the type the library reads,
  // unsigned for the limits and the timeout and size_t for the memory, and the list must end with
  // MHD_OPTION_END. `this` reaches Answer as its first argument.
  daemon_ = MHD_start_daemon(flags, address.port, nullptr, nullptr, &Answer, this,
                             MHD_OPTION_SOCK_ADDR, bind,
                             MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddressLimit,
                             MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                             MHD_OPTION_URI_LOG_CALLBACK, &StartExchange, nullptr,
                             MHD_OPTION_NOTIFY_COMPLETED, &EndExchange, nullptr,
                             MHD_OPTION_END);
  if (!daemon_) {
    why = "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " + std::strerror(errno);
    return false;
  }
  // With port 0 the system picks a free one, which only the running daemon can tell.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : address.port;
  return true;
}

void HttpServer::Stop() {
  // Makes a second call harmless, as when the destructor follows an explicit Stop, and covers a
  // server that never started.
  if (!daemon_) return;
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace web
