#pragma once

// Limits a caller may set on one request beyond the per-phase stall limits: a deadline for
// the whole request and a cap on the response body. A plain value.

#include <chrono>
#include <cstddef>

namespace vantrel {

class BodyBudget;

// A response body larger than this counts as a failed read: a body from the network must
// not be able to exhaust memory.
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{64} << 20;

struct RequestLimits {
  std::chrono::milliseconds totalDeadline{0};  // 0: none. The whole request, first byte to last.
  std::size_t maxBodyBytes = kMaxResponseBodyBytes;  // a larger body is a failed read
  // Shared with other transfers: the bodies in flight together stay within it. Not owned;
  // null: none.
  BodyBudget* sharedBodies = nullptr;
};

}  // namespace vantrel
