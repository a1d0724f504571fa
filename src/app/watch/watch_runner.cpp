#include "app/watch/watch_runner.h"

#include <system_error>
#include <thread>

namespace vantrel {

WatchRunner::WatchRunner(TradeEndpoints endpoints, WatchServices services, RatePacer& pacer)
    : endpoints_(std::move(endpoints)), services_(std::move(services)), pacer_(pacer) {
  // A cycle whose search came back while a pause began sends no fetch.
  services_.mayContinue = [this] { return !pacer_.Paused(); };
}

bool WatchRunner::Start(int number) {
  if (number < 1 || number > kWatchCount) return false;
  if (pacer_.Paused()) return false;
  if (const int first = resumeFrom_.load(); first != 0) {
    if (number < first) return false;
    if (number == first) resumeFrom_ = 0;  // its turn has come: the order is back to normal
  }
  Watch& watch = Watches()[number - 1];
  if (watch.busy.exchange(true)) return false;

  WatchServices services = services_;
  services.answered = [this, number](int status, const Text& headers) {
    // A watch still waiting for its turn from an earlier pause keeps it.
    int none = 0;
    if (pacer_.OnAnswer(status, headers)) resumeFrom_.compare_exchange_strong(none, number);
  };
  try {
    std::thread([this, &watch, services = std::move(services)] {
      WatchSearch(watch, endpoints_, services);
      watch.busy = false;
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: this watch skips the tick.
    watch.busy = false;
    return false;
  }
  return true;
}

}  // namespace vantrel
