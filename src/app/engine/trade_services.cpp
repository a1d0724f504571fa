#include "app/engine/trade_services.h"

#include "app/desktop/alert_sound.h"
#include "app/engine/date_time_text.h"

namespace vantrel {

WatchServices MakeTradeServices(WindowPort& window, ServiceTrust trust, RequestLimits searchLimits,
                                RequestLimits fetchLimits) {
  WatchServices services;
  services.search = [trust, searchLimits](const Text& url, const Text& body) {
    return SearchNow(url, body, trust, searchLimits);
  };
  services.fetch = [trust, fetchLimits](const Text& url) {
    return FetchNow(url, trust, fetchLimits);
  };
  services.playAlert = [] { PlayAlert(AlertFileName()); };
  // The row keeps its watch's query, so the watch's price history can be opened from it.
  services.appendRow = [&window](const Watch& watch, const ListRow& row) {
    window.appendWatchRow(row, watch.queryBody);
  };
  services.localNow = LocalNow;
  return services;
}

}  // namespace vantrel
