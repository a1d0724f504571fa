/*
 * BudgetTurns pairs an EndpointBudget for searches with one for fetches and counts admitted cycles
 * that have not ended. Admit chooses a watch and reserves one request on each budget.
 * SearchAnswered, FetchAnswered, FetchDropped and CycleDropped release them, and only the last
 * three end a cycle. Every admitted cycle must therefore finish through one of those three;
 * otherwise cyclesInFlight_ stays raised and, while a budget is unknown, no further cycle is
 * admitted. TurnEvery and TakeReport compute the pace from the slower of the two endpoints'
 * binding limits.
 */
#include "app/pacing/budget_turns.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel {
namespace {

using Knowledge = EndpointBudget::Knowledge;

// A limit of 12 hits per 6 seconds reads "12 searches per 6 s".
std::string Said(const RateLimit& limit, const char* what) {
  return std::to_string(limit.hits) + " " + what + " per " + std::to_string(limit.periodSeconds) +
         " s";
}

}  // namespace

std::optional<int> BudgetTurns::Admit(int slot, int count, const std::function<bool(int)>& idle,
                                      Time now) {
  if (slot < 0 || slot >= count) return std::nullopt;
  const Knowledge s = search_.knowledge();
  const Knowledge f = fetch_.knowledge();
  const bool announced = s == Knowledge::Announced || f == Knowledge::Announced;
  // No opening burst: one cycle at a time until the first answer, and while one
  // endpoint has announced its budget and the other has not answered yet.
  const bool unknown = (s == Knowledge::Unknown && f == Knowledge::Unknown) ||
                       (announced && (s == Knowledge::Unknown || f == Knowledge::Unknown));
  // In the cautious state a second cycle waits until the running one ends.
  if (unknown && cyclesInFlight_ > 0) return std::nullopt;

  std::optional<int> watch;
  if (!announced) {
    // Without an announced budget only the slot's own watch may start; if it is busy, no other
    // watch is started in its place.
    if (idle(slot)) watch = slot;
  } else {
    for (int k = 0; k < count && !watch; ++k) {
      // With count 4 and nextTurn_ 3, a busy watch 3 leads to watch 0, and the next turn then
      // begins at 1.
      const int candidate = (nextTurn_ + k) % count;
      if (idle(candidate)) watch = candidate;
    }
    // A refusal leaves nextTurn_ alone, so the same watch comes first at the next slot.
    if (!watch || !search_.Fits(1, now) || !fetch_.Fits(1, now)) return std::nullopt;
  }
  if (!watch) return std::nullopt;
  nextTurn_ = (*watch + 1) % count;
  search_.Reserve();
  fetch_.Reserve();
  ++cyclesInFlight_;
  return watch;
}

void BudgetTurns::SearchAnswered(int status, const Text& headers, Time now) {
  // Answered is called before the flag is read, so the budget is always updated even when a change
  // is already pending.
  budgetChanged_ = search_.Answered(status, headers, now) || budgetChanged_;
}

void BudgetTurns::FetchAnswered(int status, const Text& headers, Time now) {
  budgetChanged_ = fetch_.Answered(status, headers, now) || budgetChanged_;
  // Only the end of the fetch ends the cycle; the search's answer alone does not.
  EndCycle();
}

void BudgetTurns::FetchDropped() {
  fetch_.Release();
  EndCycle();
}

void BudgetTurns::CycleDropped() {
  search_.Release();
  fetch_.Release();
  EndCycle();
}

// Clamped at zero, so an extra end cannot make the count negative.
void BudgetTurns::EndCycle() { cyclesInFlight_ = std::max(0, cyclesInFlight_ - 1); }

bool BudgetTurns::Announced() const {
  return search_.knowledge() == Knowledge::Announced || fetch_.knowledge() == Knowledge::Announced;
}

std::optional<std::chrono::milliseconds> BudgetTurns::TurnEvery(int watchCount) const {
  double cyclesPerSecond = 0;
  bool any = false;
  // The slower endpoint sets the pace. A limit with 8 usable hits in 4 s allows 2 cycles a second,
  // and 10 watches then take turns every 5000 ms.
  for (const std::optional<RateLimit>& limit : {search_.Binding(), fetch_.Binding()}) {
    if (!limit) continue;
    const double rate =
        static_cast<double>(UsableHits(*limit)) / static_cast<double>(limit->periodSeconds);
    cyclesPerSecond = any ? std::min(cyclesPerSecond, rate) : rate;
    any = true;
  }
  if (!any || cyclesPerSecond <= 0) return std::nullopt;
  // A watch count of 0 is treated as 1.
  const double seconds = std::max(watchCount, 1) / cyclesPerSecond;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::string BudgetTurns::TakeReport(int watchCount) {
  if (!budgetChanged_) return {};
  // Cleared before the checks below, so a change yields at most one report.
  budgetChanged_ = false;
  const std::optional<RateLimit> search = search_.Binding();
  const std::optional<RateLimit> fetch = fetch_.Binding();
  if (!search && !fetch) return {};
  // The cycles a second the budgets allow, at most one per watch and tick.
  double cyclesPerSecond = std::max(watchCount, 1);
  std::string allows;
  for (const auto& [limit, what] : {std::pair{search, "searches"}, std::pair{fetch, "fetches"}}) {
    if (!limit) continue;
    cyclesPerSecond = std::min(cyclesPerSecond, static_cast<double>(UsableHits(*limit)) /
                                                    static_cast<double>(limit->periodSeconds));
    if (!allows.empty()) allows += " and ";
    allows += Said(*limit, what);
  }
  const long long every =
      std::max(1LL, static_cast<long long>(std::ceil(std::max(watchCount, 1) / cyclesPerSecond)));
  return "vantrel: the trade service allows " + allows + "; each of the " +
         std::to_string(watchCount) + " watches is checked about every " + std::to_string(every) +
         " s";
}

}  // namespace vantrel
