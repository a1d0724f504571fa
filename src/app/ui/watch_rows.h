#pragma once

// The rows of the watches window: one per watch of the watch file, disabled ones too, in
// the file's order, with the engine's state of each running watch beside what the file
// says of it. A pure function over values, so that what the window shows is tested
// without a window; the user-interface thread calls it once a second while the window is
// open.

#include <array>
#include <vector>

#include <QString>

#include "app/engine/watch_state.h"
#include "app/ui/watch_state_words.h"
#include "app/watches/watch_file.h"

namespace vantrel {

enum WatchColumn {
  kNumberColumn,  // in the file, disabled watches counted
  kCategoryColumn,
  kSuffixColumn,
  kLimitColumn,
  kCurrencyColumn,  // "任意" for none
  kEnabledColumn,   // "是" or "否"
  kStateColumn,
  kLastCheckColumn,
  kLastPriceColumn,
  kNextCheckColumn,
  kWatchColumnCount,
};

// The column titles, in order.
QString WatchColumnTitle(int column);

struct WatchRow {
  std::array<QString, kWatchColumnCount> cells;
  StateTone tone = StateTone::kIdle;  // of the state
};

// The rows of `file` with the states of `states` (the engine's running watches, in its
// order), seen at `now`. A running watch is matched to its state by its query, and equal
// queries in their order; an enabled watch without a state (the engine has not taken
// the file up yet) is "启动中".
std::vector<WatchRow> MakeWatchRows(const WatchFile& file, const EngineStates& states,
                                    WallTime now);

}  // namespace vantrel
