#include "app/pacing/endpoint_budget.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace vantrel {
namespace {

using std::chrono::seconds;

}  // namespace

void EndpointBudget::Log(Time answered) {
  // Threads report in any order: keep the times sorted.
  answered_.insert(std::upper_bound(answered_.begin(), answered_.end(), answered), answered);
  // No limit reaches back further than a day. Nor does any hold more hits than the cap:
  // once that many answers fall within a limit's period, the older ones cannot change
  // that the limit is full.
  while (answered_.back() - answered_.front() > seconds(kLongestRateLimitSeconds) ||
         answered_.size() > static_cast<std::size_t>(kMaxRateLimitHits)) {
    answered_.pop_front();
  }
}

void EndpointBudget::Release() { inFlight_ = std::max(0, inFlight_ - 1); }

bool EndpointBudget::Answered(int status, const Text& headers, Time now) {
  Release();
  // Counted as sent whatever came back: the service may have counted it.
  if (knowledge_ == Knowledge::Announced) Log(now);
  if (status == 0) return false;  // no answer tells nothing of the budget

  bool changed = false;
  if (const auto announcement = ParseRateLimitHeaders(headers)) {
    if (knowledge_ != Knowledge::Announced) Log(now);
    knowledge_ = Knowledge::Announced;
    Update(*announcement, now, changed);
  } else if (knowledge_ == Knowledge::Unknown) {
    knowledge_ = Knowledge::Silent;
  }
  // An answer without the headers, once a budget was announced, keeps the budget.
  return changed;
}

void EndpointBudget::Update(const RateLimitAnnouncement& announcement, Time now, bool& changed) {
  if (announcement.whole) lastWhole_ = announcement.rules;

  // The limits in force: the last whole announcement's, and when this one is not whole,
  // whatever it could read besides.
  std::vector<Rule> rules;
  std::map<std::string, std::size_t, std::less<>> ruleAt;  // by name
  const auto add = [&](const RateLimitRule& from) {
    if (from.limits.empty()) return;
    const auto [at, added] = ruleAt.try_emplace(from.name, rules.size());
    if (added) rules.push_back({from.name, {}});
    for (const RateLimit& limit : from.limits) rules[at->second].limits.push_back({limit});
  };
  for (const RateLimitRule& rule : lastWhole_) add(rule);
  if (!announcement.whole) {
    for (const RateLimitRule& rule : announcement.rules) add(rule);
  }

  // Other clients' use as reported before still counts until its period has passed.
  for (const Rule& old : rules_) {
    const auto at = ruleAt.find(old.name);
    if (at == ruleAt.end()) continue;
    std::map<std::int64_t, const Limit*> byPeriod;
    for (const Limit& limit : old.limits) {
      const Limit*& most = byPeriod[limit.limit.periodSeconds];
      if (most == nullptr || limit.othersUsed > most->othersUsed) most = &limit;
    }
    for (Limit& limit : rules[at->second].limits) {
      const auto it = byPeriod.find(limit.limit.periodSeconds);
      if (it == byPeriod.end()) continue;
      limit.othersUsed = it->second->othersUsed;
      limit.reportedAt = it->second->reportedAt;
    }
  }

  // The state reported now: what the service counted beyond the program's own answers is
  // another client's; a restriction holds the whole endpoint.
  for (const RateLimitRule& announced : announcement.rules) {
    std::map<std::int64_t, std::int64_t> usedByPeriod;
    for (const RateLimitUse& use : announced.state) {
      std::int64_t& used = usedByPeriod[use.periodSeconds];
      used = std::max(used, use.used);
      if (use.restrictedSeconds > 0) {
        restrictedUntil_ = std::max(restrictedUntil_, now + seconds(use.restrictedSeconds));
      }
    }
    const auto at = ruleAt.find(announced.name);
    if (usedByPeriod.empty() || at == ruleAt.end()) continue;
    for (Limit& limit : rules[at->second].limits) {
      const std::int64_t period = limit.limit.periodSeconds;
      const auto it = usedByPeriod.find(period);
      if (it == usedByPeriod.end()) continue;
      limit.othersUsed = std::max<std::int64_t>(0, it->second - OwnWithin(period, now));
      limit.reportedAt = now;
    }
  }

  const auto sameLimits = [](const Rule& a, const Rule& b) {
    return a.name == b.name &&
           std::equal(a.limits.begin(), a.limits.end(), b.limits.begin(), b.limits.end(),
                      [](const Limit& x, const Limit& y) { return x.limit == y.limit; });
  };
  if (oneAtATime_ == announcement.whole ||
      !std::equal(rules.begin(), rules.end(), rules_.begin(), rules_.end(), sameLimits)) {
    changed = true;
  }
  oneAtATime_ = !announcement.whole;
  rules_ = std::move(rules);
}

std::int64_t EndpointBudget::OwnWithin(std::int64_t periodSeconds, Time now) const {
  const Time since = now - seconds(periodSeconds);
  // Answers at `since` or before have left the period.
  const auto first = std::upper_bound(answered_.begin(), answered_.end(), since);
  return static_cast<std::int64_t>(answered_.end() - first);
}

bool EndpointBudget::Fits(int requests, Time now) const {
  if (knowledge_ != Knowledge::Announced) return true;
  if (now < restrictedUntil_) return false;
  if (oneAtATime_ && inFlight_ + requests > 1) return false;
  for (const Rule& rule : rules_) {
    for (const Limit& limit : rule.limits) {
      const std::int64_t period = limit.limit.periodSeconds;
      // Another client's use is assumed to go on until the period after the report has
      // passed; a fresh state comes with every answer.
      const bool othersStillCount = now - limit.reportedAt < seconds(period);
      const std::int64_t others = othersStillCount ? limit.othersUsed : 0;
      const std::int64_t spent = OwnWithin(period, now) + inFlight_ + others;
      if (spent + requests > UsableHits(limit.limit)) return false;
    }
  }
  return true;
}

std::optional<RateLimit> EndpointBudget::Binding() const {
  if (knowledge_ != Knowledge::Announced) return std::nullopt;
  std::optional<RateLimit> binding;
  for (const Rule& rule : rules_) {
    for (const Limit& entry : rule.limits) {
      const RateLimit& limit = entry.limit;
      // Compare hits/period as fractions: a/b < c/d when a*d < c*b.
      if (!binding ||
          UsableHits(limit) * binding->periodSeconds < UsableHits(*binding) * limit.periodSeconds) {
        binding = limit;
      }
    }
  }
  return binding;
}

}  // namespace vantrel
