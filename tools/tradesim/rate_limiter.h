#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "faults.h"

namespace vantrel::tradesim {

using LimiterClock = std::chrono::steady_clock;

// The service's rate limit, per client address and per endpoint (search and fetch
// separately): a budget of requests in a sliding window. A request over the budget is
// answered 429 with Retry-After, the seconds until the window has room again, and the
// client is restricted until then. A client that sends again while restricted — later than
// `grace` after its first 429, which spares requests already under way — earns the
// penalty: every request to that endpoint is refused for `penalty`. Off by default.
// Thread-safe; time is passed in, so that tests can drive it.
class RateLimiter {
 public:
  struct Rule {
    int budget = 5;
    LimiterClock::duration window = std::chrono::seconds(10);
  };
  struct Config {
    bool enabled = false;
    Rule search;
    Rule fetch;
    LimiterClock::duration penalty = std::chrono::seconds(60);
    LimiterClock::duration grace = std::chrono::seconds(1);

    static bool FromJson(const nlohmann::json& settings, Config& config, std::string& error);
    nlohmann::json ToJson() const;
  };
  struct Decision {
    bool allowed = true;
    int retryAfterSeconds = 0;    // for a refused request: whole seconds, at least 1
    bool penaltyStarted = false;  // this request earned the penalty
    bool inPenalty = false;       // refused because a penalty runs
  };

  RateLimiter();
  explicit RateLimiter(const Config& config) : config_(config) {}

  Decision Check(const std::string& client, Endpoint endpoint, LimiterClock::time_point now);
  // Replaces the rules and forgets every client.
  void Configure(const Config& config);
  Config config();
  // The rules, the totals and each client's state.
  nlohmann::json ToJson(LimiterClock::time_point now);
  int penalties();

 private:
  struct ClientState {
    std::deque<LimiterClock::time_point> accepted;  // within the window
    LimiterClock::time_point restrictedSince{};
    LimiterClock::time_point restrictedUntil{};
    LimiterClock::time_point penaltyUntil{};
    long acceptedCount = 0;
    long refusedCount = 0;
    int penalties = 0;
  };

  std::mutex mutex_;
  Config config_;
  std::map<std::pair<std::string, Endpoint>, ClientState> clients_;
  int penalties_ = 0;
  long refused_ = 0;
};

}  // namespace vantrel::tradesim
