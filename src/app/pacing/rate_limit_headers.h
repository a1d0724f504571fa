#pragma once

// The budgets a trade service announces on each answer, per endpoint:
//   X-Rate-Limit-Policy: trade-search-request-limit
//   X-Rate-Limit-Rules: Account,Ip
//   X-Rate-Limit-Ip: 5:10:60,15:60:300          (hits:period:restriction, seconds)
//   X-Rate-Limit-Ip-State: 1:10:0,4:60:0        (used:period:restricted)
// Plain values, parsed on whichever watch thread received the answer.

#include <cstddef>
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
  // The limits that could be read; empty when the rule's limits were missing or none of
  // them could be read.
  std::vector<RateLimit> limits;
  // The counts that could be read; empty when the state was missing.
  std::vector<RateLimitUse> state;
};

struct RateLimitAnnouncement {
  std::string policy;
  std::vector<RateLimitRule> rules;  // in the order of X-Rate-Limit-Rules, without repeats
  // False when part of the announcement could not be read: its rate-limit lines are too
  // large, a rule name, limit or count is malformed or out of range, or a listed rule has
  // no limits header. Whatever could be read is in `rules` all the same.
  bool whole = true;
};

// The rate-limit lines (those named X-Rate-Limit-...) of one answer are read only while
// they stay within these sizes, so any announcement is read in bounded time and memory;
// beyond them the announcement is too large and nothing of it is read.
inline constexpr std::size_t kMaxRateLimitHeaderBytes = 16 * 1024;  // all lines together
inline constexpr std::size_t kMaxRateLimitValueBytes = 4 * 1024;    // one line's value

// Periods, restrictions and the restricted time left are read as announced up to a day.
// A longer period reads as a day with its hits divided by the days it spans (rounded up),
// so the rate allowed never rises; what allows less than one request a day reads as one
// a day, as a longer restriction reads as a day: the program remembers a day.
inline constexpr std::int64_t kLongestRateLimitSeconds = 24 * 60 * 60;
// Hit counts and used counts above this are cut to it. A cut hit count allows fewer
// requests than announced; a used count cut to it still fills every limit, whose hits are
// never above it, so no cut makes the program faster.
inline constexpr std::int64_t kMaxRateLimitHits = 1'000'000;

// The announcement in `headers` (the response header lines); empty when the answer
// names no rule (no X-Rate-Limit-Rules line, or only an empty one) and its rate-limit
// lines are not too large.
//
// A rule name is letters, digits, "-" and "_", at most 64 of them; names are compared
// without regard to case, as header names are. Lines of the same name are one list, as
// in HTTP. A triplet of other than three fields, a field that is not a decimal number,
// 0 hits or a period of 0 is malformed: it is passed over and the announcement is not
// whole, while the other triplets of the list are kept.
std::optional<RateLimitAnnouncement> ParseRateLimitHeaders(const Text& headers);

}  // namespace vantrel
