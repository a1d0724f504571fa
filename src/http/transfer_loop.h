#pragma once

// The one transfer loop of the program. Every request of both request routines is handed
// to it: one libcurl multi handle, so that all requests share one cache of kept-alive
// connections (a watch's search and fetch reuse the open TLS connection to the service).
//
// The loop has no thread of its own: the threads waiting for their transfers take turns
// driving it. One of them leads, runs every transfer in the handle and waits on their
// sockets; the others wait for their transfer to end or for the lead to fall free, which
// it does when the leader's own transfer has ended. A thread that requests alone (the
// usual case) thus runs its transfer itself, without handing it to another thread and
// back. The leader waits on the sockets and on a wake-up, never on a tick: it sleeps until
// a socket is ready, a new transfer or a stop request arrives, or the nearest stall limit
// or deadline of a transfer falls due.
//
// Internal to the http library (it pulls in <curl/curl.h>). The loop is made on first use
// and lives until the program's static objects are destroyed. Callers block in run() on
// their own thread; the callbacks of a transfer run on whichever caller leads meanwhile.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

// Watches one transfer's progress. Called by the leading thread after each round of work.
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
  // Drives every transfer until `own` has ended; called by the leading thread only.
  void lead(Job& own);
  void finish(Job& job, LoopEnd end, int curlCode);
  void wake();

  CurlShare share_;           // TLS sessions and name lookups; touched by the leading thread only
  CurlMulti multi_;           // holds the connection cache; driven by the leading thread only
  std::vector<Job*> active_;  // the transfers in multi_; touched by the leading thread only
  std::mutex mutex_;
  std::condition_variable changed_;       // a job ended, or the lead fell free
  std::vector<Job*> incoming_;            // handed over, not yet added; guarded by mutex_
  std::vector<std::uint64_t> cancelled_;  // ids of jobs whose stop was requested; mutex_
  std::uint64_t lastId_ = 0;              // guarded by mutex_
  bool leading_ = false;                  // a thread drives the loop; guarded by mutex_
  bool closing_ = false;  // the program is ending: no more transfers; guarded by mutex_
  int callers_ = 0;       // threads inside run(); guarded by mutex_
};

}  // namespace vantrel
