// The error number a piece of code ends with: the tests' one catch of the
// programs' error exceptions.
#pragma once
#include <functional>

#include "platform/run_error.h"

namespace testsupport {

// The number of the platform::RunError that `f` throws; 0 when it returns.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::RunError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace testsupport
