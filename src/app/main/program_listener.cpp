#include "app/main/program_listener.h"

#include "app/desktop/hit_notice.h"

namespace vantrel {

void ProgramListener::Hit(const WatchSettings& watch, const ListRow& row) {
  const Settings settings = alerts_.settings.current();
  if (settings.tone) PlayAlertOn(alerts_.player, AlertFileName());
  // The row keeps its watch's query, so the watch's price history can be opened from it.
  const MainWindow::RowSerial serial = window_.appendHitRow(row, watch.queryBody);
  if (settings.notifications) alerts_.notifications.Show(HitNoticeFor(row, serial));
}

void ProgramListener::PriceChecked(const WatchSettings& watch, std::optional<double> amount) {
  recorder_.Record(watch.queryBody, watch.categoryLabel, amount);
}

}  // namespace vantrel
