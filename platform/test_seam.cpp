// The named stop points of the test seam: from the environment variable
// WP_STOP_AT, read once, in a test build only, or from a StopHook of a unit test.
#include "platform/test_seam.h"

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/files.h"

namespace platform::seam {
namespace {

struct ArmedPoint {
  std::string point;
  int nth = 1;
  int count = 0;
  std::function<void()> action;  // empty: drop the unflushed writes and stop
};

// The point WP_STOP_AT names, if any.
std::optional<ArmedPoint>& FromEnvironment() {
  static std::optional<ArmedPoint> armed = [] {
    std::optional<ArmedPoint> a;
#ifdef WP_STOP_POINTS
    const char* value = std::getenv("WP_STOP_AT");
#else
    const char* value = nullptr;  // an installed build: the environment arms nothing
#endif
    if (!value || !*value) return a;
    const std::string text = value;
    const size_t colon = text.find(':');
    a.emplace();
    a->point = text.substr(0, colon);
    if (colon != std::string::npos) a->nth = std::atoi(text.c_str() + colon + 1);
    return a;
  }();
  return armed;
}

std::optional<ArmedPoint> hook;

}  // namespace

bool Armed() { return hook.has_value() || FromEnvironment().has_value(); }

void Reached(std::string_view point) {
  if (hook && hook->point == point && ++hook->count == hook->nth) {
    const auto action = hook->action;
    action();
    return;
  }
  auto& fromEnvironment = FromEnvironment();
  if (fromEnvironment && fromEnvironment->point == point && ++fromEnvironment->count == fromEnvironment->nth) {
    files::DropUnflushed();
    ::raise(SIGSTOP);
  }
}

StopHook::StopHook(std::string point, int nth, std::function<void()> action) {
  hook = ArmedPoint{std::move(point), nth, 0, std::move(action)};
}

StopHook::~StopHook() {
  hook.reset();
  files::ForgetUnflushed();
}

}  // namespace platform::seam
