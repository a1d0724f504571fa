#pragma once

// The budgets' part of the decision which watch cycle may start at a slot of a tick (the
// watch planner asks it at every slot). While the trade service
// announces no budget, a slot starts its own watch, as the tick always did; until the
// first answer has shown whether it announces one (and, once one endpoint has, until the
// other has answered too), one cycle runs at a time. Once a
// budget is known, a cycle starts only when its search and its fetch both fit every
// limit of their endpoint (see EndpointBudget), and the watches take turns round robin
// from where the last turn ended, so none starves when the budget allows fewer cycles
// than the tick offers. Owned by the watch planner, on the watch engine's thread. Time is
// passed in, so tests can simulate it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/pacing/endpoint_budget.h"

namespace vantrel {

class BudgetTurns {
 public:
  using Time = EndpointBudget::Time;

  // The watch (0-based) to start at slot `slot` (0-based) of a tick over `count` watches,
  // where `idle(i)` tells whether watch i has no cycle running; its search and its fetch
  // are then reserved. Empty when no cycle may start now.
  std::optional<int> Admit(int slot, int count, const std::function<bool(int)>& idle, Time now);

  // The three ends of an admitted cycle's requests: each admitted cycle reports its
  // search, then either its fetch or that it sends none (also when it never ran).
  void SearchAnswered(int status, const Text& headers, Time now);
  void FetchAnswered(int status, const Text& headers, Time now);
  void FetchDropped();
  // An admitted cycle that never sent its search (and so no fetch).
  void CycleDropped();

  // Whether a cycle's search and fetch fit the budgets now (true while none is
  // announced).
  bool Fits(Time now) const { return search_.Fits(1, now) && fetch_.Fits(1, now); }

  // Whether either endpoint has announced a budget.
  bool Announced() const;

  // How often each of `watchCount` watches gets a turn under the tightest announced
  // budget; none while no budget is announced.
  std::optional<std::chrono::milliseconds> TurnEvery(int watchCount) const;

  // One line for standard error saying what the service's budget means for the user,
  // once when the budgets become known and again whenever they change; empty otherwise.
  std::string TakeReport(int watchCount);

 private:
  void EndCycle();

  EndpointBudget search_;
  EndpointBudget fetch_;
  int cyclesInFlight_ = 0;
  int nextTurn_ = 0;  // where the round robin goes on
  bool budgetChanged_ = false;
};

}  // namespace vantrel
