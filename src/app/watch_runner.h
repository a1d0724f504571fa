#pragma once

// Starts watch cycles, each on a thread of its own, at most one cycle per watch at a
// time, and none while the trade service has asked for a pause. Created once by main()
// and kept for the whole run: the detached cycle threads refer to it.

#include "app/rate_pacer.h"
#include "app/watch_cycle.h"

namespace vantrel {

class WatchRunner {
 public:
  WatchRunner(TradeEndpoints endpoints, WatchServices services, RatePacer& pacer);

  // Starts a cycle of watch `number` (1 to 7) on a new detached thread, unless that
  // watch's previous cycle still runs or the watches are paused. Returns at once.
  // Returns whether a cycle was started.
  bool Start(int number);

  const TradeEndpoints& endpoints() const { return endpoints_; }

 private:
  TradeEndpoints endpoints_;
  WatchServices services_;
  RatePacer& pacer_;
};

}  // namespace vantrel
