#pragma once

// The watch cycle's blocking services as the program's requests make them: the search and
// the fetch of trade_requests.h run at once on the calling thread, the alert tone and the
// main window's list. For driving the cycle without the watch engine (tests, benchmarks).

#include "app/engine/trade_requests.h"
#include "app/engine/watch_cycle.h"
#include "app/ui/window_port.h"

namespace vantrel {

// `window` must outlive every cycle that uses the services. `trust` says whether the
// service's certificate is checked; by default it is not, as the request routines do.
// The search and the fetch keep the program's limits unless given others.
WatchServices MakeTradeServices(WindowPort& window, ServiceTrust trust = {.verify = false},
                                RequestLimits searchLimits = SearchLimits(),
                                RequestLimits fetchLimits = FetchLimits());

}  // namespace vantrel
