// The production definitions of the core's test seam: nothing fails on purpose and
// nothing is watched. Kept alone in this file so that a test binary's own definitions take
// its place at link time.

#include "http/transfer_seam.h"

namespace vantrel::transfer_seam {

bool stepFails(TransferStep) { return false; }

void willRun(const TransferRequest&) {}

}  // namespace vantrel::transfer_seam
