// The DOS multiplex interrupt (2Fh) as an interface: a call with AX, a request
// block and an answer buffer, that returns AX. Whatever is installed answers;
// with nothing installed, AX comes back unchanged, so no installation check passes.
#pragma once
#include <cstdint>
#include <span>

namespace platform {

class MultiplexHandler {
 public:
  virtual ~MultiplexHandler() = default;
  virtual uint16_t Interrupt2F(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer) = 0;
};

// Installs the handler that answers from now on; nullptr removes it.
void InstallMultiplexHandler(MultiplexHandler* handler);

uint16_t CallMultiplex(uint16_t ax, std::span<const uint8_t> request, std::span<uint8_t> answer);

}  // namespace platform
