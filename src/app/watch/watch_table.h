#pragma once

// The seven watches of the program, compiled in. Each one is a fixed search on the
// trade service with the labels of its hits and the price below which a change of
// price counts as a hit, plus the pair of prices its cycles remember.

#include <array>
#include <atomic>
#include <cstdint>

#include "text/text.h"

namespace vantrel {

struct Watch {
  Text queryBody;      // JSON posted to the search endpoint
  Text categoryLabel;  // column "1" of a hit's row
  Text valueSuffix;    // appended to the property value in column "3"
  std::int32_t priceLimit = 0;

  // The remembered prices. Only one cycle of a watch runs at a time (see `busy`), so
  // the pair is never used by two threads at once.
  std::int32_t previousPrice = 0;
  std::int32_t currentPrice = 0;

  // Set while a cycle of this watch runs; a tick skips the watch meanwhile.
  std::atomic<bool> busy{false};
};

constexpr int kWatchCount = 7;

// The watch table in its order (index 0 is watch 1). Lives for the whole run.
std::array<Watch, kWatchCount>& Watches();

}  // namespace vantrel
