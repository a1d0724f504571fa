#pragma once

// The watches a watch file runs, as the watch engine takes them: its enabled watches in
// the file's order.

#include <vector>

#include "app/engine/watch_settings.h"
#include "app/watches/watch_file.h"

namespace vantrel {

std::vector<WatchSettings> RunningWatches(const WatchFile& file);

}  // namespace vantrel
