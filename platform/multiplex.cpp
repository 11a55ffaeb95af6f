// The multiplex call: routes to the installed handler, if any.
#include "platform/multiplex.h"

namespace platform {
namespace {
MultiplexHandler* installed = nullptr;
}

void InstallMultiplexHandler(MultiplexHandler* handler) { installed = handler; }

uint16_t CallMultiplex(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) {
  if (!installed) return ax;
  return installed->Interrupt2F(ax, request, answer);
}

}  // namespace platform
