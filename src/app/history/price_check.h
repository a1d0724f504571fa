#pragma once

// What the price history keeps: points of a watch's price, each from the check that first
// saw the price to the latest check that still saw it.

#include <cstdint>

#include "text/text.h"

namespace vantrel {

// Milliseconds since the Unix epoch, UTC.
using HistoryTime = std::int64_t;

// One checked price on its way to the store. `watchKey` names the watch by its query
// (the JSON it searches with), so editing or reordering a watch file keeps each
// watch's history; `category` is its label as the list shows it. The price is the number
// the trade service wrote, fraction and all (117.5 stays 117.5).
struct PriceCheck {
  Text watchKey;
  Text category;
  HistoryTime time = 0;
  double price = 0;
  // True: the price starts a new point. False: the check saw the watch's latest point's
  // price again and only moves that point's latest check to `time`.
  bool startsPoint = true;
};

// One stored point: `price` was seen from `since` until `until` (both check times).
struct PricePoint {
  HistoryTime since = 0;
  HistoryTime until = 0;
  double price = 0;

  friend bool operator==(const PricePoint&, const PricePoint&) = default;
};

}  // namespace vantrel
