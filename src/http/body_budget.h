#pragma once

// A cap on the response bodies that several transfers hold at once, beyond each one's own
// cap: a transfer whose next piece of body would take the bodies in flight together over
// the cap fails as a body over its cap. Shared by the transfers that name it (through
// RequestLimits) and by whoever made it, which must outlive them; any thread.

#include <atomic>
#include <cstddef>

namespace vantrel {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : capacity_(bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` when they fit; false, and nothing taken, when they do not.
  bool Take(std::size_t bytes) {
    std::size_t held = held_.load();
    do {
      if (bytes > capacity_ - held) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
  }

  void Give(std::size_t bytes) { held_.fetch_sub(bytes); }

  std::size_t held() const { return held_.load(); }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace vantrel
