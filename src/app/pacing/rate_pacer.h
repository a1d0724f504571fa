#pragma once

// Keeps the watches within the trade service's rate limit. When the service answers
// 429 (too many requests) or 503 with a Retry-After header, every watch pauses until
// that time; a 429 without a usable Retry-After pauses for the back-off. The back-off
// starts at kFirstBackOff and doubles with every 429, whether or not it carried a usable
// Retry-After (each says the watches went too fast), up to kLongestBackOff; it is
// forgotten after kQuietPeriod without a 429. A 503 leaves the back-off as it is. No
// pause is longer than kLongestPause. While the service never answers 429 the pacer
// changes nothing.
//
// Shared by all watch threads (each reports its answers) and the user-interface thread
// (which asks before starting a watch); every member takes the pacer's own lock, and the
// report function is called after that lock is released.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace vantrel {

class RatePacer {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using Seconds = std::chrono::seconds;

  static constexpr Seconds kFirstBackOff{5};
  static constexpr Seconds kLongestBackOff{300};
  static constexpr Seconds kQuietPeriod{600};
  static constexpr Seconds kLongestPause{3600};

  struct Clock {
    std::function<SteadyTime()> steadyNow;
    std::function<std::chrono::system_clock::time_point()> wallNow;
  };
  static Clock SystemClock();

  // `report` receives the one line said when a pause starts and when it ends.
  explicit RatePacer(std::function<void(const std::string&)> report);
  RatePacer(std::function<void(const std::string&)> report, Clock clock);

  // Takes note of an answer's status and header lines ("Name: value" lines ended by
  // CR LF). Status 0 (no answer) and every other status leave the pacer as it is.
  // True when this answer started a pause.
  bool OnAnswer(int status, const Text& headers);

  // True while the watches must send nothing. Says once that a pause has ended.
  bool Paused();

  // How long the current pause still lasts; zero when there is none.
  std::chrono::milliseconds PauseLeft();

 private:
  // The lines to say once the lock is released.
  using Lines = std::vector<std::string>;
  void Say(const Lines& lines) const;
  // True when a pause starts.
  bool PauseFor(Seconds length, SteadyTime now, Lines& lines);
  bool PausedLocked(SteadyTime now, Lines& lines);

  std::mutex mutex_;
  std::function<void(const std::string&)> report_;
  Clock clock_;
  std::optional<SteadyTime> pausedUntil_;
  Seconds nextBackOff_ = kFirstBackOff;  // what the next bare 429 pauses for
  std::optional<SteadyTime> last429_;
};

// The delay a Retry-After value asks for: delta seconds ("120") or an HTTP date, taken
// against `now`. Empty when the value is malformed or lies in the past; capped at
// RatePacer::kLongestPause.
std::optional<std::chrono::seconds> RetryAfterDelay(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// The value of the first header line named `name` (ASCII case-insensitive), trimmed;
// empty when there is none.
std::optional<std::string> HeaderLineValue(const Text& headers, std::string_view name);

}  // namespace vantrel
