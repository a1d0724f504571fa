#pragma once

// What a watch is: a fixed search on the trade service, the labels of its hits and the
// price below which a change of price counts as a hit. Plain values: the watch engine
// takes a list of them and a cycle runs on a copy of one, so nothing is shared between
// threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "text/text.h"

namespace vantrel {

struct WatchSettings {
  Text queryBody;      // JSON posted to the search endpoint
  Text categoryLabel;  // column "1" of a hit's row
  Text valueSuffix;    // appended to the property value in column "3"
  std::int32_t priceLimit = 0;
  // The currency a price must be in to count (as the service writes
  // `listing.price.currency`); empty: any.
  Text currency;

  friend bool operator==(const WatchSettings&, const WatchSettings&) = default;
};

// A watch with the pair of prices its cycles remember, for the blocking cycle of
// WatchSearch and WatchFetch (tests, benchmarks). The running program's prices live in
// the watch engine instead. Belongs to whoever runs its cycles, one at a time.
struct Watch : WatchSettings {
  std::int32_t previousPrice = 0;  // the price the cycle before this one ended with
  std::int32_t currentPrice = 0;   // the price the running cycle read
};

// The watches in their order: element 0 is watch 1.
using WatchList = std::vector<std::shared_ptr<Watch>>;

}  // namespace vantrel
