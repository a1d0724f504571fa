#include "app/engine/watch_state.h"

#include <algorithm>

namespace vantrel {

WatchCondition WorstCondition(const EngineStates& states) {
  WatchCondition worst = WatchCondition::Checking;
  for (const WatchState& state : states.watches) worst = std::max(worst, state.condition);
  return worst;
}

}  // namespace vantrel
