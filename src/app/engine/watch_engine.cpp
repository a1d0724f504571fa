#include "app/engine/watch_engine.h"

#include <algorithm>

#include "app/engine/date_time_text.h"

namespace vantrel {
namespace {

using Clock = WatchPlanner::Clock;

// Idle connections kept beside one per watch: each watch has at most one request in
// flight, and a few spare ones spare a new TLS handshake when the list grows.
constexpr long kSpareConnections = 8;

// How long Stop waits for the loop to tell the ends of cancelled requests; they come at
// once, this only bounds a loop that misbehaves.
constexpr std::chrono::milliseconds kStopWait{500};

// Failed cycles in a row before a watch's state shows the failure: a single lost answer
// among good ones is no change of state.
constexpr int kFailuresToShow = 2;

// The states are published this often at most, while someone has asked for them within
// kNobodyLooking.
constexpr std::chrono::milliseconds kPublishEvery{250};
constexpr std::chrono::seconds kNobodyLooking{5};

// Keeps only the checks of the minute before `now`.
void ForgetChecksBefore(std::deque<std::chrono::system_clock::time_point>& checks,
                        std::chrono::system_clock::time_point now) {
  while (!checks.empty() && now - checks.front() > std::chrono::minutes(1)) checks.pop_front();
}

}  // namespace

// One running cycle: the cycle's steps, the exchange in flight, and where it came from.
struct WatchEngine::Cycle {
  Cycle(int p, std::string k, TradeEndpoints e, WatchCycle c)
      : position(p), key(std::move(k)), endpoints(std::move(e)), cycle(std::move(c)) {}
  int position;
  std::string key;
  TradeEndpoints endpoints;
  WatchCycle cycle;
  std::unique_ptr<SearchExchange> search;
  std::unique_ptr<FetchExchange> fetch;
  std::uint64_t transfer = 0;  // the loop's id of the request in flight
  bool searched = false;       // the search was answered (its budget released)
};

WatchEngine::WatchEngine(TransferLoop& loop, EngineListener& listener, Options options)
    : loop_(loop),
      listener_(listener),
      options_(std::move(options)),
      bodies_(options_.bodiesInFlight),
      pacer_([this](const std::string& line) { listener_.Say(line); },
             options_.pacerClock.value_or(RatePacer::SystemClock())),
      planner_(Clock::now(), pacer_, options_.tick),
      word_(options_.host),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

WatchEngine::~WatchEngine() { Stop(); }

void WatchEngine::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  loop_.wake();
  thread_.join();
}

void WatchEngine::SetWatches(TradeEndpoints endpoints, std::vector<WatchSettings> watches) {
  {
    std::lock_guard lock(mutex_);
    newWatches_.emplace(std::move(endpoints), std::move(watches));
  }
  loop_.wake();
}

void WatchEngine::SetHeld(bool held) {
  {
    std::lock_guard lock(mutex_);
    newHeld_ = held;
  }
  loop_.wake();
}

int WatchEngine::RunningCycles() const {
  std::lock_guard lock(mutex_);
  return running_;
}

EngineStates WatchEngine::States() {
  std::lock_guard lock(mutex_);
  lastAsked_ = Clock::now();
  return published_;
}

void WatchEngine::Run(std::stop_token stop) {
  std::optional<ScopedEngineHeapPool> heaps;
  if (options_.heaps != nullptr) heaps.emplace(*options_.heaps);
  while (!stop.stop_requested()) {
    const Time now = Clock::now();
    TakeCommands(now);
    const auto idle = [this](int i) { return !runningKeys_.contains(watches_[i].key); };
    for (const int position : planner_.TakeStarts(now, idle)) StartCycle(position, now);
    if (const std::string report = planner_.TakeReport(); !report.empty()) listener_.Say(report);
    const Time wake = planner_.NextWake(Clock::now());
    MaybePublish(Clock::now(), wake);
    if (stop.stop_requested()) break;
    loop_.drive(wake);
  }
  CancelAll();
}

void WatchEngine::TakeCommands(Time now) {
  std::optional<std::pair<TradeEndpoints, std::vector<WatchSettings>>> watches;
  std::optional<bool> held;
  {
    std::lock_guard lock(mutex_);
    watches.swap(newWatches_);
    held.swap(newHeld_);
  }
  if (watches) {
    endpoints_ = std::move(watches->first);
    watches_.clear();
    // Equal searches are told apart by their order, so each keeps a price of its own.
    std::unordered_map<std::string, int> seen;
    for (WatchSettings& settings : watches->second) {
      std::string key = endpoints_.searchUrl.bytes() + '\n' + settings.queryBody.bytes();
      key += '\n' + std::to_string(seen[key]++);
      watches_.push_back({std::move(settings), std::move(key)});
    }
    planner_.SetWatchCount(static_cast<int>(watches_.size()));
    loop_.setConnectionCacheSize(static_cast<long>(watches_.size()) + kSpareConnections);
  }
  if (held) {
    planner_.SetHeld(*held, now);
    if (*held) CancelAll();
  }
}

void WatchEngine::StartCycle(int position, Time) {
  const Entry& entry = watches_[position];
  const auto remembered = remembered_.find(entry.key);
  const std::int32_t price = remembered == remembered_.end() ? 0 : remembered->second;
  const std::uint64_t serial = ++lastSerial_;
  auto cycle = std::make_unique<Cycle>(position, entry.key, endpoints_,
                                       WatchCycle(entry.settings, price, price));
  cycle->search = std::make_unique<SearchExchange>(endpoints_.searchUrl, entry.settings.queryBody,
                                                   options_.trust, &bodies_, options_.searchLimits);
  Cycle& started = *cycle;
  cycles_.emplace(serial, std::move(cycle));
  runningKeys_.insert(entry.key);
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  if (!started.search->request()) {
    Searched(serial, std::nullopt);
    return;
  }
  const std::uint64_t transfer =
      startTransfer(loop_, started.search->handle(), std::move(*started.search->request()),
                    [this, serial](TransferResult result) { Searched(serial, std::move(result)); });
  // A request refused before sending has ended already, and maybe its cycle with it.
  if (transfer != 0) started.transfer = transfer;
}

void WatchEngine::Searched(std::uint64_t serial, std::optional<TransferResult> result) {
  const auto found = cycles_.find(serial);
  if (found == cycles_.end()) return;
  Cycle& cycle = *found->second;
  cycle.transfer = 0;
  const ServiceAnswer<Bytes> answer = cycle.search->Finish(std::move(result));
  cycle.search.reset();
  cycle.searched = true;
  planner_.SearchAnswered(cycle.position, answer.status, answer.headers, Clock::now());
  const std::optional<Text> fetchPath = stopping_ ? std::nullopt : cycle.cycle.Searched(answer);
  // A cycle whose search came back while a pause began sends no fetch.
  if (!fetchPath || !planner_.MayFetch()) {
    if (fetchPath) cycle.cycle.Stop();
    planner_.FetchDropped();
    End(serial);
    return;
  }
  cycle.fetch = std::make_unique<FetchExchange>(cycle.endpoints.fetchUrl + *fetchPath,
                                                options_.trust, &bodies_, options_.fetchLimits);
  if (!cycle.fetch->request() || cycle.fetch->handle() == nullptr) {
    Fetched(serial, std::nullopt);
    return;
  }
  const std::uint64_t transfer = startTransfer(
      loop_, cycle.fetch->handle(), *cycle.fetch->request(),
      [this, serial](TransferResult fetched) { Fetched(serial, std::move(fetched)); });
  if (transfer != 0) cycle.transfer = transfer;
}

void WatchEngine::Fetched(std::uint64_t serial, std::optional<TransferResult> result) {
  const auto found = cycles_.find(serial);
  if (found == cycles_.end()) return;
  Cycle& cycle = *found->second;
  cycle.transfer = 0;
  const ServiceAnswer<Text> answer = cycle.fetch->Finish(std::move(result));
  cycle.fetch.reset();
  planner_.FetchAnswered(cycle.position, answer.status, answer.headers, Clock::now());
  if (!stopping_) cycle.cycle.Fetched(answer, LocalNow);
  End(serial);
}

void WatchEngine::End(std::uint64_t serial) {
  const auto found = cycles_.find(serial);
  if (found == cycles_.end()) return;
  std::unique_ptr<Cycle> cycle = std::move(found->second);
  cycles_.erase(found);
  runningKeys_.erase(cycle->key);
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  if (stopping_) return;
  const CycleResult& result = cycle->cycle.result();
  remembered_[cycle->key] = result.price;
  const WatchSettings& settings = cycle->cycle.settings();
  NoteCycle(cycle->key, result);
  if (result.fetched) listener_.PriceChecked(settings, result.amount);
  if (result.row) listener_.Hit(settings, *result.row);
  listener_.CycleEnded(cycle->position, settings, result);
  if (const std::string line = word_.Note(result.outcome); !line.empty()) listener_.Say(line);
}

void WatchEngine::NoteCycle(const std::string& key, const CycleResult& result) {
  Track& track = tracks_[key];
  const auto now = std::chrono::system_clock::now();
  switch (result.outcome) {
    case CycleOutcome::Checked:
    case CycleOutcome::FewResults:
      if (result.outcome == CycleOutcome::Checked) {
        track.checks.push_back(now);
        if (result.amount) track.lastPrice = result.amount;
      }
      track.failuresInARow = 0;
      track.condition = WatchCondition::Checking;
      break;
    case CycleOutcome::Stopped:
      break;  // says nothing of the service
    case CycleOutcome::Certificate:
    case CycleOutcome::Unreachable:
    case CycleOutcome::Refused:
    case CycleOutcome::Broken:
      // One failure among good answers changes nothing; a second in a row does. A refused
      // certificate is refused every time.
      if (++track.failuresInARow >= kFailuresToShow ||
          result.outcome == CycleOutcome::Certificate) {
        track.condition =
            result.outcome == CycleOutcome::Certificate   ? WatchCondition::CertificateRefused
            : result.outcome == CycleOutcome::Unreachable ? WatchCondition::Unreachable
                                                          : WatchCondition::AnswersRefused;
        track.status = result.outcome == CycleOutcome::Refused ? result.status : 0;
      }
      break;
  }
  ForgetChecksBefore(track.checks, now);
}

void WatchEngine::MaybePublish(Time now, Time wake) {
  // Every round follows something that happened: a slot, an answer, a command.
  {
    std::lock_guard lock(mutex_);
    if (now - lastAsked_ > kNobodyLooking) return;
  }
  if (now - lastPublished_ < kPublishEvery && wake - now < kPublishEvery) return;
  Publish(now);
}

void WatchEngine::Publish(Time now) {
  lastPublished_ = now;
  const auto wallNow = std::chrono::system_clock::now();
  const auto wall = [&](Time steady) {
    return wallNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(steady - now);
  };
  EngineStates states;
  states.held = planner_.held();
  const std::chrono::milliseconds pause = planner_.PauseLeft();
  if (pause.count() > 0) states.pausedUntil = wallNow + pause;
  for (std::size_t position = 0; position < watches_.size(); ++position) {
    const Entry& entry = watches_[position];
    WatchState state;
    state.queryBody = entry.settings.queryBody;
    if (const auto track = tracks_.find(entry.key); track != tracks_.end()) {
      Track& t = track->second;
      ForgetChecksBefore(t.checks, wallNow);
      state.condition = t.condition;
      state.status = t.status;
      state.lastPrice = t.lastPrice;
      state.recentChecks.assign(t.checks.begin(), t.checks.end());
      if (!t.checks.empty()) state.lastCheck = t.checks.back();
    }
    const std::optional<Time> slot = planner_.NextSlotOf(static_cast<int>(position), now);
    if (slot) state.nextCheck = wall(*slot);
    if (states.held) {
      state.condition = WatchCondition::Held;
    } else if (states.pausedUntil) {
      state.condition = WatchCondition::PausedByService;
    } else if (state.condition == WatchCondition::Checking && planner_.BudgetBinds()) {
      state.condition = WatchCondition::WaitingForBudget;
      if (const auto every = planner_.TurnEvery(); every && state.lastCheck) {
        state.nextCheck = std::max(wallNow, *state.lastCheck + *every);
      }
    }
    states.watches.push_back(std::move(state));
  }
  std::lock_guard lock(mutex_);
  published_ = std::move(states);
}

void WatchEngine::CancelAll() {
  // The ends of the cancelled requests come back through the loop; the cycles end
  // without telling anything.
  const bool wasStopping = stopping_;
  stopping_ = true;
  for (const auto& [serial, cycle] : cycles_) {
    if (cycle->transfer != 0) loop_.cancel(cycle->transfer);
  }
  const Time until = Clock::now() + kStopWait;
  while (!cycles_.empty() && Clock::now() < until) loop_.drive(until);
  // A cycle between its steps has nothing in flight.
  while (!cycles_.empty()) {
    Cycle& cycle = *cycles_.begin()->second;
    if (!cycle.searched) {
      planner_.CycleDropped();
    } else {
      planner_.FetchDropped();
    }
    End(cycles_.begin()->first);
  }
  stopping_ = wasStopping;
}

}  // namespace vantrel
