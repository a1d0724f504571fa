/*
 * Opens the history file lazily for a chart's reads and keeps the store once it has one; until
 * then, each read tries to open it again.
 */
#include "app/history/history_reader.h"

namespace vantrel {

HistoryReader::HistoryReader(std::filesystem::path file) : file_(std::move(file)) {}

HistoryStore* HistoryReader::store() {
  // Retries while the file is missing or still empty, since OpenForReading then returns neither
  // store nor problem. It stops for good after a reported problem, and never tries with an empty
  // path.
  if (!store_ && !refused_ && !file_.empty()) {
    HistoryStore::Opened opened = HistoryStore::OpenForReading(file_);
    store_ = std::move(opened.store);
    // The writer has said why; the chart just stays empty.
    refused_ = !opened.problem.empty();
  }
  return store_.get();
}

std::vector<PricePoint> HistoryReader::Points(const Text& watchKey, HistoryTime from) {
  HistoryStore* opened = store();
  return opened ? opened->Points(watchKey, from) : std::vector<PricePoint>{};
}

std::optional<HistoryTime> HistoryReader::FirstSeen(const Text& watchKey, HistoryTime from) {
  HistoryStore* opened = store();
  return opened ? opened->FirstSeen(watchKey, from) : std::nullopt;
}

}  // namespace vantrel
