#pragma once

// The watch engine: runs every watch's cycles on one network thread of its own, without
// blocking. A cycle's steps (search, fetch, compare) are driven by the answers as they
// come in on a transfer loop (libcurl's multi interface over epoll), and the planner's
// timers (the tick, the stagger, budget waits, pauses) and the requests' deadlines live in
// the same loop, so the engine keeps every watch on time however far away the service is
// and however many watches there are, with one thread.
//
// The engine alone keeps each watch's remembered price, keyed by its search (league and
// query, and which of equal searches it is): a new list of watches, or a watch removed and
// added again during the run, keeps its price, so a reload never raises an alert of its
// own. A cycle takes its watch's settings as a value; a cycle that runs while the list is
// replaced ends with the settings it began with.
//
// Owned by main() with the transfer loop and the listener, which outlive it. The public
// members are called on any thread; everything else happens on the engine's thread, which
// the constructor starts and Stop (or the destructor) ends, cancelling every request.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/engine/engine_listener.h"
#include "app/engine/service_word.h"
#include "app/engine/trade_requests.h"
#include "app/engine/watch_cycle.h"
#include "app/engine/watch_planner.h"
#include "app/engine/watch_state.h"
#include "app/pacing/rate_pacer.h"
#include "http/body_budget.h"
#include "http/transfer_loop.h"
#include "script/engine_heap.h"

namespace vantrel {

class WatchEngine {
 public:
  // The response bodies in flight together stay within this, whatever the number of
  // watches; each one also stays within its own cap.
  static constexpr std::size_t kBodiesInFlight = std::size_t{32} << 20;

  struct Options {
    ServiceTrust trust;
    std::string host;  // names the service in the lines said
    std::size_t bodiesInFlight = kBodiesInFlight;
    // The clocks of the pauses; the system's when empty. (The planner's ticks run on the
    // steady clock.)
    std::optional<RatePacer::Clock> pacerClock;
    // How often every watch is offered a start, and what each request may cost; tests
    // shorten them to see many ticks or a deadline soon.
    std::chrono::milliseconds tick = WatchPlanner::kTick;
    RequestLimits searchLimits = SearchLimits();
    RequestLimits fetchLimits = FetchLimits();
    // The script engines' heaps of the answers' documents come from here (the program's
    // pool); null: the process's shared pool.
    EngineHeapPool* heaps = nullptr;
  };

  // Starts the engine's thread with no watch; SetWatches gives it some.
  WatchEngine(TransferLoop& loop, EngineListener& listener, Options options);
  ~WatchEngine();
  WatchEngine(const WatchEngine&) = delete;
  WatchEngine& operator=(const WatchEngine&) = delete;

  // The watches to run from the next slot on, searching at `endpoints`.
  void SetWatches(TradeEndpoints endpoints, std::vector<WatchSettings> watches);

  // Holds all watching (no cycle starts; running ones end) or lets it go on.
  void SetHeld(bool held);

  // Ends every cycle at once (requests in flight are cancelled) and joins the thread.
  // Nothing is told to the listener after it returns.
  void Stop();

  // How many cycles run now (for tests).
  int RunningCycles() const;

  // The watches' states as the engine last published them. While someone asks (at least
  // every few seconds), the engine publishes what changed, a few times a second at most,
  // at the end of its rounds, and before it sleeps; it is never woken for it. Never
  // asked, they cost nothing.
  EngineStates States();

 private:
  struct Entry {
    WatchSettings settings;
    std::string key;  // of the remembered price
  };
  struct Cycle;
  // What the engine keeps of a watch's cycles for its state, by key.
  struct Track {
    std::deque<std::chrono::system_clock::time_point> checks;  // of the last minute
    std::optional<double> lastPrice;
    WatchCondition condition = WatchCondition::Checking;  // from its cycles alone
    int failuresInARow = 0;
    int status = 0;
  };
  using Time = WatchPlanner::Time;

  void Run(std::stop_token stop);
  void TakeCommands(Time now);
  void StartCycle(int position, Time now);
  void Searched(std::uint64_t serial, std::optional<TransferResult> result);
  void Fetched(std::uint64_t serial, std::optional<TransferResult> result);
  void End(std::uint64_t serial);
  void CancelAll();
  void NoteCycle(const std::string& key, const CycleResult& result);
  // Publishes the states at the end of a round when someone looks, at most every
  // kPublishEvery unless the engine is about to sleep until `wake`.
  void MaybePublish(Time now, Time wake);
  void Publish(Time now);

  TransferLoop& loop_;
  EngineListener& listener_;
  const Options options_;
  BodyBudget bodies_;

  // Touched by the engine's thread only.
  RatePacer pacer_;
  WatchPlanner planner_;
  ServiceWord word_;
  TradeEndpoints endpoints_;
  std::vector<Entry> watches_;
  std::unordered_map<std::string, std::int32_t> remembered_;  // by key
  std::unordered_map<std::uint64_t, std::unique_ptr<Cycle>> cycles_;
  std::unordered_set<std::string> runningKeys_;
  std::unordered_map<std::string, Track> tracks_;  // by key
  std::uint64_t lastSerial_ = 0;
  bool stopping_ = false;

  // Commands from other threads, taken at the top of each round.
  mutable std::mutex mutex_;
  std::optional<std::pair<TradeEndpoints, std::vector<WatchSettings>>> newWatches_;
  std::optional<bool> newHeld_;
  int running_ = 0;  // cycles running, for RunningCycles()
  EngineStates published_;
  Time lastAsked_{};  // guarded by mutex_

  Time lastPublished_{};  // the engine's thread only

  std::jthread thread_;  // last: starts once every member above exists
};

}  // namespace vantrel
