#pragma once

// Starts watch cycles, each on a thread of its own, at most one cycle per watch at a
// time, and none while the trade service has asked for a pause. After a pause the watch
// whose request the service refused goes first, so that under a tight rate limit the
// watches take turns instead of the last ones of a tick never getting through. Created
// once by main() and kept for the whole run: the detached cycle threads refer to it.

#include <atomic>

#include "app/watch/rate_pacer.h"
#include "app/watch/watch_cycle.h"

namespace vantrel {

class WatchRunner {
 public:
  WatchRunner(TradeEndpoints endpoints, WatchServices services, RatePacer& pacer);

  // Starts a cycle of watch `number` (1 to 7) on a new detached thread, unless that
  // watch's previous cycle still runs, the watches are paused, or a watch after it in
  // the tick was refused at the start of the last pause. Returns at once. Returns
  // whether a cycle was started.
  bool Start(int number);

 private:
  TradeEndpoints endpoints_;
  WatchServices services_;
  RatePacer& pacer_;
  // The watch refused when the last pause began; after the pause, the watches before it
  // wait until it has had its turn. 0 when every watch may start.
  std::atomic<int> resumeFrom_{0};
};

}  // namespace vantrel
