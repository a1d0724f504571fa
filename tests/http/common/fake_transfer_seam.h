#pragma once

// The request tests' side of the HTTP core's seam (http/transfer_seam.h): make a step of
// every request fail, or look at the last request the core ran on this thread. Linked into
// every request test binary in place of the library's own definitions.

#include "http/transfer.h"

namespace vantrel::testing {

// Makes `step` fail in every request of the process while it lives.
class FailingStep {
 public:
  explicit FailingStep(TransferStep step);
  ~FailingStep();
  FailingStep(const FailingStep&) = delete;
  FailingStep& operator=(const FailingStep&) = delete;
};

// The last request that the core was about to run on the calling thread.
TransferRequest LastRunRequest();

// Makes one request that goes through the transfer loop, so that what the process sets up
// once for all requests exists before a test counts threads or file descriptors.
void WarmUpTransfers();

}  // namespace vantrel::testing
