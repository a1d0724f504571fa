#pragma once

// Turns each watch's checked prices into history: a price that differs from the watch's
// last recorded one (compared exactly, fraction and all) starts a point, the same price
// again only moves that point's latest check. A check without a price (a failed fetch,
// listings sold meanwhile, a number that is not finite) leaves the history as it is.
// Each run of the program starts every watch's history afresh, so the time the program
// did not watch never shows as a steady price.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/history/price_check.h"
#include "text/text.h"

namespace vantrel {

// Owned by the program; Record is called by the watch threads, any number at once.
class PriceRecorder {
 public:
  using Submit = std::function<void(PriceCheck check)>;
  using Clock = std::function<HistoryTime()>;

  // `submit` takes each check (the history writer's Submit); `now` tells the time.
  PriceRecorder(Submit submit, Clock now);

  // One check of the watch searching with `queryBody`, labelled `category`; `price` is
  // the number the trade service wrote.
  void Record(const Text& queryBody, const Text& category, std::optional<double> price);

  // The current time as the history counts it.
  static HistoryTime SystemNow();

 private:
  Submit submit_;
  Clock now_;
  std::mutex mutex_;
  std::unordered_map<std::string, double> lastPrices_;  // by query
};

}  // namespace vantrel
