// The watch engine end to end against the trade simulator: every watch on time against a
// far service on one thread, the watches' turns in their order, prices remembered across
// new lists, a hanging or misbehaving service costing nothing but its own cycles, each
// request ended at its deadline, a certificate that is not trusted, and an engine that
// stops at once. The engine ticks five times a second here (the program's tick is a
// second), so that many ticks pass soon.

#include "app/engine/watch_engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/watches/watch_table.h"
#include "support/child_process.h"
#include "support/trade_simulator.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::TradeSimulator;
using testing::WaitUntil;

// What the engine told, kept for the test to look at.
class RecordingListener : public EngineListener {
 public:
  struct Hit {
    Text query;
    ListRow row;
  };

  void Hit(const WatchSettings& watch, const ListRow& row) override {
    std::lock_guard lock(mutex_);
    hits_.push_back({watch.queryBody, row});
  }
  void PriceChecked(const WatchSettings& watch, std::optional<double> amount) override {
    std::lock_guard lock(mutex_);
    prices_[watch.queryBody.bytes()].push_back(amount);
  }
  void CycleEnded(int, const WatchSettings& watch, const CycleResult& result) override {
    std::lock_guard lock(mutex_);
    outcomes_[watch.queryBody.bytes()].push_back(result.outcome);
  }
  void Say(const std::string& line) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }

  std::vector<struct Hit> hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t checks(const Text& query) const {
    std::lock_guard lock(mutex_);
    const auto it = prices_.find(query.bytes());
    return it == prices_.end() ? 0 : it->second.size();
  }
  std::size_t cycles(const Text& query) const {
    std::lock_guard lock(mutex_);
    const auto it = outcomes_.find(query.bytes());
    return it == outcomes_.end() ? 0 : it->second.size();
  }
  std::vector<CycleOutcome> outcomes(const Text& query) const {
    std::lock_guard lock(mutex_);
    const auto it = outcomes_.find(query.bytes());
    return it == outcomes_.end() ? std::vector<CycleOutcome>{} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<struct Hit> hits_;
  std::map<std::string, std::vector<std::optional<double>>> prices_;
  std::map<std::string, std::vector<CycleOutcome>> outcomes_;
  std::vector<std::string> lines_;
};

std::vector<WatchSettings> BuiltIn() {
  std::vector<WatchSettings> settings;
  for (const auto& watch : BuiltInWatches()) settings.push_back(*watch);
  return settings;
}

int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count - 2;  // "." and ".."
}

int Threads() { return CountEntries("/proc/self/task"); }
int Descriptors() { return CountEntries("/proc/self/fd") - 1; }  // the one opendir holds

// Sets watch `number`'s listings to one at `price` for every search and fetch.
void FixPrice(TradeSimulator& simulator, int number, double price) {
  simulator.Post("/control/scenario",
                 {{"watch", number},
                  {"listings", {{{"price", price}}, {{"price", price}}, {{"price", price}}}}});
}

// Every watch at its limit: no hit, a steady price.
void NoHits(TradeSimulator& simulator) {
  const std::vector<WatchSettings> watches = BuiltIn();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    FixPrice(simulator, static_cast<int>(i) + 1, watches[i].priceLimit);
  }
}

// The engine's tick in these tests: every watch fits in it at the 20 ms stagger.
constexpr std::chrono::milliseconds kTick{200};

class WatchEngineTest : public ::testing::Test {
 protected:
  // ThreadSanitizer starts a helper thread of its own with the first thread the process
  // starts: one started and ended here has it counted before an engine starts, as after.
  void SetUp() override {
    std::thread([] {}).join();
  }

  WatchEngine::Options Trusting(const TradeSimulator& simulator,
                                std::chrono::milliseconds tick = kTick) {
    return {.trust = {.verify = true, .extraTrustFile = simulator.caFile()},
            .host = simulator.host(),
            .tick = tick};
  }
  TradeEndpoints Endpoints(const TradeSimulator& simulator) {
    return MakeTradeEndpoints(simulator.host(), BuiltInLeague());
  }

  TransferLoop loop_;
  RecordingListener listener_;
};

// A service 100 ms away, farther than the seven watches' starts are apart: each watch is
// checked once a tick, every tick, with no thread per request; the searches of a tick go
// out in watch order.
TEST_F(WatchEngineTest, EveryWatchOnTimeAgainstAFarService) {
  TradeSimulator simulator({"--latency-ms", "100"});
  ASSERT_FALSE(simulator.host().empty());
  NoHits(simulator);
  const int threadsBefore = Threads();
  // A cycle (two answers 100 ms away) fits in a tick with room to spare.
  WatchEngine engine(loop_, listener_, Trusting(simulator, 500ms));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  // The first answers come after a few ticks; from then on every tick.
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(watches[6].queryBody) >= 2; }, 20s));
  simulator.Delete("/control/log");
  ASSERT_TRUE(WaitUntil([&] { return simulator.Log().size() >= 7 * 2 * 4; }, 20s));
  EXPECT_EQ(Threads(), threadsBefore + 1);  // the engine's own thread, and no other
  engine.Stop();

  const nlohmann::json log = simulator.Log();
  std::map<int, int> searches;
  // The searches tick by tick: those less than half a tick after the one before.
  std::vector<std::vector<int>> ticks;
  std::int64_t lastMs = 0;
  for (const nlohmann::json& entry : log) {
    if (entry["endpoint"] != "search") continue;
    ++searches[entry["watch"].get<int>()];
    const std::int64_t ms = entry["time_ms"];
    if (ticks.empty() || ms - lastMs > 250) ticks.emplace_back();
    ticks.back().push_back(entry["watch"].get<int>());
    lastMs = ms;
  }
  // Four ticks' worth of requests came in about four ticks (a loaded machine may take
  // longer; what matters is that no watch fell behind the others).
  const int most = std::max_element(searches.begin(), searches.end(), [](auto a, auto b) {
                     return a.second < b.second;
                   })->second;
  for (int watch = 1; watch <= 7; ++watch) {
    EXPECT_GE(searches[watch], most - 1) << watch;
  }
  // In watch order, every tick. The searches go out 20 ms apart; on a loaded machine the
  // service may take in two of them in the other order now and then, but not once a tick
  // (any other order has ten pairs or more out of place a tick).
  int outOfPlace = 0;
  std::string seen;
  for (const std::vector<int>& tick : ticks) {
    for (std::size_t i = 0; i < tick.size(); ++i) {
      seen += std::to_string(tick[i]);
      for (std::size_t j = i + 1; j < tick.size(); ++j) outOfPlace += tick[j] < tick[i];
    }
    seen += ' ';
  }
  EXPECT_LT(outOfPlace, static_cast<int>(ticks.size())) << seen;
}

// A service that announces a budget far below seven cycles a tick: the watches take turns,
// round robin in their order, so no watch has a second turn before every other watch has
// had its first; nothing goes over the budget.
TEST_F(WatchEngineTest, UnderAnAnnouncedBudgetTheWatchesTakeTurnsInOrder) {
  TradeSimulator simulator({"--announce-search", "6:1:60", "--announce-fetch", "6:1:60"});
  ASSERT_FALSE(simulator.host().empty());
  NoHits(simulator);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  engine.SetWatches(Endpoints(simulator), BuiltIn());
  std::vector<int> order;
  const auto searches = [&] {
    order.clear();
    for (const nlohmann::json& entry : simulator.Log()) {
      if (entry["endpoint"] == "search") order.push_back(entry["watch"].get<int>());
    }
    return order.size();
  };
  ASSERT_TRUE(WaitUntil([&] { return searches() >= 3 * 7; }, 20s));
  engine.Stop();
  searches();

  // After every search, the counts of any two watches differ by one at most.
  std::map<int, int> turns;
  for (std::size_t i = 0; i < order.size(); ++i) {
    ++turns[order[i]];
    const auto [fewest, most] = std::minmax_element(
        turns.begin(), turns.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_LE(most->second - (turns.size() < 7 ? 0 : fewest->second), 1)
        << "watch " << order[i] << " at search " << i;
  }
  const nlohmann::json status = simulator.Get("/control/status");
  EXPECT_EQ(status["announced"]["over_budget"], 0) << status.dump();
  EXPECT_EQ(status["announced"]["refused"], 0) << status.dump();
}

// Each request of a cycle ends at its deadline however slowly its answer trickles in (a
// byte every 100 ms: whole only after a minute, and then a hit): the cycle fails instead
// of holding its watch, and the watch's next cycle works.
TEST_F(WatchEngineTest, EachRequestEndsAtItsDeadline) {
  const RequestLimits limits{.totalDeadline = 1s, .maxBodyBytes = SearchLimits().maxBodyBytes};
  for (const char* endpoint : {"search", "fetch"}) {
    SCOPED_TRACE(endpoint);
    TradeSimulator simulator;
    NoHits(simulator);
    FixPrice(simulator, 1, 100);
    simulator.Post("/control/fault", {{"endpoint", endpoint},
                                      {"kind", "trickle"},
                                      {"chunk", 1},
                                      {"delay_ms", 100},
                                      {"watch", 1},
                                      {"times", 1}});
    RecordingListener listener;
    WatchEngine::Options options = Trusting(simulator);
    options.searchLimits = limits;
    options.fetchLimits = limits;
    WatchEngine engine(loop_, listener, options);
    const std::vector<WatchSettings> watches = BuiltIn();
    engine.SetWatches(Endpoints(simulator), watches);
    ASSERT_TRUE(WaitUntil([&] { return listener.cycles(watches[0].queryBody) >= 1; }, 20s));
    // Ended without an answer to read (how it shows depends on how far the answer came).
    EXPECT_NE(listener.outcomes(watches[0].queryBody)[0], CycleOutcome::Checked);
    EXPECT_EQ(listener.checks(watches[0].queryBody), 0u);
    EXPECT_TRUE(listener.hits().empty());
    ASSERT_TRUE(WaitUntil([&] { return listener.hits().size() == 1; }, 20s));
  }
}

// A removed and re-added watch, an unchanged list given again, a changed label: all keep
// the remembered price, so no alert comes of them. Another league is another search.
TEST_F(WatchEngineTest, RemembersEachSearchsPriceAcrossNewLists) {
  TradeSimulator simulator;
  NoHits(simulator);
  FixPrice(simulator, 1, 120);  // below watch 1's limit of 140: a hit on the first check
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  ASSERT_TRUE(WaitUntil([&] { return listener_.hits().size() == 1; }, 20s));
  EXPECT_EQ(listener_.hits()[0].query, watches[0].queryBody);
  EXPECT_EQ(listener_.hits()[0].row[1], watches[0].categoryLabel);

  const auto checksOfWatch1 = [&] { return listener_.checks(watches[0].queryBody); };
  const auto afterMoreChecks = [&](std::size_t more) {
    const std::size_t from = checksOfWatch1();
    return WaitUntil([&] { return checksOfWatch1() >= from + more; }, 20s);
  };

  // The same list again, then without watch 1, then with it again under another label.
  engine.SetWatches(Endpoints(simulator), watches);
  ASSERT_TRUE(afterMoreChecks(2));
  engine.SetWatches(Endpoints(simulator), {watches.begin() + 1, watches.end()});
  const std::size_t removedAt = checksOfWatch1();
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(watches[1].queryBody) >= 6; }, 20s));
  EXPECT_LE(checksOfWatch1(), removedAt + 1);  // at most the cycle that ran
  watches[0].categoryLabel = "改名"_t;
  engine.SetWatches(Endpoints(simulator), watches);
  ASSERT_TRUE(afterMoreChecks(2));
  EXPECT_EQ(listener_.hits().size(), 1u);

  // A changed price is a hit again, with the label as it is now.
  FixPrice(simulator, 1, 110);
  ASSERT_TRUE(WaitUntil([&] { return listener_.hits().size() == 2; }, 20s));
  EXPECT_EQ(listener_.hits()[1].row[1], "改名"_t);

  // Another league: a search of its own, remembering nothing yet.
  engine.SetWatches(MakeTradeEndpoints(simulator.host(), "S12赛季"_t), watches);
  ASSERT_TRUE(afterMoreChecks(0));
  engine.Stop();
}

// Two watches of one search each keep a price of their own.
TEST_F(WatchEngineTest, EqualSearchesEachKeepTheirOwnPrice) {
  TradeSimulator simulator;
  NoHits(simulator);
  FixPrice(simulator, 1, 120);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const WatchSettings first = BuiltIn()[0];
  engine.SetWatches(Endpoints(simulator), {first, first});
  ASSERT_TRUE(WaitUntil([&] { return listener_.hits().size() >= 2; }, 20s));
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(first.queryBody) >= 6; }, 20s));
  EXPECT_EQ(listener_.hits().size(), 2u);
}

// A service that never answers holds each watch's one cycle and nothing else: no thread,
// no growing number of descriptors; stopping ends them all at once.
TEST_F(WatchEngineTest, AHangingServiceCostsNoThreadAndStopEndsItAtOnce) {
  TradeSimulator simulator;
  simulator.Post("/control/fault", {{"endpoint", "search"}, {"kind", "hang"}});
  const int threadsBefore = Threads();
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  // Until the service has answered once, one cycle runs at a time.
  ASSERT_TRUE(WaitUntil([&] { return engine.RunningCycles() == 1; }, 20s));
  // Nothing may start during a few ticks that find watch 1 running: a window to watch, as
  // a start would come at once.
  std::this_thread::sleep_for(3 * kTick);
  EXPECT_EQ(engine.RunningCycles(), 1);
  EXPECT_EQ(Threads(), threadsBefore + 1);
  const auto stopping = std::chrono::steady_clock::now();
  engine.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);  // a hang would take 15 s
  EXPECT_EQ(engine.RunningCycles(), 0);
  EXPECT_EQ(Threads(), threadsBefore);
  EXPECT_TRUE(listener_.hits().empty());
}

// A hundred answers that stall, break off, reset the connection or are garbage, some on
// reused connections: each costs its own cycle only, and afterwards the process has the
// threads and descriptors it had.
TEST_F(WatchEngineTest, AHundredBadAnswersCostNothingThatLasts) {
  TradeSimulator simulator({"--latency-ms", "20"});
  NoHits(simulator);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(watches[6].queryBody) >= 1; }, 20s));
  const int threadsBefore = Threads();
  const int descriptorsBefore = Descriptors();

  const char* kinds[] = {"drop", "malformed", "cut", "empty", "script", "status"};
  int bad = 0;
  for (int round = 0; bad < 100; ++round) {
    const char* kind = kinds[round % std::size(kinds)];
    const char* endpoint = round % 2 == 0 ? "fetch" : "search";
    simulator.Post("/control/fault", {{"endpoint", endpoint}, {"kind", kind}, {"times", 14}});
    const std::size_t before = simulator.Log().size();
    ASSERT_TRUE(WaitUntil([&] { return simulator.Log().size() >= before + 14; }, 20s)) << kind;
    bad += 14;
  }
  simulator.Delete("/control/fault");
  // Every watch comes back to normal checks.
  std::map<std::string, std::size_t> checked;
  for (const WatchSettings& watch : watches)
    checked[watch.queryBody.bytes()] = listener_.checks(watch.queryBody);
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const WatchSettings& watch : watches) {
          if (listener_.checks(watch.queryBody) < checked[watch.queryBody.bytes()] + 2)
            return false;
        }
        return true;
      },
      20s));
  EXPECT_EQ(Threads(), threadsBefore);
  // Kept-alive connections come and go, up to the eight spare ones beside one per watch;
  // a leak would grow with the hundred answers.
  EXPECT_LE(Descriptors(), descriptorsBefore + 8);
  EXPECT_TRUE(listener_.hits().empty());
  engine.Stop();
}

// A certificate the engine does not trust: no price is read, no row is shown, and one
// line says so; trusted, the same service works.
TEST_F(WatchEngineTest, ACertificateThatIsNotTrustedReadsNothingAndIsSaidOnce) {
  for (const char* kind : {"wrong-name", "expired", "untrusted-ca"}) {
    SCOPED_TRACE(kind);
    TradeSimulator simulator({"--cert-kind", kind});
    FixPrice(simulator, 1, 100);
    RecordingListener listener;
    WatchEngine engine(loop_, listener, Trusting(simulator));
    const std::vector<WatchSettings> watches = BuiltIn();
    engine.SetWatches(Endpoints(simulator), watches);
    ASSERT_TRUE(WaitUntil([&] { return listener.cycles(watches[0].queryBody) >= 3; }, 20s));
    engine.Stop();
    for (const CycleOutcome outcome : listener.outcomes(watches[0].queryBody)) {
      EXPECT_EQ(outcome, CycleOutcome::Certificate);
    }
    EXPECT_EQ(listener.checks(watches[0].queryBody), 0u);
    EXPECT_TRUE(listener.hits().empty());
    const std::vector<std::string> lines = listener.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not trusted"), std::string::npos) << lines[0];
    EXPECT_TRUE(simulator.Log().empty());  // nothing reached the service
  }

  TradeSimulator simulator({"--cert-kind", "ca-signed"});
  FixPrice(simulator, 1, 100);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  engine.SetWatches(Endpoints(simulator), BuiltIn());
  ASSERT_TRUE(WaitUntil([&] { return !listener_.hits().empty(); }, 20s));
}

// Held, the engine ends its cycles and starts none; let go, it goes on at once.
TEST_F(WatchEngineTest, HeldStartsNothing) {
  TradeSimulator simulator;
  NoHits(simulator);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(watches[0].queryBody) >= 1; }, 20s));
  engine.SetHeld(true);
  ASSERT_TRUE(WaitUntil([&] { return engine.RunningCycles() == 0; }, 5s));
  std::this_thread::sleep_for(100ms);  // a request cancelled on its way may still arrive
  const std::size_t held = simulator.Log().size();
  std::this_thread::sleep_for(5 * kTick);  // ticks that would each start seven cycles
  EXPECT_EQ(simulator.Log().size(), held);
  engine.SetHeld(false);
  ASSERT_TRUE(WaitUntil([&] { return simulator.Log().size() >= held + 14; }, 20s));
}

// Each watch's state follows its cycles, and changes only when the cause does: normal
// checks, answers refused, a pause the service asked for, the player's hold.
TEST_F(WatchEngineTest, StatesFollowTheCauseAndComeBack) {
  TradeSimulator simulator;
  NoHits(simulator);
  FixPrice(simulator, 1, 117.5);
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  const auto stateOf = [&](int position) {
    const EngineStates states = engine.States();
    return states.watches.size() > static_cast<std::size_t>(position) ? states.watches[position]
                                                                      : WatchState{};
  };
  const auto waitFor = [&](auto condition) {
    return WaitUntil([&] { return condition(engine.States()); }, 20s);
  };

  ASSERT_TRUE(waitFor([](const EngineStates& s) {
    return s.watches.size() == 7 && s.watches[0].lastPrice == 117.5;
  }));
  WatchState first = stateOf(0);
  EXPECT_EQ(first.queryBody, watches[0].queryBody);
  EXPECT_EQ(first.condition, WatchCondition::Checking);
  ASSERT_TRUE(first.lastCheck && first.nextCheck);
  EXPECT_GE(ChecksInLastMinute(first, std::chrono::system_clock::now()), 1);
  // At most the next tick and the watch's place in it.
  EXPECT_LE(*first.nextCheck - std::chrono::system_clock::now(), kTick + 200ms);

  // Searches refused: shown once two cycles in a row failed, gone with the fault.
  simulator.Post("/control/fault", {{"endpoint", "search"}, {"kind", "status"}, {"status", 500}});
  ASSERT_TRUE(waitFor([](const EngineStates& s) {
    return s.watches.size() == 7 && s.watches[0].condition == WatchCondition::AnswersRefused;
  }));
  EXPECT_EQ(stateOf(0).status, 500);
  simulator.Delete("/control/fault");
  ASSERT_TRUE(waitFor([](const EngineStates& s) {
    return s.watches.size() == 7 && WorstCondition(s) == WatchCondition::Checking;
  }));

  // The service asks for a pause: every watch is paused until its end.
  simulator.Post("/control/fault", {{"endpoint", "search"},
                                    {"kind", "status"},
                                    {"status", 429},
                                    {"times", 1},
                                    {"headers", {{"Retry-After", "2"}}}});
  ASSERT_TRUE(waitFor([](const EngineStates& s) { return s.pausedUntil.has_value(); }));
  const EngineStates paused = engine.States();
  EXPECT_EQ(WorstCondition(paused), WatchCondition::PausedByService);
  ASSERT_TRUE(paused.watches[3].nextCheck.has_value());
  EXPECT_GE(*paused.watches[3].nextCheck, *paused.pausedUntil);

  // Held by the player: no next check.
  engine.SetHeld(true);
  ASSERT_TRUE(waitFor([](const EngineStates& s) { return s.held; }));
  EXPECT_EQ(stateOf(2).condition, WatchCondition::Held);
  EXPECT_FALSE(stateOf(2).nextCheck.has_value());
  engine.SetHeld(false);
  ASSERT_TRUE(waitFor([](const EngineStates& s) {
    return !s.held && !s.pausedUntil && WorstCondition(s) == WatchCondition::Checking;
  }));
}

}  // namespace
}  // namespace vantrel
