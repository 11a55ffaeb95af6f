// The callbook that answers Korndale's multiplex requests: the installation
// check and the lookup, newer-callsign and older-callsign requests, from the
// plain-text callbook file that SAMDATA names.
#pragma once
#include <memory>

#include "platform/multiplex.h"

namespace callbook {

// The callbook of SAMDATA, answering on the multiplex number that SAMAPI
// selects; nullptr when SAMDATA is unset.
std::unique_ptr<platform::MultiplexHandler> FromEnvironment();

}  // namespace callbook
