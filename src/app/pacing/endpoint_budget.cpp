#include "app/pacing/endpoint_budget.h"

#include <algorithm>

namespace vantrel {
namespace {

using std::chrono::seconds;

}  // namespace

void EndpointBudget::Log(Time answered) {
  // Threads report in any order: keep the times sorted.
  answered_.insert(std::upper_bound(answered_.begin(), answered_.end(), answered), answered);
}

void EndpointBudget::Release() { inFlight_ = std::max(0, inFlight_ - 1); }

bool EndpointBudget::Answered(int status, const Text& headers, Time now) {
  Release();
  // Counted as sent whatever came back: the service may have counted it.
  if (knowledge_ == Knowledge::Announced) Log(now);
  while (!answered_.empty() && now - answered_.front() > seconds(kLongestRateLimitSeconds)) {
    answered_.pop_front();
  }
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
  std::vector<Rule> rules;
  for (const RateLimitRule& announced : announcement.rules) {
    const auto old = std::find_if(rules_.begin(), rules_.end(),
                                  [&](const Rule& r) { return r.name == announced.name; });
    Rule rule;
    rule.name = announced.name;
    if (!announced.limits.empty()) {
      rule.limits = announced.limits;
    } else if (old != rules_.end()) {
      rule = *old;  // malformed now: keep what the rule said last
    } else {
      continue;  // a rule never described cannot be kept to
    }
    if (old == rules_.end() || old->limits != rule.limits) changed = true;
    rule.othersUsed.assign(rule.limits.size(), 0);
    if (old != rules_.end() && old->limits == rule.limits) {
      rule.othersUsed = old->othersUsed;
      rule.reportedAt = old->reportedAt;
      rule.restrictedUntil = old->restrictedUntil;
    }
    if (!announced.state.empty() && !announced.limits.empty()) {
      rule.reportedAt = now;
      for (std::size_t i = 0; i < rule.limits.size(); ++i) {
        const RateLimit& limit = rule.limits[i];
        const auto use = std::find_if(
            announced.state.begin(), announced.state.end(),
            [&](const RateLimitUse& u) { return u.periodSeconds == limit.periodSeconds; });
        if (use == announced.state.end()) continue;
        // What the service counted beyond the program's own answers is another client's.
        rule.othersUsed[i] =
            std::max<std::int64_t>(0, use->used - OwnWithin(limit.periodSeconds, now));
        if (use->restrictedSeconds > 0) {
          rule.restrictedUntil =
              std::max(rule.restrictedUntil,
                       now + seconds(std::min(use->restrictedSeconds, kLongestRateLimitSeconds)));
        }
      }
    }
    rules.push_back(std::move(rule));
  }
  if (rules.size() != rules_.size()) changed = true;
  if (rules.empty()) return;  // nothing usable: keep the last sound budget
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
  for (const Rule& rule : rules_) {
    if (now < rule.restrictedUntil) return false;
    for (std::size_t i = 0; i < rule.limits.size(); ++i) {
      const RateLimit& limit = rule.limits[i];
      // Another client's use is assumed to go on until the period after the report has
      // passed; a fresh state comes with every answer.
      const bool othersStillCount = now - rule.reportedAt < seconds(limit.periodSeconds);
      const std::int64_t others = othersStillCount ? rule.othersUsed[i] : 0;
      const std::int64_t spent = OwnWithin(limit.periodSeconds, now) + inFlight_ + others;
      if (spent + requests > UsableHits(limit)) return false;
    }
  }
  return true;
}

std::optional<RateLimit> EndpointBudget::Binding() const {
  if (knowledge_ != Knowledge::Announced) return std::nullopt;
  std::optional<RateLimit> binding;
  for (const Rule& rule : rules_) {
    for (const RateLimit& limit : rule.limits) {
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
