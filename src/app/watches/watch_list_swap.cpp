#include "app/watches/watch_list_swap.h"

#include <algorithm>

namespace vantrel {
namespace {

std::shared_ptr<Watch> MakeWatch(const WatchFileEntry& entry) {
  auto watch = std::make_shared<Watch>();
  watch->queryBody = entry.queryBody;
  watch->categoryLabel = entry.categoryLabel;
  watch->valueSuffix = entry.valueSuffix;
  watch->priceLimit = entry.priceLimit;
  return watch;
}

}  // namespace

WatchList MakeWatchList(const WatchFile& file) {
  WatchList watches;
  for (const WatchFileEntry& entry : EnabledWatches(file)) watches.push_back(MakeWatch(entry));
  return watches;
}

std::optional<WatchList> WatchListSwap::Make(const WatchFile& current, const WatchList& inUse,
                                             const WatchFile& next) {
  // The lists hold the enabled watches only.
  const std::vector<WatchFileEntry> wasEnabled = EnabledWatches(current);
  const std::vector<WatchFileEntry> isEnabled = EnabledWatches(next);
  // Which watch in use each new one continues (-1: none). The same watch in every
  // respect first, then the same search with other labels or limit.
  const std::size_t count = isEnabled.size();
  std::vector<int> continues(count, -1);
  std::vector<bool> taken(inUse.size(), false);
  if (next.league == current.league) {
    for (bool sameInEveryRespect : {true, false}) {
      for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < inUse.size() && continues[i] < 0; ++j) {
          const WatchFileEntry& was = wasEnabled[j];
          const WatchFileEntry& is = isEnabled[i];
          if (!taken[j] && (sameInEveryRespect ? was == is : was.queryBody == is.queryBody)) {
            continues[i] = static_cast<int>(j);
            taken[j] = true;
          }
        }
      }
    }
  }

  // Hold every watch whose prices move to a new object; let go of those no longer needed.
  std::vector<std::shared_ptr<Watch>> needed;
  for (std::size_t i = 0; i < count; ++i) {
    if (continues[i] >= 0 && !(wasEnabled[continues[i]] == isEnabled[i])) {
      needed.push_back(inUse[continues[i]]);
    }
  }
  std::erase_if(held_, [&](const std::shared_ptr<Watch>& watch) {
    if (std::find(needed.begin(), needed.end(), watch) != needed.end()) return false;
    watch->busy = false;
    return true;
  });
  bool allHeld = true;
  for (const std::shared_ptr<Watch>& watch : needed) {
    if (std::find(held_.begin(), held_.end(), watch) != held_.end()) continue;
    if (watch->busy.exchange(true)) {
      allHeld = false;  // a cycle still runs it
    } else {
      held_.push_back(watch);
    }
  }
  if (!allHeld) return std::nullopt;

  WatchList watches;
  for (std::size_t i = 0; i < count; ++i) {
    if (continues[i] >= 0 && wasEnabled[continues[i]] == isEnabled[i]) {
      watches.push_back(inUse[continues[i]]);
      continue;
    }
    std::shared_ptr<Watch> watch = MakeWatch(isEnabled[i]);
    if (continues[i] >= 0) {
      const Watch& before = *inUse[continues[i]];
      watch->previousPrice = before.previousPrice;
      watch->currentPrice = before.currentPrice;
    }
    watches.push_back(std::move(watch));
  }
  // The held watches have handed their prices on; they are out of the list and stay
  // busy, so nothing starts them again.
  held_.clear();
  return watches;
}

void WatchListSwap::Release() {
  for (const std::shared_ptr<Watch>& watch : held_) watch->busy = false;
  held_.clear();
}

}  // namespace vantrel
