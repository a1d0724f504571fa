#pragma once

// Where the history writer puts its batches: the history file in the program, something
// else in tests (a sink that fails like a full disk, one that counts).

#include <memory>
#include <span>
#include <string>

#include "app/history/price_check.h"

namespace vantrel {

// Owned and used by the history writer's thread only.
class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // Stores the batch whole or not at all; empty on success, else why it failed. A failed
  // batch may be given again later (the file was locked, the disk was full).
  virtual std::string Write(std::span<const PriceCheck> batch) = 0;
};

// What opening a sink gave: the sink, or why there is none.
struct SinkOpening {
  std::unique_ptr<HistorySink> sink;
  std::string problem;
  // Trying again will not help (the file belongs to another program, or another version
  // of this one): the history stays off. Otherwise the opening is tried again later.
  bool lasting = false;
};

}  // namespace vantrel
