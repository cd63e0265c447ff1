// Whether the tests against the real engine run: the test command sets PW_ENGINE_TESTS=1 for the
// test programs that drive it; run by hand without it, those tests skip.
#pragma once

#include <cstdlib>
#include <string_view>

namespace pw::test {

inline bool EngineTestsWanted() {
  const char* env = std::getenv("PW_ENGINE_TESTS");
  return env && std::string_view(env) == "1";
}

}  // namespace pw::test
