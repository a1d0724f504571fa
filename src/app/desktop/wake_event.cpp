#include "app/desktop/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vantrel {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::raise() noexcept {
  const std::uint64_t one = 1;
  if (fd_ >= 0) {
    // A full counter already wakes the waiter: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  }
}

void WakeEvent::clear() noexcept {
  std::uint64_t count = 0;
  if (fd_ >= 0) {
    [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
  }
}

}  // namespace vantrel
