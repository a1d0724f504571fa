#include "app/main/program_listener.h"

#include "app/desktop/alert_sound.h"

namespace vantrel {

void ProgramListener::Hit(const WatchSettings& watch, const ListRow& row) {
  PlayAlert(AlertFileName());
  // The row keeps its watch's query, so the watch's price history can be opened from it.
  window_.appendWatchRow(row, watch.queryBody);
}

void ProgramListener::PriceChecked(const WatchSettings& watch, std::optional<double> amount) {
  recorder_.Record(watch.queryBody, watch.categoryLabel, amount);
}

}  // namespace vantrel
