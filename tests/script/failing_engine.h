#pragma once

// A seam between the engine layer and the engine, linked into the tests that use it
// (their link wraps duk_push_thread_raw): while a FailingEngine lives on a thread, every
// engine made on that thread fails to make its environment, as when its heap has no
// memory left, and so is unusable.

namespace vantrel {

class FailingEngine {
 public:
  FailingEngine();
  ~FailingEngine();
  FailingEngine(const FailingEngine&) = delete;
  FailingEngine& operator=(const FailingEngine&) = delete;
};

}  // namespace vantrel
