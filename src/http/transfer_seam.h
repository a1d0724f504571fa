#pragma once

// The two places where a test build reaches into the HTTP core. The library's own
// definitions (transfer_seam.cpp) break nothing and watch nothing; a test binary that links
// definitions of its own in their place can make any step of a request fail, or look at
// each request as the core is about to run it.

#include "http/transfer.h"

namespace vantrel::transfer_seam {

// True when `step` is to fail as if the library had refused it.
bool stepFails(TransferStep step);

// Sees each request that passed its checks, just before it is handed to the loop.
void willRun(const TransferRequest& request);

}  // namespace vantrel::transfer_seam
