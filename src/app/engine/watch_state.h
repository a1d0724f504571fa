#pragma once

// What the player is shown of each watch: its condition and its last and next check, as
// the watch engine last published them. Plain values, copied out of the engine by the
// user-interface thread.

#include <chrono>
#include <optional>
#include <vector>

#include "text/text.h"

namespace vantrel {

// Worst last: the order in which one condition outweighs another at a glance.
enum class WatchCondition {
  Checking,            // checked normally (or about to be, before its first answer)
  WaitingForBudget,    // the service's announced budget lets it start only now and then
  Held,                // the player paused all watching
  PausedByService,     // the service asked for a pause, until `until`
  AnswersRefused,      // the answers came with an error status or broken
  Unreachable,         // no answer comes
  CertificateRefused,  // the service's certificate is not trusted
};

struct WatchState {
  Text queryBody;  // which watch: its search
  WatchCondition condition = WatchCondition::Checking;
  int status = 0;  // the refusing status of AnswersRefused; 0 for a broken answer
  std::optional<std::chrono::system_clock::time_point> lastCheck;  // the last answer read
  std::optional<double> lastPrice;  // of the last check that had a usable price
  // The checks of the minute before the states were published, oldest first: what the
  // player sees counts those of the minute before now (ChecksInLastMinute).
  std::vector<std::chrono::system_clock::time_point> recentChecks;
  // When the watch is next checked: its next slot, its next turn under the budget, or the
  // end of a pause. None while held.
  std::optional<std::chrono::system_clock::time_point> nextCheck;
};

// The states of the engine's watches, in the order of its list (the enabled watches).
struct EngineStates {
  std::vector<WatchState> watches;
  bool held = false;
  std::optional<std::chrono::system_clock::time_point> pausedUntil;  // by the service
};

// The worst condition among the watches; Checking for none.
WatchCondition WorstCondition(const EngineStates& states);

// How many checks of the watch came within the minute before `now`.
int ChecksInLastMinute(const WatchState& state, std::chrono::system_clock::time_point now);

}  // namespace vantrel
