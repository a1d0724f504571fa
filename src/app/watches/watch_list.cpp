/*
 * Turns a watch file into the settings the watch engine runs: only its enabled watches, in the
 * file's order, each field copied across.
 */
#include "app/watches/watch_list.h"

namespace vantrel {

std::vector<WatchSettings> RunningWatches(const WatchFile& file) {
  std::vector<WatchSettings> watches;
  for (const WatchFileEntry& entry : EnabledWatches(file)) {
    // Currency goes along, so a listing priced in another currency can be told from a hit.
    watches.push_back({.queryBody = entry.queryBody,
                       .categoryLabel = entry.categoryLabel,
                       .valueSuffix = entry.valueSuffix,
                       .priceLimit = entry.priceLimit,
                       .currency = entry.currency});
  }
  return watches;
}

}  // namespace vantrel
