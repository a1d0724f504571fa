#include "app/history/history_reader.h"

namespace vantrel {

HistoryReader::HistoryReader(std::filesystem::path file) : file_(std::move(file)) {}

std::vector<PricePoint> HistoryReader::Points(const Text& watchKey, HistoryTime from) {
  if (!store_ && !refused_ && !file_.empty()) {
    HistoryStore::Opened opened = HistoryStore::OpenForReading(file_);
    store_ = std::move(opened.store);
    // The writer has said why; the chart just stays empty.
    refused_ = !opened.problem.empty();
  }
  return store_ ? store_->Points(watchKey, from) : std::vector<PricePoint>{};
}

}  // namespace vantrel
