#pragma once

// The watch cycle's services as the program uses them: the search through
// ObjectHttpRequest, the fetch through SessionHttpRequest, the alert tone and the main
// window's list.

#include "app/engine/watch_cycle.h"
#include "app/ui/window_port.h"

namespace vantrel {

// `window` must outlive every cycle that uses the services (the program's window does:
// the process ends before it is destroyed).
WatchServices MakeTradeServices(WindowPort& window);

}  // namespace vantrel
