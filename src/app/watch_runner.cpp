#include "app/watch_runner.h"

#include <system_error>
#include <thread>

namespace vantrel {

WatchRunner::WatchRunner(TradeEndpoints endpoints, WatchServices services, RatePacer& pacer)
    : endpoints_(std::move(endpoints)), services_(std::move(services)), pacer_(pacer) {
  services_.answered = [this](int status, const Text& headers) { pacer_.OnAnswer(status, headers); };
  // A cycle whose search came back while a pause began sends no fetch.
  services_.mayContinue = [this] { return !pacer_.Paused(); };
}

bool WatchRunner::Start(int number) {
  if (number < 1 || number > kWatchCount) return false;
  if (pacer_.Paused()) return false;
  Watch& watch = Watches()[number - 1];
  if (watch.busy.exchange(true)) return false;
  try {
    std::thread([this, &watch] {
      WatchSearch(watch, endpoints_, services_);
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
