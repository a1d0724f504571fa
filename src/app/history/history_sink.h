#pragma once

// Where the history writer puts its batches: the history file in the program, something
// else in tests (a sink that fails like a full disk, one that counts).

#include <span>
#include <string>

#include "app/history/price_check.h"

namespace vantrel {

// Owned and used by the history writer's thread only.
class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Stores the batch; empty on success, else why it failed.
  virtual std::string Write(std::span<const PriceCheck> batch) = 0;
};

}  // namespace vantrel
