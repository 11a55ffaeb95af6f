// korndale-web's entry point: the command line, KORNDALE.CFG and the callbook,
// the password's setting, and the server's run until SIGTERM, SIGINT or SIGHUP.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "callbook/callbook.h"
#include "platform/files.h"
#include "platform/run_error.h"
#include "ui/error_report.h"
#include "web/access_log.h"
#include "web/app.h"
#include "web/http_server.h"
#include "web/sessions.h"
#include "wp/command_line.h"
#include "wp/dates.h"
#include "wp/kept_files.h"
#include "wp/settings.h"

namespace {

constexpr const char* kVersion = "korndale-web V2.13A";
constexpr const char* kUsage =
    "usage: korndale-web [--listen ADDR:PORT] [--read-only] [--routes FILE]\n"
    "                                 serves the station's WP pages (default 127.0.0.1:8080)\n"
    "       korndale-web --set-password\n"
    "                                 asks for the password of the pages twice and stores its hash in WEB.PWD\n"
    "       korndale-web --help | --version\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "korndale-web: %s\n%s", why.c_str(), kUsage);
  return common::kExitUsage;
}

// One line of standard input, echo off when it is a terminal.
std::optional<std::string> ReadSecretLine(const char* prompt) {
  // With piped input there is no prompt and no terminal setting to change, so a script can feed
  // both lines.
  const bool terminal = ::isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    // Only the echo bit is cleared; line editing keeps working. TCSAFLUSH also discards what was
    // typed before the prompt.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  // Restored before the result is looked at, so the echo comes back at end of input too. The
  // newline the user typed was not echoed, so one is written here.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  // End of input before any character is a failure; a last line without a line end still counts.
  if (!got) return std::nullopt;
  // Input with CR LF line ends would otherwise make the CR a part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Each check comes before the store, so a failure up to that point leaves the existing password
// file as it was.
int SetPassword() {
  const auto first = ReadSecretLine("New password for the WP pages: ");
  // Not asked when the first read failed; both cases then share one message.
  const auto second = first ? ReadSecretLine("The same again: ") : std::nullopt;
  if (!first || !second) {
    std::fprintf(stderr, "korndale-web: the password must be given twice; nothing stored\n");
    return common::kExitFatal;
  }
  if (*first != *second) {
    std::fprintf(stderr, "korndale-web: the two passwords differ; nothing stored\n");
    return common::kExitFatal;
  }
  if (first->empty()) {
    std::fprintf(stderr, "korndale-web: an empty password is not taken; nothing stored\n");
    return common::kExitFatal;
  }
  const std::string hash = web::HashPassword(*first);
  // HashPassword reports failure by an empty hash, which must not reach the file.
  if (hash.empty()) {
    std::fprintf(stderr, "korndale-web: the password cannot be hashed; nothing stored\n");
    return common::kExitFatal;
  }
  try {
    web::StorePasswordHash(web::kPasswordFileName, hash);
  } catch (const platform::RunError& e) {
    std::fprintf(stderr, "korndale-web: %s cannot be written: error %d (%s)\n", web::kPasswordFileName, e.number(),
                 std::string(ui::ErrorMessage(e.number())).c_str());
    return common::kExitFatal;
  }
  std::printf("korndale-web: the password is stored in %s\n", web::kPasswordFileName);
  return common::kExitDone;
}

struct Options {
  std::string listen = "127.0.0.1:8080";
  bool readOnly = false;
  bool setPassword = false;
  std::string routes;
};

// Everything that can refuse the start is checked before the port is opened. The local objects are
// declared in the order they depend on each other, since they are destroyed in reverse.
int Serve(const Options& options) {
  const auto address = web::ParseListenAddress(options.listen);
  if (!address) return UsageError("--listen needs an IP address and a port, as in 127.0.0.1:8080: " + options.listen);
  web::AppConfig config;
  std::string lastFileName;
  try {
    common::ReadConfiguration(config.settings, lastFileName);
  } catch (const platform::RunError& e) {
    // An empty line means that this error has no message of its own, and the general one with the
    // number is printed instead.
    const std::string line = ui::NoStationLine(e.number());
    if (!line.empty())
      std::fprintf(stderr, "korndale-web: %s\n", line.c_str());
    else
      std::fprintf(stderr, "korndale-web: %s cannot be read: error %d (%s)\n", common::kConfigFileName, e.number(),
                   std::string(ui::ErrorMessage(e.number())).c_str());
    return common::kExitFatal;
  }
  const bool passwordSet = web::ReadPasswordHash(web::kPasswordFileName).has_value();
  // Holds with --read-only too: without a password, no address beyond loopback is served at all.
  if (!address->Loopback() && !passwordSet) {
    std::fprintf(stderr, "korndale-web: %s is not a loopback address, and without a password (korndale-web "
                 "--set-password) the pages listen on loopback only\n", options.listen.c_str());
    return common::kExitUsage;
  }
  std::string callbookProblem;
  auto callbook = callbook::FromEnvironment(&callbookProblem);
  if (!callbookProblem.empty()) {
    std::fprintf(stderr, "korndale-web: %s\n", callbookProblem.c_str());
    return common::kExitUsage;
  }
  platform::files::ReportSizeLimitAsFullDisk();
  // Without a password the pages are read-only even when the option was not given.
  config.readOnly = options.readOnly || !passwordSet;
  config.routesFile = options.routes;
  // A plain pointer; `callbook` keeps the ownership and is declared before `app`, so it outlives
  // it. It may be null when no callbook is set up.
  config.callbook = callbook.get();

  // The stop signals wait for sigwait below; the threads made after this inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  // Must precede server.Start: a thread made earlier would have the signals unblocked, and one
  // delivered there would end the process instead of waking sigwait.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // Writing to a client that has closed its connection then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> kept = {web::kPasswordFileName};
  if (!options.routes.empty()) kept.push_back(options.routes);
  // Reads config.settings, so it has to stay above the line that moves config into the app.
  web::AccessLog log(web::kAccessLogName, common::KeptFilesOf(config.settings, kept));
  web::App app(std::move(config));
  // Both callbacks hold `app` and `log` by reference and run on the server's threads. The server
  // is declared last so that it is destroyed first, with its threads ended while the two still
  // exist.
  web::HttpServer server([&](const web::Request& request) { return app.Handle(request); },
                         [&](const web::Request& request, const web::Response& response) {
                           log.Add(web::AccessLine(common::LogTimeStamp(), request.client, request.method,
                                                   request.path, response.status, response.body.size()));
                         });
  std::string why;
  if (!server.Start(*address, why)) {
    std::fprintf(stderr, "korndale-web: %s\n", why.c_str());
    return common::kExitFatal;
  }
  // ParseListenAddress removed the brackets; a URL needs them around an IPv6 address.
  const std::string host = address->ipv6 ? "[" + address->host + "]" : address->host;
  std::printf("korndale-web: listening on http://%s:%u/\n", host.c_str(), static_cast<unsigned>(server.port()));
  // Into a pipe or a file stdout is buffered in blocks, and a program waiting for this line would
  // not see it while the server runs.
  std::fflush(stdout);
  int received = 0;
  // sigwait returns an error number, not -1, and is simply called again; any of the three signals
  // ends the loop.
  while (sigwait(&stops, &received) != 0) {
  }
  server.Stop();
  return common::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  common::OptionsGiven given;
  // Arguments are taken from left to right, so --help or --version answers at once and whatever
  // follows is not checked.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::printf("%s", kUsage);
      return common::kExitDone;
    }
    if (arg == "--version") {
      std::printf("%s\n", kVersion);
      return common::kExitDone;
    }
    if (arg.starts_with("--"))
      if (const std::string twice = given.Repeated(arg); !twice.empty()) return UsageError(twice);
    // As the last argument, --listen has no value and falls through to the "unknown or incomplete"
    // message. The value is skipped by ++i and is never read as an option itself.
    if (arg == "--listen" && i + 1 < argc) {
      options.listen = argv[++i];
    } else if (arg == "--routes" && i + 1 < argc) {
      options.routes = argv[++i];
    } else if (arg == "--read-only") {
      options.readOnly = true;
    } else if (arg == "--set-password") {
      options.setPassword = true;
    } else {
      return UsageError("unknown or incomplete option " + std::string(arg));
    }
  }
  if (options.setPassword) {
    // argc counts the program name, so 2 means --set-password alone. Tested after the loop, so the
    // order of the options makes no difference.
    if (argc != 2) return UsageError("--set-password takes no other option");
    return SetPassword();
  }
  return Serve(options);
}
