// Test helpers for the editor's callbook paths: a fake multiplex handler that
// records every call, a guard that installs a handler for one test, and
// readers of the screens a scripted console saw.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/multiplex.h"
#include "platform/scripted_console.h"

namespace testsupport {

class FakeCallbook : public platform::MultiplexHandler {
 public:
  struct Call {
    uint16_t ax;
    std::vector<uint8_t> request;
    std::vector<uint8_t> answerBefore;  // the answer buffer as Korndale handed it over
  };

  uint16_t Interrupt2F(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) override {
    calls.push_back({ax, {request.begin(), request.end()}, {answer.begin(), answer.end()}});
    if ((ax & 0xFF) == 0) return installed ? static_cast<uint16_t>((ax & 0xFF00) | 0x01) : ax;
    if (respond) respond(request, answer);
    return ax;
  }

  bool installed = true;
  std::function<void(std::span<const uint8_t>, std::span<uint8_t>)> respond;
  std::vector<Call> calls;
};

// Installs a handler for the life of the guard.
class InstalledHandler {
 public:
  explicit InstalledHandler(platform::MultiplexHandler* handler) { platform::InstallMultiplexHandler(handler); }
  ~InstalledHandler() { platform::InstallMultiplexHandler(nullptr); }
  InstalledHandler(const InstalledHandler&) = delete;
  InstalledHandler& operator=(const InstalledHandler&) = delete;
};

// The first screen the program waited on that shows `text`; empty when none did.
inline std::string FirstScreenWith(const platform::ScriptedConsole& con, const std::string& text) {
  for (const auto& s : con.snapshots)
    if (s.find(text) != std::string::npos) return s;
  return {};
}

inline size_t ScreensWith(const platform::ScriptedConsole& con, const std::string& text) {
  size_t n = 0;
  for (const auto& s : con.snapshots) n += s.find(text) != std::string::npos;
  return n;
}

}  // namespace testsupport
