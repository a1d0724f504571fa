#pragma once

// A property a fuzz target checks: when it fails, the target aborts, so that libFuzzer keeps
// the input as a crash and the corpus replay in the test runs fails.

#include <cstdlib>

namespace vantrel::fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace vantrel::fuzz
