#pragma once

// The watches: each one is a fixed search on the trade service with the labels of its
// hits and the price below which a change of price counts as a hit, plus the pair of
// prices its cycles remember. The program holds them as a list of shared objects, so a
// cycle that runs while the list is replaced keeps its own watch alive.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/text.h"

namespace vantrel {

// One watch. Created by whoever builds the list; shared by the list and the cycle that
// runs it (on a watch thread).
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

// The watches in their order: element 0 is watch 1.
using WatchList = std::vector<std::shared_ptr<Watch>>;

// The seven watches the program was built with, as new objects on every call.
WatchList BuiltInWatches();

// The league the built-in watches search in: "S11赛季".
Text BuiltInLeague();

}  // namespace vantrel
