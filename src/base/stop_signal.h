#pragma once

// The stop signal of the work running on the calling thread. A thread that the program
// owns installs its std::stop_token with ScopedStopToken for the length of its work;
// every blocking wait below it (a transfer waiting on its sockets, a pause, the script
// engine's budget check) asks CurrentStopToken() and gives up once a stop is requested.
// A thread that installed nothing gets a token that never stops.

#include <stop_token>

namespace vantrel {

namespace detail {
inline thread_local std::stop_token currentStopToken;
}

inline const std::stop_token& CurrentStopToken() { return detail::currentStopToken; }

inline bool StopRequested() { return detail::currentStopToken.stop_requested(); }

// Installs `token` as the calling thread's stop signal until destruction, then restores
// the one before. Stays on the thread that made it.
class ScopedStopToken {
 public:
  explicit ScopedStopToken(std::stop_token token) : previous_(std::move(detail::currentStopToken)) {
    detail::currentStopToken = std::move(token);
  }
  ~ScopedStopToken() { detail::currentStopToken = std::move(previous_); }
  ScopedStopToken(const ScopedStopToken&) = delete;
  ScopedStopToken& operator=(const ScopedStopToken&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace vantrel
