#include "app/pacing/rate_limit_headers.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "base/ascii.h"

namespace vantrel {
namespace {

constexpr std::string_view kPrefix = "x-rate-limit-";
// Numbers saturate here while they are read: far above every cap, far below an overflow.
constexpr std::int64_t kSaturated = std::int64_t{1} << 50;

std::string_view Trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::string Lower(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
  return lower;
}

// Calls `each` with every trimmed item of a comma-separated list.
template <typename Each>
void ForEachItem(std::string_view list, Each each) {
  while (true) {
    const std::size_t comma = list.find(',');
    each(Trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// The rate-limit lines of a header block by the lower-case rest of their name
// ("rules", "ip", "ip-state"); lines of one name are joined as one list.
struct RateLimitLines {
  std::map<std::string, std::string, std::less<>> values;
  bool tooLarge = false;
};

RateLimitLines Collect(std::string_view block) {
  RateLimitLines lines;
  std::size_t bytes = 0;
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    if (name.size() <= kPrefix.size() || !startsWithIgnoringAsciiCase(name, kPrefix)) continue;
    const std::string_view value = Trimmed(line.substr(colon + 1));
    bytes += name.size() + value.size();
    if (value.size() > kMaxRateLimitValueBytes || bytes > kMaxRateLimitHeaderBytes) {
      lines.values.clear();
      lines.tooLarge = true;
      return lines;
    }
    const auto [it, added] = lines.values.try_emplace(Lower(name.substr(kPrefix.size())), value);
    if (!added) it->second.append(",").append(value);
  }
  return lines;
}

const std::string* Find(const RateLimitLines& lines, std::string_view key) {
  const auto it = lines.values.find(key);
  return it == lines.values.end() ? nullptr : &it->second;
}

// A non-negative decimal number, saturated; empty when the text is anything else.
std::optional<std::int64_t> Number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kSaturated);
  }
  return value;
}

// "a:b:c" as three numbers; a period (the second) of 0 is out of range.
std::optional<std::array<std::int64_t, 3>> Triplet(std::string_view text) {
  std::array<std::int64_t, 3> fields{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t colon = text.find(':');
    if ((i < 2) == (colon == std::string_view::npos)) return std::nullopt;
    const auto field = Number(Trimmed(text.substr(0, colon)));
    if (!field) return std::nullopt;
    fields[i] = *field;
    text.remove_prefix(i < 2 ? colon + 1 : text.size());
  }
  if (fields[1] == 0) return std::nullopt;
  return fields;
}

std::int64_t UpToADay(std::int64_t seconds) { return std::min(seconds, kLongestRateLimitSeconds); }

// The days a period spans, rounded up; 1 for a day or less.
std::int64_t DaysSpanned(std::int64_t periodSeconds) {
  return (periodSeconds + kLongestRateLimitSeconds - 1) / kLongestRateLimitSeconds;
}

std::vector<RateLimit> Limits(std::string_view value, bool& whole) {
  std::vector<RateLimit> limits;
  ForEachItem(value, [&](std::string_view item) {
    const auto t = Triplet(item);
    if (!t || (*t)[0] == 0) {
      whole = false;
      return;
    }
    const auto [hits, period, restriction] = *t;
    // Cut first, then spread over the days: each step only lowers the hits.
    const std::int64_t perDay = std::min(hits, kMaxRateLimitHits) / DaysSpanned(period);
    limits.push_back({std::max<std::int64_t>(perDay, 1), UpToADay(period), UpToADay(restriction)});
  });
  return limits;
}

std::vector<RateLimitUse> State(std::string_view value, bool& whole) {
  std::vector<RateLimitUse> state;
  ForEachItem(value, [&](std::string_view item) {
    const auto t = Triplet(item);
    if (!t) {
      whole = false;
      return;
    }
    const auto [used, period, restricted] = *t;
    // Use over a longer period, read as a day's, counts for more than it did: never less.
    state.push_back({std::min(used, kMaxRateLimitHits), UpToADay(period), UpToADay(restricted)});
  });
  return state;
}

bool IsRuleName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

std::optional<RateLimitAnnouncement> ParseRateLimitHeaders(const Text& headers) {
  const RateLimitLines lines = Collect(headers.view());
  RateLimitAnnouncement announcement;
  if (lines.tooLarge) {
    announcement.whole = false;
    return announcement;
  }
  const std::string* ruleList = Find(lines, "rules");
  if (ruleList == nullptr || Trimmed(*ruleList).empty()) return std::nullopt;

  std::set<std::string, std::less<>> seen;  // lower-case names already read
  ForEachItem(*ruleList, [&](std::string_view name) {
    if (!IsRuleName(name)) {
      announcement.whole = false;
      return;
    }
    std::string key = Lower(name);
    if (seen.contains(key)) return;
    RateLimitRule rule{std::string(name), {}, {}};
    if (const std::string* limits = Find(lines, key)) {
      rule.limits = Limits(*limits, announcement.whole);
    } else {
      announcement.whole = false;
    }
    if (const std::string* state = Find(lines, key + "-state")) {
      rule.state = State(*state, announcement.whole);
    }
    seen.insert(std::move(key));
    announcement.rules.push_back(std::move(rule));
  });
  if (const std::string* policy = Find(lines, "policy"))
    announcement.policy = policy->substr(0, 128);
  return announcement;
}

}  // namespace vantrel
