#pragma once

// What the watch engine tells the rest of the program: hits, checked prices, the end of
// every cycle (for the watches' states) and the lines for standard error. Called on the
// engine's thread; each member must return quickly (hand the work on) and may call the
// engine's public members.

#include <optional>
#include <string>

#include "app/engine/list_row.h"
#include "app/engine/watch_cycle.h"
#include "app/engine/watch_settings.h"

namespace vantrel {

class EngineListener {
 public:
  virtual ~EngineListener() = default;

  // A hit of `watch`: the alert tone and the row for the list.
  virtual void Hit(const WatchSettings& watch, const ListRow& row) = 0;

  // A fetch answer of `watch` was read: the last usable listing's price as the service
  // wrote it, or none when no listing had a usable price.
  virtual void PriceChecked(const WatchSettings& watch, std::optional<double> amount) = 0;

  // A cycle of the watch at `position` (0-based, in the list it started from) ended.
  virtual void CycleEnded(int position, const WatchSettings& watch, const CycleResult& result) {
    static_cast<void>(position);
    static_cast<void>(watch);
    static_cast<void>(result);
  }

  // One line for standard error.
  virtual void Say(const std::string& line) = 0;
};

}  // namespace vantrel
