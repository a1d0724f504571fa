#pragma once

// The watches the program was built with: seven searches on the trade service in the
// built-in league, each with the labels of its hits and its price limit.

#include "app/engine/watch_settings.h"
#include "text/text.h"

namespace vantrel {

// The seven built-in watches, as new objects on every call.
WatchList BuiltInWatches();

// The league the built-in watches search in: "S11赛季".
Text BuiltInLeague();

}  // namespace vantrel
