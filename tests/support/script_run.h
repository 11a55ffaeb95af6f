// A whole program run on a scripted console: a key asked for beyond the
// script fails the test with the screen as it stood, instead of hanging it.
#pragma once
#include <gtest/gtest.h>

#include "support/scripted_console.h"

namespace testsupport {

// Runs `run` to its end and gives its outcome; `cutShort` when the program
// asked for a key the script does not have.
template <typename Outcome, typename Run>
Outcome RunScript(platform::ScriptedConsole& console, const char* program, Run run, Outcome cutShort) {
  try {
    return run();
  } catch (const platform::ScriptExhausted&) {
    ADD_FAILURE() << program << " asked for a key the script does not have. Screen:\n" << console.screen().Dump();
    return cutShort;
  }
}

}  // namespace testsupport
