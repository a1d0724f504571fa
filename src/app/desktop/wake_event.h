#pragma once

// A wake-up for a thread that waits in poll(): one thread raises it, the waiting thread
// polls its file descriptor and clears it.

namespace vantrel {

// An eventfd, owned by the object that waits on it; raise() may be called from any
// thread, the other members from the waiting thread.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // The descriptor to poll for POLLIN; -1 when the system gave none.
  int fd() const { return fd_; }

  void raise() noexcept;

  // Clears a raised event, so the next poll waits again.
  void clear() noexcept;

 private:
  int fd_;
};

}  // namespace vantrel
