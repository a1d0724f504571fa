/*
 * Defines the test-side hooks that the HTTP core calls at each transfer step and before each
 * request. A FailingStep object sets one process-wide step to fail while it lives. Each thread
 * keeps a copy of the last request it was about to run.
 */
#include "common/fake_transfer_seam.h"

#include <atomic>

#include "http/session_http_request.h"
#include "http/transfer_seam.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// Atomic because request threads read it while the test thread sets and clears it.
std::atomic<TransferStep> failingStep{TransferStep::None};
// Per thread, so parallel requests on other threads never overwrite what this thread's test looks
// at.
thread_local TransferRequest lastRun;

}  // namespace

namespace transfer_seam {

// TransferStep::None is never reported as failing, even though it is also the resting value of
// failingStep.
bool stepFails(TransferStep step) { return step != TransferStep::None && failingStep == step; }

void willRun(const TransferRequest& request) { lastRun = request; }

}  // namespace transfer_seam

namespace testing {

FailingStep::FailingStep(TransferStep step) { failingStep = step; }

FailingStep::~FailingStep() { failingStep = TransferStep::None; }

TransferRequest LastRunRequest() { return lastRun; }

// The result is thrown away. Only the one-time setup that a request triggers matters here.
void WarmUpTransfers() { SessionHttpRequest({.url = "http://127.0.0.1:1/"_t}); }

}  // namespace testing
}  // namespace vantrel
