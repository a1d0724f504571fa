#pragma once

// Starts watch cycles, each on a thread of its own, at most one cycle per watch at a
// time, and none while the trade service has asked for a pause. After a pause the watch
// whose request the service refused goes first, so that under a tight rate limit the
// watches take turns instead of the last ones of a tick never getting through. Created
// once by main() and kept for the whole run: the detached cycle threads refer to it.

#include <atomic>
#include <memory>
#include <mutex>

#include "app/watch/rate_pacer.h"
#include "app/watch/watch_cycle.h"

namespace vantrel {

class WatchRunner {
 public:
  WatchRunner(TradeEndpoints endpoints, WatchList watches, WatchServices services,
              RatePacer& pacer);

  // Replaces the endpoints and the watches from the next cycle started on; a cycle that
  // runs meanwhile finishes with the watch and endpoints it began with. Any thread.
  void SetWatches(TradeEndpoints endpoints, WatchList watches);

  // How many watches the current list holds. Any thread.
  int WatchCount() const;

  // Starts a cycle of watch `number` (1 to WatchCount()) on a new detached thread,
  // unless that watch's previous cycle still runs, the watches are paused, or a watch
  // after it in the tick was refused at the start of the last pause. Returns at once.
  // Returns whether a cycle was started.
  bool Start(int number);

 private:
  // What a cycle needs besides the services; replaced as a whole by SetWatches.
  struct Setup {
    TradeEndpoints endpoints;
    WatchList watches;
  };
  std::shared_ptr<const Setup> CurrentSetup() const;

  WatchServices services_;
  RatePacer& pacer_;
  mutable std::mutex mutex_;  // guards setup_
  std::shared_ptr<const Setup> setup_;
  // The watch refused when the last pause began; after the pause, the watches before it
  // wait until it has had its turn. 0 when every watch may start.
  std::atomic<int> resumeFrom_{0};
};

}  // namespace vantrel
