#pragma once

// Runs watch cycles on threads of its own, at most one cycle per watch at a time, none
// while the trade service has asked for a pause, and only those its announced budget
// allows (CycleScheduler). After a pause the watch whose request the service refused goes
// first, so that under a tight rate limit the watches take turns instead of the last ones
// of a tick never getting through. A thread is started only when a cycle finds none
// waiting, up to kThreads, and ends after kIdleExpiry without a cycle: against a quick
// service one thread serves every watch. A tick's watches start kStagger apart; the
// runner's own threads wait for each start, so the window's thread wakes once a tick.
// Owned by main(); StartTick, Start, SetWatches and the queries are called on any thread,
// the cycles run on the runner's threads, and Stop (or destruction) ends and joins them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/engine/cycle_scheduler.h"
#include "app/engine/watch_cycle.h"
#include "app/pacing/rate_pacer.h"

namespace vantrel {

class WatchRunner {
 public:
  // The most threads the runner runs cycles on: enough for the watches of a tick to run
  // side by side while a request or two hangs, few enough to keep the process small.
  static constexpr int kThreads = 3;
  // How long a thread waits for a cycle before it ends.
  static constexpr std::chrono::seconds kIdleExpiry{30};
  // How far apart the watches of a tick start.
  static constexpr std::chrono::milliseconds kStagger{20};

  // `report` receives the line said when the service's budget becomes known or changes.
  // Starts no thread: the first Start or StartTick does.
  WatchRunner(TradeEndpoints endpoints, WatchList watches, WatchServices services, RatePacer& pacer,
              std::function<void(const std::string&)> report = nullptr,
              std::chrono::milliseconds idleExpiry = kIdleExpiry);
  ~WatchRunner();  // Stop()
  WatchRunner(const WatchRunner&) = delete;
  WatchRunner& operator=(const WatchRunner&) = delete;

  // Replaces the endpoints and the watches from the next cycle started on; a cycle that
  // runs or waits for a thread meanwhile keeps the watch and endpoints it began with.
  void SetWatches(TradeEndpoints endpoints, WatchList watches);

  // How many watches the current list holds.
  int WatchCount() const;

  // The current list.
  WatchList Watches() const;

  // The tick's slot for watch `number` (1 to WatchCount()): hands a cycle to the
  // runner's threads unless the watches are paused, the runner is stopping, or a watch
  // after it in the tick was refused at the start of the last pause. The cycle is of
  // watch `number` itself unless its previous cycle still runs or waits; once the
  // service has announced a budget, it is of the next watch in turn whose cycle has
  // ended, and only when the budget allows. Returns at once, and whether a cycle was
  // handed over.
  bool Start(int number);

  // The tick: Start(1) kStagger from now, Start(2) kStagger later, and so on up to
  // Start(count), each on a thread of the runner's. A tick whose starts take longer than
  // the tick period (over 50 watches) overlaps the next one. A start that found every
  // thread busy for a whole second is dropped: the next tick has one of its own. Returns
  // at once.
  void StartTick(int count);

  // How long the pause the trade service asked for still lasts; zero when none.
  std::chrono::milliseconds PauseLeft();

  // Raises the stop signal of every cycle (a request in progress fails at once, a cycle
  // not yet begun is dropped), then joins the threads. Later Starts start nothing.
  // Called on one thread at a time.
  void Stop();

 private:
  // What a cycle needs besides the services; replaced as a whole by SetWatches.
  struct Setup {
    TradeEndpoints endpoints;
    WatchList watches;
  };
  struct Cycle {
    int number = 0;
    std::shared_ptr<Watch> watch;
    std::shared_ptr<const Setup> setup;
  };

  std::shared_ptr<const Setup> CurrentSetup() const;
  // Starts one more thread when the queued cycles outnumber the threads waiting for one
  // and fewer than kThreads run; hands the threads that ended to `ended` for joining.
  void AddThreadIfNeeded(std::vector<std::jthread>& ended);
  // The thread that waited last waits for the next start to come due: wakes it to look
  // again, or starts a thread when none waits.
  void WakeTimekeeper(std::vector<std::jthread>& ended);
  void StartThread();
  void JoinEnded(std::vector<std::jthread>& ended);
  // The numbers of the starts due now, taken off the list.
  std::vector<int> TakeDueSlots();
  void Work(std::stop_token stop);
  void Run(const Cycle& cycle);
  void Report();

  WatchServices services_;
  RatePacer& pacer_;
  std::function<void(const std::string&)> report_;
  CycleScheduler scheduler_;
  mutable std::mutex setupMutex_;  // guards setup_
  std::shared_ptr<const Setup> setup_;
  // The watch refused when the last pause began; after the pause, the watches before it
  // wait until it has had its turn. 0 when every watch may start.
  std::atomic<int> resumeFrom_{0};

  const std::chrono::milliseconds idleExpiry_;
  // A thread waiting for a cycle, woken alone when it is handed one.
  struct Waiter {
    std::condition_variable_any changed;
    bool handed = false;  // guarded by queueMutex_
    bool nudged = false;  // guarded by queueMutex_: the starts due changed
  };
  // A start of a tick: Start(number) at `due`.
  struct Slot {
    std::chrono::steady_clock::time_point due;
    int number = 0;
  };
  std::mutex queueMutex_;  // guards everything below but stop_
  std::deque<Cycle> queue_;
  std::vector<Slot> slots_;             // the starts to come, the soonest first
  int slotTakers_ = 0;                  // threads running due starts, each to take a cycle after
  std::vector<Waiter*> idle_;           // threads waiting for a cycle, the latest last
  std::size_t handed_ = 0;              // threads handed a cycle they have not yet taken
  int running_ = 0;                     // threads started and not ended by expiry
  std::vector<std::thread::id> ended_;  // threads that ended by expiry, not yet joined
  std::stop_source stop_;
  // Every thread started and not yet joined; last: destroyed before what they use.
  std::vector<std::jthread> threads_;
};

}  // namespace vantrel
