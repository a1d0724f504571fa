#pragma once

// Decides when each watch's cycle starts. Once a second (the tick) every watch is offered
// a start, its slot, in watch order: 20 ms apart while the watches fit in a second at that
// pace, spread evenly over the second when there are more. A slot starts its watch unless
//   - the watch's previous cycle still runs: it skips the slot, so two cycles never share
//     the watch's remembered price;
//   - the service asked for a pause (429 or 503 with Retry-After, RatePacer): nothing
//     starts until it ends; the first tick comes when it ends, and the watches before the
//     one whose request started the pause wait for it to have had its turn;
//   - the player holds all watching;
//   - the service's announced budgets do not fit the cycle's search and fetch
//     (BudgetTurns): then the watches take turns, and while the budgets are not known
//     one cycle runs at a time.
// A slot found more than a second late (the thread was held up) is dropped: the next tick
// brings its own.
//
// A plain class: the time is passed in, so tests run it on a simulated clock. Owned by
// the watch engine and used on its thread only.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/pacing/budget_turns.h"
#include "app/pacing/rate_pacer.h"

namespace vantrel {

class WatchPlanner {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  static constexpr std::chrono::milliseconds kTick{1000};
  static constexpr std::chrono::milliseconds kStagger{20};
  static constexpr std::chrono::milliseconds kLateStartLimit{1000};

  // The first tick comes a tick after `start`. `pacer` keeps the pauses the service asks
  // for; it must outlive the planner and read the same clock. `tick` is kTick but in tests
  // that want many ticks soon; a slot later than a tick is dropped.
  WatchPlanner(Time start, RatePacer& pacer, std::chrono::milliseconds tick = kTick);

  // The number of watches from now on. A tick already planned keeps its slots; a slot
  // beyond the new count starts nothing.
  void SetWatchCount(int count);
  int watchCount() const { return count_; }

  // The player holds all watching (nothing starts) or lets it go on (a tick comes at
  // once).
  void SetHeld(bool held, Time now);
  bool held() const { return held_; }

  // The watches (0-based positions) whose cycles start now, in the order of their slots;
  // `idle(i)` tells whether watch i has no cycle running. The budgets of each start's
  // search and fetch are reserved.
  std::vector<int> TakeStarts(Time now, const std::function<bool(int)>& idle);

  // When TakeStarts next has something to do: a slot, a tick or the end of a pause.
  // Time::max() while nothing is planned (no watch, or held).
  Time NextWake(Time now);

  // The answers of a started cycle: its search, then either its fetch or FetchDropped.
  // A started cycle that never sent its search reports CycleDropped. Status 0: no answer.
  void SearchAnswered(int position, int status, const Text& headers, Time now);
  void FetchAnswered(int position, int status, const Text& headers, Time now);
  void FetchDropped();
  void CycleDropped();

  // Whether a cycle whose search has come back may send its fetch: no pause began.
  bool MayFetch();

  // How long the pause the service asked for still lasts; zero when none.
  std::chrono::milliseconds PauseLeft();

  // Whether the announced budgets held a watch back at a slot lately: from the first
  // slot they refuse until a whole tick has passed without one.
  bool BudgetBinds() const { return budgetBinds_; }

  // How often each watch gets a turn under the tightest announced budget; none while no
  // budget is announced.
  std::optional<std::chrono::milliseconds> TurnEvery() const { return turns_.TurnEvery(count_); }

  // When the watch at `position` next has a slot: in the tick planned, or in the next;
  // after a pause, in the tick at its end. None while held or without watches.
  std::optional<Time> NextSlotOf(int position, Time now);

  // The line saying what the announced budgets mean for the user, once when they become
  // known and again when they change; empty otherwise.
  std::string TakeReport();

 private:
  struct Slot {
    Time due;
    int number;  // 1-based watch number of the slot
  };

  // Whether the service's pause lasts at `now`; then the slots are dropped and the next
  // tick comes when the pause ends.
  bool Paused(Time now);
  // The slots of the tick at `tick`, in order.
  void PlanTick(Time tick);
  // How far apart the slots of a tick are.
  std::chrono::microseconds Stagger() const;
  // How late a slot may start: a second, or a tick when ticks come sooner.
  std::chrono::milliseconds LateStartLimit() const { return std::min(kLateStartLimit, tick_); }
  // A pause the answer started: the watches before it wait for its turn.
  void NoteAnswer(int position, int status, const Text& headers);

  RatePacer& pacer_;
  const std::chrono::milliseconds tick_;
  BudgetTurns turns_;
  int count_ = 0;
  bool held_ = false;
  Time nextTick_;
  std::vector<Slot> slots_;  // the planned slots, the soonest first
  // The watch (1-based) whose request started the last pause; after the pause, the
  // watches before it wait until it has had its turn. 0 when every watch may start.
  int resumeFrom_ = 0;
  bool refusedThisTick_ = false;  // a slot of the tick planned last was refused by budget
  bool budgetBinds_ = false;
};

}  // namespace vantrel
