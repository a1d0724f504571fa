#pragma once

// Reads one watch's points for a chart: opens the history file read-only when first
// asked (and again later while there is none yet), so a chart opened before the first
// write fills in once the history exists.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/history/history_store.h"

namespace vantrel {

// Owned by a chart window; used on the user-interface thread only.
class HistoryReader {
 public:
  explicit HistoryReader(std::filesystem::path file);

  // The watch's points still seen at `from` or later; none when there is no history.
  std::vector<PricePoint> Points(const Text& watchKey, HistoryTime from);

  // When the first of those points was first seen; nullopt when there are none.
  std::optional<HistoryTime> FirstSeen(const Text& watchKey, HistoryTime from);

 private:
  // The store, opened when first needed; null while there is none.
  HistoryStore* store();

  std::filesystem::path file_;
  std::unique_ptr<HistoryStore> store_;
  bool refused_ = false;  // the file is there but is not a readable history
};

}  // namespace vantrel
