#pragma once

// A transfer loop: one libcurl multi handle, driven by its sockets through epoll, so that
// any number of requests run side by side on one thread and share one cache of kept-alive
// connections (a watch's search and fetch reuse the open TLS connection to the service).
// Nothing in it busy-waits: a round sleeps in epoll until a socket is ready, libcurl's own
// timer or a transfer's stall limit or deadline falls due, the caller's own wake-up time
// comes, or wake() is called.
//
// Two ways to use it:
//   - An owner thread drives it round after round (drive()) and starts transfers without
//     waiting for them (start()); their ends are told on that thread, from inside drive().
//     The watch engine does this on its network thread.
//   - A caller without a thread of its own blocks in run() until its transfer has ended.
//     The blocked callers take turns driving the loop: one leads a round at a time, the
//     others wait for their transfer to end or for the lead to fall free. A thread that
//     requests alone thus runs its transfer itself. The request routines do this, on the
//     loop that shared() gives.
// Both may use one loop; an owner that wants to drive while a blocked caller leads takes
// over at the end of that caller's round.
//
// Owned by whoever made it (main() owns the watch engine's; shared() is made on first use
// and lives until static objects are destroyed). Every member is callable from any thread;
// drive() from one thread at a time. Destruction ends every transfer still running as
// cancelled and waits for the callers blocked in run().

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/curl_easy.h"

namespace vantrel {

// How a transfer handed to the loop ended.
enum class LoopEnd {
  Finished,    // libcurl finished it; see the code
  StallLimit,  // its supervisor found a phase without progress for too long
  Deadline,    // its supervisor found its total deadline passed
  Cancelled,   // the caller's stop signal was raised, cancel() was called, or the loop ended
  Refused,     // the loop could not take it
};

struct LoopOutcome {
  LoopEnd end = LoopEnd::Refused;
  int curlCode = 0;  // CURLcode when Finished
};

// Watches one transfer's progress. Called by the driving thread after each round of work.
class TransferSupervisor {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~TransferSupervisor() = default;
  // When the transfer must next be looked at (Clock::time_point::max() for never); sets
  // `end` to StallLimit or Deadline when a limit has passed.
  virtual Clock::time_point check(Clock::time_point now, LoopEnd* end) = 0;
};

class TransferLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Done = std::function<void(LoopOutcome)>;

  // The loop of callers that bring none of their own.
  static TransferLoop& shared();

  TransferLoop();
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Runs the configured `easy` to its end and returns how it ended. Blocks the calling
  // thread; gives up at once, with LoopEnd::Cancelled, when the calling thread's stop
  // signal (CurrentStopToken) is raised. `easy` and `supervisor` belong to the loop until
  // then.
  LoopOutcome run(CURL* easy, TransferSupervisor& supervisor);

  // Hands the configured `easy` to the loop and returns at once with an id for cancel().
  // `done` is called exactly once, on the thread driving the loop (from inside drive() or
  // a blocked caller's round, or from the destructor), after which the loop no longer
  // touches `easy` or `supervisor`. Returns 0, with `done` not called, when the loop
  // cannot take transfers (libcurl is unusable or the loop is ending).
  std::uint64_t start(CURL* easy, TransferSupervisor& supervisor, Done done);

  // Ends the transfer as cancelled (its `done` is called by the driving thread); nothing
  // when it has ended already.
  void cancel(std::uint64_t id);

  // One round on the calling thread: takes on the transfers handed over, waits until a
  // socket is ready, a limit falls due, `until` comes or wake() is called, and does the
  // work that is due, calling the `done` of each transfer that ended. Returns at once when
  // `until` has passed, after the work that was due.
  void drive(Clock::time_point until);

  // Ends the current or next wait of drive() at once.
  void wake();

  // The transfers running or handed over and not yet ended.
  std::size_t active() const;

  // Idle connections kept for reuse, at the most (libcurl's own default is small).
  void setConnectionCacheSize(long connections);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
