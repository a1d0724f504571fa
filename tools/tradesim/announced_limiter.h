#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "faults.h"
#include "https_server.h"
#include "rate_limiter.h"

namespace vantrel::tradesim {

// The service's announced budgets, per client address and endpoint: every answer of the
// search and fetch endpoints carries the rule "Ip" in rate-limit headers (its limits as
// hits:period:restriction and the state as used:period:restricted). Every request counts,
// and so do those of an unseen other client on the same address, one per endpoint every
// `otherEvery`. A request that takes any limit over its hits is refused with 429 and
// restricts the address for that limit's whole restriction period; requests while
// restricted are refused too. Off by default. Thread-safe; time is passed in.
class AnnouncedLimiter {
 public:
  struct Limit {
    int hits = 0;
    int periodSeconds = 0;
    int restrictionSeconds = 0;
  };
  struct Config {
    bool enabled = false;
    std::vector<Limit> search;
    std::vector<Limit> fetch;
    LimiterClock::duration otherEvery{0};  // zero: no other client
  };
  struct Decision {
    bool allowed = true;
    int retryAfterSeconds = 0;
    HeaderList headers;  // the rate-limit headers of the answer
  };

  // "5:10:60,15:60:300" as limits; false when malformed.
  static bool ParseLimits(std::string_view text, std::vector<Limit>& limits);

  void Configure(const Config& config);
  bool enabled();
  Decision Check(const std::string& client, Endpoint endpoint, LimiterClock::time_point now);
  // The requests refused, those over a budget, and each address's counts.
  nlohmann::json ToJson();

 private:
  struct ClientState {
    std::deque<LimiterClock::time_point> requests;  // of this address, the other client's too
    LimiterClock::time_point otherNext{};
    bool seen = false;
    LimiterClock::time_point restrictedUntil{};
  };

  std::mutex mutex_;
  Config config_;
  std::map<std::pair<std::string, Endpoint>, ClientState> clients_;
  long refused_ = 0;
  long overBudget_ = 0;
  long otherRequests_ = 0;
};

}  // namespace vantrel::tradesim
