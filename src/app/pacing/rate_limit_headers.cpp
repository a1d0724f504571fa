#include "app/pacing/rate_limit_headers.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/pacing/rate_pacer.h"

namespace vantrel {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `each` with every trimmed item of a comma-separated list until it returns false.
template <typename Each>
void ForEachItem(std::string_view list, Each each) {
  while (true) {
    const std::size_t comma = list.find(',');
    if (!each(Trimmed(list.substr(0, comma)))) return;
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// A non-negative decimal number, cut to `cap`; empty when the text is anything else.
std::optional<std::int64_t> Number(std::string_view text, std::int64_t cap) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), cap);
  }
  return value;
}

// "a:b:c" as three capped numbers.
std::optional<std::array<std::int64_t, 3>> Triplet(std::string_view text,
                                                   const std::array<std::int64_t, 3>& caps) {
  std::array<std::int64_t, 3> fields{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t colon = text.find(':');
    if ((i < 2) == (colon == std::string_view::npos)) return std::nullopt;
    const auto field = Number(Trimmed(text.substr(0, colon)), caps[i]);
    if (!field) return std::nullopt;
    fields[i] = *field;
    text.remove_prefix(i < 2 ? colon + 1 : text.size());
  }
  return fields;
}

std::vector<RateLimit> Limits(std::string_view value) {
  std::vector<RateLimit> limits;
  bool sound = true;
  ForEachItem(value, [&](std::string_view item) {
    const auto t =
        Triplet(item, {kMaxRateLimitHits, kLongestRateLimitSeconds, kLongestRateLimitSeconds});
    sound = t && (*t)[0] > 0 && (*t)[1] > 0 && limits.size() < kMaxRateLimitsPerRule;
    if (sound) limits.push_back({(*t)[0], (*t)[1], (*t)[2]});
    return sound;
  });
  if (!sound) limits.clear();
  return limits;
}

std::vector<RateLimitUse> State(std::string_view value) {
  std::vector<RateLimitUse> state;
  bool sound = true;
  ForEachItem(value, [&](std::string_view item) {
    const auto t =
        Triplet(item, {kMaxRateLimitHits, kLongestRateLimitSeconds, kLongestRateLimitSeconds});
    sound = t && (*t)[1] > 0 && state.size() < kMaxRateLimitsPerRule;
    if (sound) state.push_back({(*t)[0], (*t)[1], (*t)[2]});
    return sound;
  });
  if (!sound) state.clear();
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
  const std::optional<std::string> ruleList = HeaderLineValue(headers, "X-Rate-Limit-Rules");
  if (!ruleList) return std::nullopt;
  RateLimitAnnouncement announcement;
  ForEachItem(*ruleList, [&](std::string_view name) {
    const bool repeated = std::any_of(announcement.rules.begin(), announcement.rules.end(),
                                      [&](const RateLimitRule& rule) { return rule.name == name; });
    if (IsRuleName(name) && !repeated) {
      RateLimitRule rule{std::string(name), {}, {}};
      const std::string header = "X-Rate-Limit-" + rule.name;
      if (auto value = HeaderLineValue(headers, header)) rule.limits = Limits(*value);
      if (auto value = HeaderLineValue(headers, header + "-State")) rule.state = State(*value);
      announcement.rules.push_back(std::move(rule));
    }
    return announcement.rules.size() < kMaxRateLimitRules;
  });
  if (announcement.rules.empty()) return std::nullopt;
  if (auto policy = HeaderLineValue(headers, "X-Rate-Limit-Policy")) {
    announcement.policy = policy->substr(0, 128);
  }
  return announcement;
}

}  // namespace vantrel
