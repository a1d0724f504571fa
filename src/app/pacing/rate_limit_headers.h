#pragma once

// The budgets a trade service announces on each answer, per endpoint:
//   X-Rate-Limit-Policy: trade-search-request-limit
//   X-Rate-Limit-Rules: Account,Ip
//   X-Rate-Limit-Ip: 5:10:60,15:60:300          (hits:period:restriction, seconds)
//   X-Rate-Limit-Ip-State: 1:10:0,4:60:0        (used:period:restricted)
// Plain values, parsed on whichever watch thread received the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace vantrel {

// One limit of a rule: at most `hits` requests in any `periodSeconds`; going over
// restricts for `restrictionSeconds`.
struct RateLimit {
  std::int64_t hits = 0;
  std::int64_t periodSeconds = 0;
  std::int64_t restrictionSeconds = 0;
  friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

// The service's count for one limit: requests seen in its period so far, and the seconds
// of restriction left (0 when none).
struct RateLimitUse {
  std::int64_t used = 0;
  std::int64_t periodSeconds = 0;
  std::int64_t restrictedSeconds = 0;
};

struct RateLimitRule {
  std::string name;
  // Empty when the rule's limits were missing or malformed: the answer names the rule
  // but says nothing usable about it.
  std::vector<RateLimit> limits;
  // Empty when the state was missing or malformed.
  std::vector<RateLimitUse> state;
};

struct RateLimitAnnouncement {
  std::string policy;
  std::vector<RateLimitRule> rules;  // in the order of X-Rate-Limit-Rules, without repeats
};

// No answer keeps more rules than this, nor more limits per rule: a header naming a
// thousand rules is read in bounded time and memory.
inline constexpr std::size_t kMaxRateLimitRules = 8;
inline constexpr std::size_t kMaxRateLimitsPerRule = 8;
// Periods and restrictions are cut to this; hit counts to kMaxRateLimitHits.
inline constexpr std::int64_t kLongestRateLimitSeconds = 3600;
inline constexpr std::int64_t kMaxRateLimitHits = 1'000'000;

// The announcement in `headers` (the response header lines); empty when the answer
// names no rule (no X-Rate-Limit-Rules, or no usable rule name in it).
//
// A rule name is letters, digits, "-" and "_". A limit with 0 hits or a period of 0, a
// negative or non-numeric field, or a triplet of other than three fields makes the
// rule's whole list malformed (left empty); so does a state of another shape. Numbers
// above the caps are cut to them.
std::optional<RateLimitAnnouncement> ParseRateLimitHeaders(const Text& headers);

}  // namespace vantrel
