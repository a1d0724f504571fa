/*
 * Derives two figures shown to the player from the published watch states: the worst condition,
 * and one watch's checks in the last minute.
 */
#include "app/engine/watch_state.h"

#include <algorithm>

namespace vantrel {

WatchCondition WorstCondition(const EngineStates& states) {
  WatchCondition worst = WatchCondition::Checking;
  for (const WatchState& state : states.watches) worst = std::max(worst, state.condition);
  return worst;
}

int ChecksInLastMinute(const WatchState& state, std::chrono::system_clock::time_point now) {
  // A check later than `now`, or exactly a minute old, is not counted.
  return static_cast<int>(std::count_if(
      state.recentChecks.begin(), state.recentChecks.end(),
      [&](auto check) { return check <= now && now - check < std::chrono::minutes(1); }));
}

}  // namespace vantrel
