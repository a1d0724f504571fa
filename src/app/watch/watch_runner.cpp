#include "app/watch/watch_runner.h"

#include <system_error>
#include <thread>

namespace vantrel {

WatchRunner::WatchRunner(TradeEndpoints endpoints, WatchList watches, WatchServices services,
                         RatePacer& pacer)
    : services_(std::move(services)),
      pacer_(pacer),
      setup_(std::make_shared<const Setup>(Setup{std::move(endpoints), std::move(watches)})) {
  // A cycle whose search came back while a pause began sends no fetch.
  services_.mayContinue = [this] { return !pacer_.Paused(); };
}

void WatchRunner::SetWatches(TradeEndpoints endpoints, WatchList watches) {
  auto setup = std::make_shared<const Setup>(Setup{std::move(endpoints), std::move(watches)});
  {
    std::lock_guard lock(mutex_);
    setup_.swap(setup);
  }
  // The turn kept from a pause belonged to a position in the old list.
  resumeFrom_ = 0;
}

int WatchRunner::WatchCount() const { return static_cast<int>(CurrentSetup()->watches.size()); }

std::shared_ptr<const WatchRunner::Setup> WatchRunner::CurrentSetup() const {
  std::lock_guard lock(mutex_);
  return setup_;
}

bool WatchRunner::Start(int number) {
  std::shared_ptr<const Setup> setup = CurrentSetup();
  if (number < 1 || number > static_cast<int>(setup->watches.size())) return false;
  if (pacer_.Paused()) return false;
  if (const int first = resumeFrom_.load(); first != 0) {
    if (number < first) return false;
    if (number == first) resumeFrom_ = 0;  // its turn has come: the order is back to normal
  }
  std::shared_ptr<Watch> watch = setup->watches[number - 1];
  if (watch->busy.exchange(true)) return false;

  WatchServices services = services_;
  services.answered = [this, number](int status, const Text& headers) {
    // A watch still waiting for its turn from an earlier pause keeps it.
    int none = 0;
    if (pacer_.OnAnswer(status, headers)) resumeFrom_.compare_exchange_strong(none, number);
  };
  try {
    std::thread([watch, setup = std::move(setup), services = std::move(services)] {
      WatchSearch(*watch, setup->endpoints, services);
      watch->busy = false;
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: this watch skips the tick.
    watch->busy = false;
    return false;
  }
  return true;
}

}  // namespace vantrel
