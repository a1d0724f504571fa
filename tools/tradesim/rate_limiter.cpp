/*
 * Decides, per client address and endpoint, whether a request may pass, and reads and prints the
 * limiter settings. Config::FromJson checks a JSON object against a copy of the current Config and
 * writes it back only on success, so a partial update works. Check moves one ClientState per
 * (client, endpoint) pair through three phases: counting accepted requests in a sliding window, a
 * short restriction once the budget is spent, and a penalty for a client that keeps sending past
 * the grace. Every member takes mutex_.
 */
#include "rate_limiter.h"

#include <cmath>

namespace vantrel::tradesim {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// Rounds up to whole seconds, with a floor of 1. The 1e-9 stops a whole number of seconds that
// comes out a hair above after the double conversion from rounding up once more. So 10 s gives 10,
// 0.2 s gives 1, and zero gives 1.
int CeilSeconds(LimiterClock::duration d) {
  double seconds = std::chrono::duration<double>(d).count();
  return std::max(1, static_cast<int>(std::ceil(seconds - 1e-9)));
}

double ToSeconds(LimiterClock::duration d) { return std::chrono::duration<double>(d).count(); }

LimiterClock::duration FromSeconds(double seconds) {
  return std::chrono::duration_cast<LimiterClock::duration>(std::chrono::duration<double>(seconds));
}

// An absent key leaves `out` as it was. `scale` turns the JSON unit into seconds before the
// one-day bound is checked. grace_ms uses 0.001, so 1500 becomes 1.5 s, and anything above
// 86400000 is refused.
bool ReadSeconds(const nlohmann::json& settings, const char* key, LimiterClock::duration& out,
                 double scale, std::string& error) {
  if (!settings.contains(key)) return true;
  if (!settings[key].is_number() || settings[key].get<double>() < 0 ||
      settings[key].get<double>() * scale > 86400) {
    error = std::string(key) + " must be a number of at most a day";
    return false;
  }
  out = FromSeconds(settings[key].get<double>() * scale);
  return true;
}

// A field that is left out keeps the rule's current value. budget must be an integer from 1 to
// 1000000. The window is checked after reading, so a zero window_s is refused.
bool ReadRule(const nlohmann::json& settings, const char* key, RateLimiter::Rule& rule,
              std::string& error) {
  if (!settings.contains(key)) return true;
  const auto& r = settings[key];
  if (!r.is_object()) {
    error = std::string(key) + " is an object {\"budget\": n, \"window_s\": s}";
    return false;
  }
  if (r.contains("budget")) {
    if (!r["budget"].is_number_integer() || r["budget"].get<long long>() < 1 ||
        r["budget"].get<long long>() > 1000000) {
      error = "budget must be a whole number from 1";
      return false;
    }
    rule.budget = r["budget"].get<int>();
  }
  if (!ReadSeconds(r, "window_s", rule.window, 1, error)) return false;
  if (rule.window <= LimiterClock::duration::zero()) {
    error = "window_s must be above 0";
    return false;
  }
  return true;
}

}  // namespace

bool RateLimiter::Config::FromJson(const nlohmann::json& settings, Config& config,
                                   std::string& error) {
  if (!settings.is_object()) {
    error = "the limiter settings are a JSON object";
    return false;
  }
  // Changes go to a copy, so a failure at any later key leaves `config` untouched.
  Config next = config;
  if (settings.contains("enabled")) {
    if (!settings["enabled"].is_boolean()) {
      error = "enabled is true or false";
      return false;
    }
    next.enabled = settings["enabled"].get<bool>();
  }
  if (!ReadRule(settings, "search", next.search, error) ||
      !ReadRule(settings, "fetch", next.fetch, error) ||
      !ReadSeconds(settings, "penalty_s", next.penalty, 1, error) ||
      !ReadSeconds(settings, "grace_ms", next.grace, 0.001, error)) {
    return false;
  }
  config = next;
  return true;
}

nlohmann::json RateLimiter::Config::ToJson() const {
  // grace is printed back in milliseconds, matching the grace_ms key that FromJson reads.
  return {{"enabled", enabled},
          {"search", {{"budget", search.budget}, {"window_s", ToSeconds(search.window)}}},
          {"fetch", {{"budget", fetch.budget}, {"window_s", ToSeconds(fetch.window)}}},
          {"penalty_s", ToSeconds(penalty)},
          {"grace_ms", ToSeconds(grace) * 1000}};
}

RateLimiter::RateLimiter() : config_(Config{}) {}

RateLimiter::Decision RateLimiter::Check(const std::string& client, Endpoint endpoint,
                                         LimiterClock::time_point now) {
  std::lock_guard lock(mutex_);
  Decision decision;
  // A disabled limiter, or an endpoint other than search and fetch, lets the request through and
  // keeps no state.
  if (!config_.enabled || endpoint == Endpoint::kOther) return decision;
  const Rule& rule = endpoint == Endpoint::kSearch ? config_.search : config_.fetch;
  // The state is made on first use and lives until Configure.
  ClientState& state = clients_[{client, endpoint}];
  decision.allowed = false;

  // While a penalty or a restriction runs, refusals neither prune the window nor add to it.
  if (now < state.penaltyUntil) {
    decision.inPenalty = true;
    decision.retryAfterSeconds = CeilSeconds(state.penaltyUntil - now);
  } else if (now < state.restrictedUntil) {
    // Only a request at least `grace` after the refusal that began the restriction earns the
    // penalty. With the default 1 s, a refusal at 4.5 s and a request at 5 s give a plain refusal;
    // a request at 6 s starts the 60 s penalty.
    if (now - state.restrictedSince >= config_.grace) {
      state.penaltyUntil = now + config_.penalty;
      ++state.penalties;
      ++penalties_;
      decision.penaltyStarted = decision.inPenalty = true;
      decision.retryAfterSeconds = CeilSeconds(config_.penalty);
    } else {
      decision.retryAfterSeconds = CeilSeconds(state.restrictedUntil - now);
    }
  } else {
    // Drops timestamps that have left the window; with a 10 s window, one taken at 0 s goes at 10
    // s.
    while (!state.accepted.empty() && now - state.accepted.front() >= rule.window) {
      state.accepted.pop_front();
    }
    if (state.accepted.size() < static_cast<std::size_t>(rule.budget)) {
      state.accepted.push_back(now);
      ++state.acceptedCount;
      decision.allowed = true;
      return decision;
    }
    // Take budget 5, window 10 s and acceptances at 0, 1, 2, 3 and 4 s. A request at 4.5 s is
    // restricted until 10 s and told ceil(5.5) = 6, so restrictedUntil moves to 10.5 s.
    state.restrictedSince = now;
    state.restrictedUntil = state.accepted.front() + rule.window;
    decision.retryAfterSeconds = CeilSeconds(state.restrictedUntil - now);
    // The client is told whole seconds: it may come back once they have passed.
    state.restrictedUntil = now + std::chrono::seconds(decision.retryAfterSeconds);
  }
  // Every refusal is counted here, whether in a penalty, while restricted or newly restricted;
  // only acceptance returns early.
  ++state.refusedCount;
  ++refused_;
  return decision;
}

void RateLimiter::Configure(const Config& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
  // Forgetting the clients ends every running restriction and penalty at once.
  clients_.clear();
  penalties_ = 0;
  refused_ = 0;
}

RateLimiter::Config RateLimiter::config() {
  std::lock_guard lock(mutex_);
  return config_;
}

int RateLimiter::penalties() {
  std::lock_guard lock(mutex_);
  return penalties_;
}

nlohmann::json RateLimiter::ToJson(LimiterClock::time_point now) {
  std::lock_guard lock(mutex_);
  nlohmann::json clients = nlohmann::json::array();
  for (const auto& [key, state] : clients_) {
    // The seconds still to run, or 0 for a time already past or never set.
    auto left = [&](LimiterClock::time_point until) {
      return until > now ? Milliseconds(until - now).count() / 1000.0 : 0.0;
    };
    clients.push_back({{"client", key.first},
                       {"endpoint", EndpointName(key.second)},
                       {"accepted", state.acceptedCount},
                       {"refused", state.refusedCount},
                       {"penalties", state.penalties},
                       {"restricted_s", left(state.restrictedUntil)},
                       {"penalty_s", left(state.penaltyUntil)}});
  }
  return {{"config", config_.ToJson()},
          {"penalties", penalties_},
          {"refused", refused_},
          {"clients", std::move(clients)}};
}

}  // namespace vantrel::tradesim
