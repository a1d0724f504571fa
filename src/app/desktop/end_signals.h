#pragma once

// The signals that ask the program to end (SIGTERM, SIGINT, SIGHUP) close it as its
// window's close does: the event loop ends, the watches stop and the last price history
// is written, and the program exits with status 0. The signals are blocked in every
// thread and read from a signalfd on the user-interface thread, so no handler runs
// inside another thread's work. Owned by main() on the user-interface thread.

#include <functional>
#include <memory>

namespace vantrel {

class EndSignals {
 public:
  // Blocks the signals for the calling thread and every thread it starts from now on:
  // call first thing in main(), before any thread exists.
  static void Block();

  // Calls `close` on the user-interface thread when one of the signals comes. Needs a
  // running Qt event loop.
  explicit EndSignals(std::function<void()> close);
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel
