// Test helpers for the editor's callbook paths: a fake multiplex handler that
// records every call, and a guard that installs a handler for one test.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/multiplex.h"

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

}  // namespace testsupport
