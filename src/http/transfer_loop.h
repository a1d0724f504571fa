#pragma once

// The one transfer loop of the program. Every request of both request routines is handed
// to it: one libcurl multi handle, driven by one thread of its own, so that all requests
// share one cache of kept-alive connections (a watch's search and fetch reuse the open TLS
// connection to the service). The loop waits on the sockets of its transfers and on a
// wake-up, never on a tick: it sleeps until a socket is ready, a new transfer or a stop
// request arrives, or the nearest stall limit or deadline of a transfer falls due.
//
// Internal to the http library (it pulls in <curl/curl.h>). The loop is made on first use and lives
// until the program's static objects are destroyed; its thread is owned by it and joined then.
// Callers block in run() on their own thread; the callbacks of a transfer run on the loop's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "http/curl_handles.h"

namespace vantrel {

// How a transfer handed to the loop ended.
enum class LoopEnd {
  Finished,    // libcurl finished it; see the code
  StallLimit,  // its supervisor found a phase without progress for too long
  Deadline,    // its supervisor found its total deadline passed
  Cancelled,   // the calling thread's stop signal was raised
  Refused,     // the loop could not take it
};

struct LoopOutcome {
  LoopEnd end = LoopEnd::Refused;
  int curlCode = 0;  // CURLcode when Finished
};

// Watches one transfer's progress. Called on the loop's thread after each round of work.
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
  static TransferLoop& instance();

  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Runs the configured `easy` to its end and returns how it ended. Blocks the calling
  // thread; gives up at once, with LoopEnd::Cancelled, when the calling thread's stop signal
  // (CurrentStopToken) is raised. `easy` and `supervisor` belong to the loop until then.
  LoopOutcome run(CURL* easy, TransferSupervisor& supervisor);

 private:
  struct Job;
  TransferLoop();
  void loop(std::stop_token stop);
  void finish(Job& job, LoopEnd end, int curlCode);
  void wake();

  CurlShare share_;  // TLS sessions and name lookups; touched on the loop's thread only
  CurlMulti multi_;  // holds the connection cache; driven by the loop's thread only
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<Job*> incoming_;            // handed over, not yet added; guarded by mutex_
  std::vector<std::uint64_t> cancelled_;  // ids of jobs whose stop was requested; mutex_
  std::uint64_t lastId_ = 0;              // guarded by mutex_
  std::jthread thread_;                   // last: starts once everything above exists
};

}  // namespace vantrel
