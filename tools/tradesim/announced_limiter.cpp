/*
 * Keeps announced per-address budgets. ParseLimits turns "hits:period:restriction" lists into
 * Limit values. Check works under one mutex, per client and endpoint. It records each search or
 * fetch request and adds the periodic requests of the other client. It refuses a request while a
 * restriction runs or when any limit's window holds more than its hits, and it builds the
 * rate-limit headers from the same counts. Configure replaces the settings and forgets every
 * client and counter, and ToJson reports the counters.
 */
#include "announced_limiter.h"

#include <algorithm>
#include <charconv>

namespace vantrel::tradesim {
namespace {

// Rounds up to whole seconds and never goes below zero: 1 ms and 1000 ms give 1, 1001 ms gives 2,
// and -2000 ms gives 0.
int CeilSeconds(LimiterClock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::max<long long>(0, (ms + 999) / 1000));
}

// Only a number that fills the whole text counts, so an empty field or "5x" fails.
bool ParseInt(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Splits at commas, and each item at its first two colons: "5:10:60,15:60:300" gives two limits.
// An item with fewer than two colons fails, and so does one with a third colon, since the last
// field then cannot parse. Hits or a period below 1 fail too, and empty text gives false.
bool AnnouncedLimiter::ParseLimits(std::string_view text, std::vector<Limit>& limits) {
  limits.clear();
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t a = item.find(':');
    const std::size_t b = a == std::string_view::npos ? a : item.find(':', a + 1);
    if (b == std::string_view::npos) return false;
    Limit limit;
    if (!ParseInt(item.substr(0, a), limit.hits) ||
        !ParseInt(item.substr(a + 1, b - a - 1), limit.periodSeconds) ||
        !ParseInt(item.substr(b + 1), limit.restrictionSeconds) || limit.hits < 1 ||
        limit.periodSeconds < 1 || limit.restrictionSeconds < 0) {
      return false;
    }
    limits.push_back(limit);
  }
  return !limits.empty();
}

void AnnouncedLimiter::Configure(const Config& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
  // Restrictions and request windows built under the old settings do not carry over.
  clients_.clear();
  refused_ = overBudget_ = otherRequests_ = 0;
}

bool AnnouncedLimiter::enabled() {
  std::lock_guard lock(mutex_);
  return config_.enabled;
}

AnnouncedLimiter::Decision AnnouncedLimiter::Check(const std::string& client, Endpoint endpoint,
                                                   LimiterClock::time_point now) {
  std::lock_guard lock(mutex_);
  Decision decision;
  if (!config_.enabled || endpoint == Endpoint::kOther) return decision;
  const std::vector<Limit>& limits = endpoint == Endpoint::kSearch ? config_.search : config_.fetch;
  ClientState& state = clients_[{client, endpoint}];
  if (!state.seen) {
    state.seen = true;
    // The other client's first request falls half an interval after the address is first seen:
    // with otherEvery 1000 ms and first sight at t, its requests come at t+500, t+1500 and so on.
    state.otherNext = now + config_.otherEvery / 2;
  }
  if (config_.otherEvery.count() > 0) {
    // Catches up on every tick that has passed since the last call, however long ago, and counts
    // each one into the window.
    for (; state.otherNext <= now; state.otherNext += config_.otherEvery) {
      state.requests.push_back(state.otherNext);
      ++otherRequests_;
    }
  }

  // A request during a restriction is refused without being recorded, so it neither fills the
  // window nor lengthens the restriction.
  if (now < state.restrictedUntil) {
    decision.allowed = false;
  } else {
    state.requests.push_back(now);
    for (const Limit& limit : limits) {
      const auto since = now - std::chrono::seconds(limit.periodSeconds);
      const auto used = std::count_if(state.requests.begin(), state.requests.end(),
                                      [&](auto t) { return t > since; });
      // The count includes this request. With 5:10:60 and five requests already in the last 10 s,
      // used is 6, so the request is refused and the address restricted for 60 s. The longest
      // restriction among the broken limits wins, and the refused request stays counted.
      if (used > limit.hits) {
        decision.allowed = false;
        state.restrictedUntil =
            std::max(state.restrictedUntil, now + std::chrono::seconds(limit.restrictionSeconds));
      }
    }
    if (!decision.allowed) ++overBudget_;
  }
  if (!decision.allowed) {
    ++refused_;
    // At least 1 even when no restriction time is left, as with a restriction of 0 s.
    decision.retryAfterSeconds = std::max(1, CeilSeconds(state.restrictedUntil - now));
  }
  // Drops history older than an hour, after the counting above, so the deque stays bounded.
  while (!state.requests.empty() && now - state.requests.front() > std::chrono::hours(1)) {
    state.requests.pop_front();
  }

  std::string rule;
  std::string used;
  // The rule header lists each limit as configured, such as "5:10:60". The state header gives that
  // limit's current count, its period and the seconds of restriction left, such as "6:10:60" right
  // after the refusal traced above.
  for (const Limit& limit : limits) {
    const auto since = now - std::chrono::seconds(limit.periodSeconds);
    const auto count = std::count_if(state.requests.begin(), state.requests.end(),
                                     [&](auto t) { return t > since; });
    const std::string period = std::to_string(limit.periodSeconds);
    if (!rule.empty()) rule += ',';
    rule.append(std::to_string(limit.hits)).append(":").append(period).append(":");
    rule.append(std::to_string(limit.restrictionSeconds));
    if (!used.empty()) used += ',';
    used.append(std::to_string(count)).append(":").append(period).append(":");
    used.append(std::to_string(CeilSeconds(state.restrictedUntil - now)));
  }
  decision.headers = {
      {"X-Rate-Limit-Policy",
       endpoint == Endpoint::kSearch ? "trade-search-request-limit" : "trade-fetch-request-limit"},
      {"X-Rate-Limit-Rules", "Ip"},
      {"X-Rate-Limit-Ip", rule},
      {"X-Rate-Limit-Ip-State", used}};
  return decision;
}

nlohmann::json AnnouncedLimiter::ToJson() {
  std::lock_guard lock(mutex_);
  return {{"enabled", config_.enabled},
          {"refused", refused_},
          {"over_budget", overBudget_},
          {"other_requests", otherRequests_}};
}

}  // namespace vantrel::tradesim
