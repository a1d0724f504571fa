#include "app/main/program_listener.h"

namespace vantrel {

void ProgramListener::Hit(const WatchSettings& watch, const ListRow& row) {
  PlayAlertOn(player_, AlertFileName());
  // The row keeps its watch's query, so the watch's price history can be opened from it.
  window_.appendWatchRow(row, watch.queryBody);
}

void ProgramListener::PriceChecked(const WatchSettings& watch, std::optional<double> amount) {
  recorder_.Record(watch.queryBody, watch.categoryLabel, amount);
}

}  // namespace vantrel
