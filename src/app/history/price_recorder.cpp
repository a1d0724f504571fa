/*
 * Turns one checked price into a check for the history: under the lock it compares the price with
 * the last one kept for the query, decides whether a point starts, then submits the check with the
 * clock's time.
 */
#include "app/history/price_recorder.h"

#include <chrono>
#include <cmath>

namespace vantrel {

PriceRecorder::PriceRecorder(Submit submit, Clock now)
    : submit_(std::move(submit)), now_(std::move(now)) {}

HistoryTime PriceRecorder::SystemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void PriceRecorder::Record(const Text& queryBody, const Text& category,
                           std::optional<double> price) {
  if (!price || !std::isfinite(*price)) return;
  bool startsPoint = false;
  {
    std::lock_guard lock(mutex_);
    // A query seen for the first time stores its price here and starts a point, so each run begins
    // every watch's history afresh.
    const auto [last, inserted] = lastPrices_.try_emplace(queryBody.bytes(), *price);
    if (inserted || last->second != *price) {
      last->second = *price;
      startsPoint = true;
    }
  }
  submit_(PriceCheck{queryBody, category, now_(), *price, startsPoint});
}

}  // namespace vantrel
