#pragma once

// What one endpoint of the trade service allows and how much of it is spent: the rules
// it announced, the last state it reported, and the program's own requests that are in
// flight or were answered within a rule's period. Owned by the CycleScheduler, which
// guards it with its lock; plain data otherwise.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/pacing/rate_limit_headers.h"

namespace vantrel {

// The requests of a limit the program may spend: all but one, so that one more request
// by another client does not tip the limit over; a limit of one request keeps that one.
inline std::int64_t UsableHits(const RateLimit& limit) {
  return limit.hits > 1 ? limit.hits - 1 : 1;
}

class EndpointBudget {
 public:
  using Time = std::chrono::steady_clock::time_point;

  enum class Knowledge {
    Unknown,    // no answer yet
    Silent,     // the answers announce no budget
    Announced,  // the budget is known
  };

  Knowledge knowledge() const { return knowledge_; }

  // A request is about to be sent (or reserved for a cycle that will send it).
  void Reserve() { ++inFlight_; }
  // A reserved request that will not be sent after all.
  void Release();
  // The answer of a reserved request came (status 0: none came). Takes note of the
  // budget it announces. True when the announced limits changed.
  bool Answered(int status, const Text& headers, Time now);

  // Whether `requests` more requests, sent now, stay within every known limit with a
  // margin of one, counting the requests in flight; always true while the budget is not
  // announced.
  bool Fits(int requests, Time now) const;

  // The tightest limit (the fewest usable hits per second); empty while the budget is
  // not announced.
  std::optional<RateLimit> Binding() const;

 private:
  struct Rule {
    std::string name;
    std::vector<RateLimit> limits;
    // Per limit: the requests of other clients that the last state showed, and when.
    std::vector<std::int64_t> othersUsed;
    Time reportedAt{};
    Time restrictedUntil{};
  };

  void Log(Time answered);
  void Update(const RateLimitAnnouncement& announcement, Time now, bool& changed);
  std::int64_t OwnWithin(std::int64_t periodSeconds, Time now) const;

  Knowledge knowledge_ = Knowledge::Unknown;
  int inFlight_ = 0;
  std::deque<Time> answered_;  // own answers, oldest first, kept for the longest period
  std::vector<Rule> rules_;
};

}  // namespace vantrel
