#pragma once
// Tests that read the shared fixtures (tables written by other programs) skip
// with a clear message when the folder is absent, so a clone of the project
// alone passes; with ORV_REQUIRE_FIXTURES set (as CI does) they fail instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvtest {

inline bool FixturesPresent() { return std::filesystem::is_directory(ORV_FIXTURES_DIR); }

inline bool FixturesRequired() {
  const char* v = std::getenv("ORV_REQUIRE_FIXTURES");
  return v && *v && std::string(v) != "0";
}

}  // namespace orvtest

#define ORV_NEED_FIXTURES()                                                                                   \
  do {                                                                                                        \
    if (!orvtest::FixturesPresent()) {                                                                        \
      if (orvtest::FixturesRequired()) FAIL() << "fixtures folder " ORV_FIXTURES_DIR " is absent";           \
      GTEST_SKIP() << "fixtures folder " ORV_FIXTURES_DIR " is absent (set ORV_REQUIRE_FIXTURES=1 to fail)"; \
    }                                                                                                         \
  } while (0)
