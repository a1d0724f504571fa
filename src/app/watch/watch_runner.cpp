#include "app/watch/watch_runner.h"

#include "base/stop_signal.h"

namespace vantrel {

namespace {

CycleScheduler::Time Now() { return std::chrono::steady_clock::now(); }

}  // namespace

WatchRunner::WatchRunner(TradeEndpoints endpoints, WatchList watches, WatchServices services,
                         RatePacer& pacer, std::function<void(const std::string&)> report)
    : services_(std::move(services)),
      pacer_(pacer),
      report_(std::move(report)),
      setup_(std::make_shared<const Setup>(Setup{std::move(endpoints), std::move(watches)})) {
  // A cycle whose search came back while a pause began, or while the program ends,
  // sends no fetch.
  services_.mayContinue = [this] { return !StopRequested() && !pacer_.Paused(); };
  threads_.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    threads_.emplace_back([this, stop = stop_.get_token()] { Work(stop); });
  }
}

WatchRunner::~WatchRunner() { Stop(); }

void WatchRunner::Stop() {
  stop_.request_stop();  // wakes the threads waiting for a cycle and every request's wait
  for (std::jthread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  std::deque<Cycle> dropped;
  {
    std::lock_guard lock(queueMutex_);
    dropped.swap(queue_);
  }
  for (const Cycle& cycle : dropped) {
    scheduler_.CycleDropped();
    cycle.watch->busy = false;
  }
}

void WatchRunner::SetWatches(TradeEndpoints endpoints, WatchList watches) {
  auto setup = std::make_shared<const Setup>(Setup{std::move(endpoints), std::move(watches)});
  {
    std::lock_guard lock(setupMutex_);
    setup_.swap(setup);
  }
  // The turn kept from a pause belonged to a position in the old list.
  resumeFrom_ = 0;
}

int WatchRunner::WatchCount() const { return static_cast<int>(CurrentSetup()->watches.size()); }

WatchList WatchRunner::Watches() const { return CurrentSetup()->watches; }

std::shared_ptr<const WatchRunner::Setup> WatchRunner::CurrentSetup() const {
  std::lock_guard lock(setupMutex_);
  return setup_;
}

std::chrono::milliseconds WatchRunner::PauseLeft() { return pacer_.PauseLeft(); }

bool WatchRunner::Start(int number) {
  if (stop_.stop_requested()) return false;
  std::shared_ptr<const Setup> setup = CurrentSetup();
  if (number < 1 || number > static_cast<int>(setup->watches.size())) return false;
  if (pacer_.Paused()) return false;
  if (const int first = resumeFrom_.load(); first != 0) {
    if (number < first) return false;
    if (number == first) resumeFrom_ = 0;  // its turn has come: the order is back to normal
  }
  const WatchList& watches = setup->watches;
  const std::optional<int> admitted = scheduler_.Admit(
      number - 1, static_cast<int>(watches.size()), [&](int i) { return !watches[i]->busy; },
      Now());
  if (!admitted) return false;
  std::shared_ptr<Watch> watch = watches[*admitted];
  if (watch->busy.exchange(true)) {
    scheduler_.CycleDropped();
    return false;
  }
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(Cycle{*admitted + 1, std::move(watch), std::move(setup)});
  }
  queueChanged_.notify_one();
  return true;
}

void WatchRunner::Work(std::stop_token stop) {
  const ScopedStopToken scoped(stop);
  while (true) {
    Cycle cycle;
    {
      std::unique_lock lock(queueMutex_);
      queueChanged_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (stop.stop_requested()) return;  // Stop() drops the cycles still waiting
      cycle = std::move(queue_.front());
      queue_.pop_front();
    }
    // A cycle that waited for a thread while a pause began is dropped.
    if (pacer_.Paused()) {
      scheduler_.CycleDropped();
    } else {
      Run(cycle);
    }
    cycle.watch->busy = false;
    Report();
  }
}

void WatchRunner::Run(const Cycle& cycle) {
  WatchServices services = services_;
  services.answered = [this, number = cycle.number](int status, const Text& headers) {
    // A watch still waiting for its turn from an earlier pause keeps it.
    int none = 0;
    if (pacer_.OnAnswer(status, headers)) resumeFrom_.compare_exchange_strong(none, number);
  };
  services.search = [this, search = services_.search](const Text& url, const Text& body) {
    ServiceAnswer<Bytes> answer = search(url, body);
    scheduler_.SearchAnswered(answer.status, answer.headers, Now());
    return answer;
  };
  bool fetched = false;
  services.fetch = [this, fetch = services_.fetch, &fetched](const Text& url) {
    fetched = true;
    ServiceAnswer<Text> answer = fetch(url);
    scheduler_.FetchAnswered(answer.status, answer.headers, Now());
    return answer;
  };
  WatchSearch(*cycle.watch, cycle.setup->endpoints, services);
  if (!fetched) scheduler_.FetchDropped();
}

void WatchRunner::Report() {
  const std::string line = scheduler_.TakeReport(WatchCount());
  if (!line.empty() && report_) report_(line);
}

}  // namespace vantrel
