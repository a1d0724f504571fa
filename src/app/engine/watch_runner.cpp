#include "app/engine/watch_runner.h"

#include <algorithm>

#include "base/stop_signal.h"

namespace vantrel {

namespace {

CycleScheduler::Time Now() { return std::chrono::steady_clock::now(); }

// A start of a tick that waited this long for a thread is dropped: the next tick has
// one of its own.
constexpr std::chrono::seconds kLateStartLimit{1};

}  // namespace

WatchRunner::WatchRunner(TradeEndpoints endpoints, WatchList watches, WatchServices services,
                         RatePacer& pacer, std::function<void(const std::string&)> report,
                         std::chrono::milliseconds idleExpiry)
    : services_(std::move(services)),
      pacer_(pacer),
      report_(std::move(report)),
      setup_(std::make_shared<const Setup>(Setup{std::move(endpoints), std::move(watches)})),
      idleExpiry_(idleExpiry) {
  // A cycle whose search came back while a pause began, or while the program ends,
  // sends no fetch.
  services_.mayContinue = [this] { return !StopRequested() && !pacer_.Paused(); };
  threads_.reserve(kThreads);
}

WatchRunner::~WatchRunner() { Stop(); }

void WatchRunner::Stop() {
  stop_.request_stop();  // wakes the threads waiting for a cycle and every request's wait
  std::vector<std::jthread> threads;
  {
    // From here on Start neither queues a cycle nor starts a thread.
    std::lock_guard lock(queueMutex_);
    threads.swap(threads_);
    ended_.clear();
    slots_.clear();
  }
  for (std::jthread& thread : threads) thread.join();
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
  std::vector<std::jthread> ended;
  {
    std::unique_lock lock(queueMutex_);
    // Checked again under the lock: once Stop() has taken the threads, a cycle queued
    // now would neither run nor be dropped.
    if (stop_.stop_requested()) {
      lock.unlock();
      scheduler_.CycleDropped();
      watch->busy = false;
      return false;
    }
    queue_.push_back(Cycle{*admitted + 1, watch, std::move(setup)});
    AddThreadIfNeeded(ended);
  }
  for (std::jthread& thread : ended) thread.join();  // already past their last step
  return true;
}

void WatchRunner::StartTick(int count) {
  const auto now = Now();
  std::vector<std::jthread> ended;
  {
    std::lock_guard lock(queueMutex_);
    if (stop_.stop_requested()) return;
    for (int number = 1; number <= count; ++number) {
      const Slot slot{now + kStagger * number, number};
      slots_.insert(std::upper_bound(slots_.begin(), slots_.end(), slot,
                                     [](const Slot& a, const Slot& b) { return a.due < b.due; }),
                    slot);
    }
    WakeTimekeeper(ended);
  }
  for (std::jthread& thread : ended) thread.join();  // already past their last step
}

void WatchRunner::WakeTimekeeper(std::vector<std::jthread>& ended) {
  JoinEnded(ended);
  if (!idle_.empty()) {
    idle_.back()->nudged = true;
    idle_.back()->changed.notify_one();
  } else if (running_ < kThreads) {
    StartThread();
  }
}

void WatchRunner::StartThread() {
  threads_.emplace_back([this, stop = stop_.get_token()] { Work(stop); });
  ++running_;
}

void WatchRunner::JoinEnded(std::vector<std::jthread>& ended) {
  for (const std::thread::id id : ended_) {
    const auto thread = std::find_if(threads_.begin(), threads_.end(),
                                     [id](const std::jthread& t) { return t.get_id() == id; });
    ended.push_back(std::move(*thread));
    threads_.erase(thread);
  }
  ended_.clear();
}

std::vector<int> WatchRunner::TakeDueSlots() {
  const auto now = Now();
  const auto end = std::find_if(slots_.begin(), slots_.end(),
                                [now](const Slot& slot) { return slot.due > now; });
  std::vector<int> numbers;
  for (auto slot = slots_.begin(); slot != end; ++slot) {
    if (now - slot->due < kLateStartLimit) numbers.push_back(slot->number);
  }
  slots_.erase(slots_.begin(), end);
  return numbers;
}

void WatchRunner::AddThreadIfNeeded(std::vector<std::jthread>& ended) {
  JoinEnded(ended);
  // A thread running the starts that came due takes a cycle they queue; a thread handed
  // a cycle takes one.
  if (queue_.size() <= handed_ + static_cast<std::size_t>(slotTakers_)) return;
  // The thread that waited last takes the cycle, so that the others stay idle and end
  // when a burst of slow cycles is over; with none waiting, one more thread starts. A
  // busy thread takes what is left when it has ended its cycle.
  if (!idle_.empty()) {
    Waiter* waiter = idle_.back();
    idle_.pop_back();
    waiter->handed = true;
    ++handed_;
    waiter->changed.notify_one();
  } else if (running_ < kThreads) {
    StartThread();
  }
}

void WatchRunner::Work(std::stop_token stop) {
  const ScopedStopToken scoped(stop);
  Waiter me;
  std::shared_ptr<Watch> done;  // the watch of the cycle just ended
  const auto release = [&done] {
    if (done) {
      done->busy = false;
      done.reset();
    }
  };
  auto lastWork = Now();
  std::unique_lock lock(queueMutex_);
  while (true) {
    if (stop.stop_requested()) {  // Stop() drops the cycles still waiting
      release();
      return;
    }
    // The starts that have come due run here, and this thread takes a cycle they queue.
    if (!slots_.empty() && slots_.front().due <= Now()) {
      const std::vector<int> numbers = TakeDueSlots();
      ++slotTakers_;
      lock.unlock();
      release();  // free before the starts, which may start the same watch again
      for (const int number : numbers) Start(number);
      lastWork = Now();
      lock.lock();
      --slotTakers_;
      continue;
    }
    // A cycle that no waiting thread has been handed is taken at once.
    if (queue_.size() <= handed_) {
      // Waiting before its watch is free again, so that the Start which follows hands the
      // next cycle to this thread instead of starting another one.
      me.handed = false;
      idle_.push_back(&me);
      release();
      const auto expiry = lastWork + idleExpiry_;
      bool startDue = false;
      while (!me.handed && !stop.stop_requested()) {
        me.nudged = false;
        // The thread that waited last also waits for the next start to come due.
        auto deadline = expiry;
        if (idle_.back() == &me && !slots_.empty()) {
          deadline = std::min(deadline, slots_.front().due);
        }
        me.changed.wait_until(lock, stop, deadline, [&] { return me.handed || me.nudged; });
        if (me.handed || stop.stop_requested()) break;
        startDue = idle_.back() == &me && !slots_.empty() && slots_.front().due <= Now();
        if (startDue || Now() >= expiry) break;
      }
      if (me.handed) {
        --handed_;
      } else {
        std::erase(idle_, &me);
      }
      if (stop.stop_requested()) return;  // Stop() drops the cycles still waiting
      if (!me.handed) {
        if (startDue) continue;  // taken at the top of the loop
        // Long without work: end, and leave the joining to the next Start or to Stop().
        --running_;
        ended_.push_back(std::this_thread::get_id());
        return;
      }
      if (queue_.empty()) continue;
    }
    Cycle cycle = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    release();
    // A cycle that waited for a thread while a pause began is dropped.
    if (pacer_.Paused()) {
      scheduler_.CycleDropped();
    } else {
      Run(cycle);
    }
    Report();
    done = std::move(cycle.watch);
    cycle.setup.reset();  // let go of outside the lock: it may be the last holder
    lastWork = Now();
    lock.lock();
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
