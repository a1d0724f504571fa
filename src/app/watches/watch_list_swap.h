#pragma once

// Makes the list of watches for a changed watch file out of the list in use. A watch
// whose search (query and league) is unchanged keeps its remembered prices, so a reload
// never raises an alert of its own: a watch that is the same in every respect stays the
// very same object; one whose labels or limit changed becomes a new object that takes
// over the old one's prices. Taking the prices over waits until the old watch runs no
// cycle, and from then on the old watch never starts another (its busy flag stays set),
// so the prices never move while a cycle still uses them. Owned by the watch file
// reloader, on the user-interface thread.

#include <memory>
#include <optional>
#include <vector>

#include "app/watches/watch_file.h"
#include "app/watches/watch_table.h"

namespace vantrel {

// A new watch, with no remembered price, for each enabled watch of the file, in order.
WatchList MakeWatchList(const WatchFile& file);

class WatchListSwap {
 public:
  WatchListSwap() = default;
  WatchListSwap(const WatchListSwap&) = delete;
  WatchListSwap& operator=(const WatchListSwap&) = delete;
  ~WatchListSwap() { Release(); }

  // The list for `next`, where `inUse` is the list made for `current`; nullopt while a
  // watch whose prices must move is still running a cycle (try again shortly). The
  // watches held by an attempt that waits stay held until the list is made, or until
  // Release; the ones a later attempt no longer needs are let go.
  std::optional<WatchList> Make(const WatchFile& current, const WatchList& inUse,
                                const WatchFile& next);

  // Lets go of the watches held by an attempt that is given up.
  void Release();

 private:
  std::vector<std::shared_ptr<Watch>> held_;
};

}  // namespace vantrel
