// The file callbook.
#include "callbook/callbook.h"

namespace callbook {

std::unique_ptr<platform::MultiplexHandler> FromEnvironment() { return nullptr; }

}  // namespace callbook
