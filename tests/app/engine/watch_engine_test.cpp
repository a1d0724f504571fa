// The watch engine end to end against the trade simulator: every watch on time against a
// far service on one thread, prices remembered across new lists, a hanging or misbehaving
// service costing nothing but its own cycles, a certificate that is not trusted, and an
// engine that stops at once.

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

class WatchEngineTest : public ::testing::Test {
 protected:
  // A sanitizer may start a thread of its own once the process has a second one: let it
  // start before any count.
  void SetUp() override { std::thread([] {}).join(); }

  WatchEngine::Options Trusting(const TradeSimulator& simulator) {
    return {.trust = {.verify = true, .extraTrustFile = simulator.caFile()},
            .host = simulator.host()};
  }
  TradeEndpoints Endpoints(const TradeSimulator& simulator) {
    return MakeTradeEndpoints(simulator.host(), BuiltInLeague());
  }

  TransferLoop loop_;
  RecordingListener listener_;
};

// A service 250 ms away: each of the seven watches is checked once a tick, every tick,
// with no thread per request; the searches of a tick go out in watch order.
TEST_F(WatchEngineTest, EveryWatchOnTimeAgainstAFarService) {
  TradeSimulator simulator({"--latency-ms", "250"});
  ASSERT_FALSE(simulator.host().empty());
  NoHits(simulator);
  const int threadsBefore = Threads();
  WatchEngine engine(loop_, listener_, Trusting(simulator));
  const std::vector<WatchSettings> watches = BuiltIn();
  engine.SetWatches(Endpoints(simulator), watches);
  // The first answer comes after about a second and a half; from then on every tick.
  ASSERT_TRUE(WaitUntil([&] { return listener_.checks(watches[6].queryBody) >= 2; }, 20s));
  simulator.Delete("/control/log");
  const auto counted = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return simulator.Log().size() >= 7 * 2 * 4; }, 20s));
  const auto elapsed = std::chrono::steady_clock::now() - counted;
  EXPECT_EQ(Threads(), threadsBefore + 1);  // the engine's own thread, and no other
  engine.Stop();

  const nlohmann::json log = simulator.Log();
  std::map<int, int> searches;
  std::vector<int> order;
  for (const nlohmann::json& entry : log) {
    if (entry["endpoint"] != "search") continue;
    ++searches[entry["watch"].get<int>()];
    order.push_back(entry["watch"].get<int>());
  }
  // Four ticks' worth of requests came in about four seconds (a loaded machine may take
  // longer; what matters is that no watch fell behind the others).
  const int most = std::max_element(searches.begin(), searches.end(), [](auto a, auto b) {
                     return a.second < b.second;
                   })->second;
  for (int watch = 1; watch <= 7; ++watch) {
    EXPECT_GE(searches[watch], most - 1) << watch;
  }
  // In watch order: each search of watch k+1 follows one of watch k.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (order[i] != 1) {
      EXPECT_EQ(order[i], order[i - 1] + 1) << i;
    }
  }
  EXPECT_LT(elapsed, 20s);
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
  std::this_thread::sleep_for(2500ms);  // a few ticks that find watch 1 running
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
  // Kept-alive connections come and go; a leak would grow with the hundred answers.
  EXPECT_LE(Descriptors(), descriptorsBefore + 2);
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
  std::this_thread::sleep_for(100ms);
  const std::size_t held = simulator.Log().size();
  std::this_thread::sleep_for(2s);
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
  EXPECT_LE(*first.nextCheck - std::chrono::system_clock::now(), 1100ms);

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
                                    {"headers", {{"Retry-After", "5"}}}});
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
