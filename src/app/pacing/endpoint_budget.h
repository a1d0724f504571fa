#pragma once

// What one endpoint of the trade service allows and how much of it is spent: the rules
// it announced, the last state it reported, and the program's own requests that are in
// flight or were answered within a rule's period. Owned by the CycleScheduler, which
// guards it with its lock; plain data otherwise.
//
// Bad or unusual announcements only ever slow the endpoint down. An announcement read
// whole replaces the rules in force. One that is not whole (too large, malformed, out of
// range, or naming a rule without limits) adds the limits it could read to those of the
// last whole one, and the endpoint sends one request at a time until a whole announcement
// comes; an answer that announces nothing changes nothing. A reported restriction holds
// the endpoint until it ends, whichever limit it belongs to.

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
    Announced,  // a budget was announced (read whole or not)
  };

  Knowledge knowledge() const { return knowledge_; }

  // A request is about to be sent (or reserved for a cycle that will send it).
  void Reserve() { ++inFlight_; }
  // A reserved request that will not be sent after all.
  void Release();
  // The answer of a reserved request came (status 0: none came). Takes note of the
  // budget it announces. True when the limits in force changed, or whether the endpoint
  // goes one request at a time.
  bool Answered(int status, const Text& headers, Time now);

  // Whether `requests` more requests, sent now, stay within every known limit with a
  // margin of one, counting the requests in flight, and within one request in flight
  // while the last announcement could not be read whole; always true while no budget is
  // announced.
  bool Fits(int requests, Time now) const;

  // The tightest limit in force (the fewest usable hits per second); empty while the
  // budget is not announced or no limit of it could be read.
  std::optional<RateLimit> Binding() const;

 private:
  // A limit in force and what the service last said of other clients' use of it.
  struct Limit {
    RateLimit limit;
    std::int64_t othersUsed = 0;
    Time reportedAt{};
  };
  struct Rule {
    std::string name;
    std::vector<Limit> limits;
  };

  void Log(Time answered);
  void Update(const RateLimitAnnouncement& announcement, Time now, bool& changed);
  std::int64_t OwnWithin(std::int64_t periodSeconds, Time now) const;

  Knowledge knowledge_ = Knowledge::Unknown;
  int inFlight_ = 0;
  bool oneAtATime_ = false;  // the last announcement could not be read whole
  Time restrictedUntil_{};
  // Own answers, oldest first: those of the last day, and no more than any limit can hold.
  std::deque<Time> answered_;
  std::vector<RateLimitRule> lastWhole_;  // the rules of the last whole announcement
  std::vector<Rule> rules_;               // the rules in force
};

}  // namespace vantrel
