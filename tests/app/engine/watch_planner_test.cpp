// The planner on a simulated clock: when each watch starts, tick after tick, with cycles
// that end at once (or not), under budgets and pauses.

#include "app/engine/watch_planner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Time = WatchPlanner::Time;

struct Start {
  Time at;
  int watch;  // 1-based
};

// A planner and a pacer on one simulated clock, and a service that answers each started
// cycle's search and fetch at once with the headers and status the test sets.
struct PlannerFixture {
  Time zero = Time() + 1000h;
  Time now = zero;
  RatePacer pacer{nullptr,
                  RatePacer::Clock{[this] { return now; },
                                   [] { return std::chrono::system_clock::time_point(); }}};
  WatchPlanner planner{zero, pacer};
  std::set<int> running;  // 0-based positions whose cycles have not ended
  std::vector<Start> starts;
  std::string headers;                   // of every answer
  std::map<int, int> statusOf;           // 1-based watch: status of its search (200 otherwise)
  std::map<int, std::string> headersOf;  // 1-based watch: headers of its search

  explicit PlannerFixture(int count) { planner.SetWatchCount(count); }

  // Moves the clock from wake-up to wake-up until `until`, starting what is due; a
  // started cycle is answered at once unless `keepRunning` holds it.
  void RunUntil(Time until, const std::set<int>& keepRunning = {}) {
    while (true) {
      const Time wake = planner.NextWake(now);
      if (wake > until) break;
      now = std::max(now, wake);
      for (const int position :
           planner.TakeStarts(now, [&](int i) { return !running.contains(i); })) {
        starts.push_back({now, position + 1});
        running.insert(position);
        if (keepRunning.contains(position + 1)) continue;
        const int status = statusOf.contains(position + 1) ? statusOf[position + 1] : 200;
        const std::string lines =
            headersOf.contains(position + 1) ? headersOf[position + 1] : headers;
        planner.SearchAnswered(position, status, Text::fromBytes(lines), now);
        if (status == 200) {
          planner.FetchAnswered(position, 200, Text::fromBytes(headers), now);
        } else {
          planner.FetchDropped();
        }
        running.erase(position);
      }
    }
    now = until;
  }

  std::vector<int> WatchesBetween(Time from, Time to) const {
    std::vector<int> watches;
    for (const Start& start : starts) {
      if (start.at >= from && start.at < to) watches.push_back(start.watch);
    }
    return watches;
  }
  std::map<int, int> CountsBetween(Time from, Time to) const {
    std::map<int, int> counts;
    for (const int watch : WatchesBetween(from, to)) ++counts[watch];
    return counts;
  }
};

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n <= to; ++n) numbers.push_back(n);
  return numbers;
}

// The first tick a second after the start, then one a second: each starts the watches in
// order, 20 ms apart. Until the service has answered once, one cycle runs at a time.
TEST(WatchPlanner, StartsInOrderTwentyMillisecondsApartEverySecond) {
  PlannerFixture f(7);
  EXPECT_EQ(f.planner.NextWake(f.now), f.zero + 1s);
  f.RunUntil(f.zero + 4s);
  ASSERT_FALSE(f.starts.empty());
  EXPECT_EQ(f.starts[0].at, f.zero + 1s + 20ms);
  for (int second = 2; second < 4; ++second) {
    const Time tick = f.zero + std::chrono::seconds(second);
    EXPECT_EQ(f.WatchesBetween(tick, tick + 1s), Range(1, 7)) << second;
    for (const Start& start : f.starts) {
      if (start.at < tick || start.at >= tick + 1s) continue;
      EXPECT_EQ(start.at, tick + 20ms * start.watch) << second;
    }
  }
}

// A watch whose cycle still runs skips its slot; the others start as usual, and it starts
// again at the first slot after its cycle has ended.
TEST(WatchPlanner, ARunningCycleSkipsItsSlot) {
  PlannerFixture f(7);
  f.RunUntil(f.zero + 2s);  // the service has answered: cycles run side by side
  f.RunUntil(f.zero + 5s, {3});
  EXPECT_EQ(f.WatchesBetween(f.zero + 2s, f.zero + 5s),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 1, 2, 4, 5, 6, 7, 1, 2, 4, 5, 6, 7}));
  f.running.clear();
  f.RunUntil(f.zero + 6s);
  EXPECT_EQ(f.WatchesBetween(f.zero + 5s, f.zero + 6s), Range(1, 7));
}

// More watches than fit in a second 20 ms apart: spread evenly over the second, each
// started once a tick, in order.
TEST(WatchPlanner, HundredWatchesSpreadOverTheSecond) {
  PlannerFixture f(100);
  f.RunUntil(f.zero + 2s);
  f.RunUntil(f.zero + 12s);
  for (int second = 2; second < 12; ++second) {
    const Time tick = f.zero + std::chrono::seconds(second);
    EXPECT_EQ(f.WatchesBetween(tick + 1ms, tick + 1s + 1ms), Range(1, 100)) << second;
  }
  for (const Start& start : f.starts) {
    if (start.at < f.zero + 2s) continue;
    const auto into = (start.at - f.zero) % 1s;
    EXPECT_EQ(into, 10ms * start.watch % 1s) << start.watch;
  }

  // Fifty still fit at 20 ms; fifty-one are spread.
  for (const auto& [count, gap] : {std::pair{50, 20000us}, std::pair{51, 1000000us / 51}}) {
    PlannerFixture g(count);
    g.RunUntil(g.zero + 3s);
    std::vector<Time> times;
    for (const Start& start : g.starts) {
      if (start.at > g.zero + 2s && start.at <= g.zero + 3s) times.push_back(start.at);
    }
    ASSERT_EQ(times.size(), static_cast<std::size_t>(count)) << count;
    EXPECT_EQ(times[1] - times[0], gap) << count;
  }
}

// A budget that fits only some of the watches: they take turns, none is left out, and
// the budget is never overrun.
TEST(WatchPlanner, ABudgetThatFitsSomeWatchesGivesThemTurns) {
  PlannerFixture f(7);
  f.headers = "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 4:1:60\r\n";
  f.RunUntil(f.zero + 3s);
  f.RunUntil(f.zero + 24s);
  // Three usable requests a second (one kept as a margin): three cycles a tick.
  const std::map<int, int> counts = f.CountsBetween(f.zero + 3s, f.zero + 24s);
  int total = 0;
  for (int watch = 1; watch <= 7; ++watch) {
    ASSERT_TRUE(counts.contains(watch)) << watch;
    EXPECT_EQ(counts.at(watch), 9) << watch;
    total += counts.at(watch);
  }
  EXPECT_EQ(total, 63);
  for (int second = 3; second < 24; ++second) {
    const Time tick = f.zero + std::chrono::seconds(second);
    EXPECT_LE(f.WatchesBetween(tick, tick + 1s).size(), 3u) << second;
  }
  EXPECT_NE(f.planner.TakeReport(), "");
}

// A pause the service asks for stops every start until it ends. Then a tick comes at
// once, in which the watches before the one that was refused wait for it; the tick after
// is as usual.
TEST(WatchPlanner, APauseStopsEveryStartUntilItEnds) {
  PlannerFixture f(7);
  f.RunUntil(f.zero + 2s);
  f.statusOf[6] = 429;
  f.headersOf[6] = "Retry-After: 5\r\n";
  f.RunUntil(f.zero + 3s);
  EXPECT_EQ(f.WatchesBetween(f.zero + 2s, f.zero + 3s), Range(1, 6));
  f.statusOf.clear();
  f.headersOf.clear();
  const Time refused = f.zero + 2s + 6 * 20ms;
  EXPECT_EQ(f.planner.NextWake(f.now), refused + 5s);
  f.RunUntil(refused + 5s - 1ms);
  EXPECT_TRUE(f.WatchesBetween(f.zero + 3s, refused + 5s).empty());
  EXPECT_FALSE(f.planner.MayFetch());
  f.RunUntil(refused + 5s + 1s);
  EXPECT_TRUE(f.planner.MayFetch());
  EXPECT_EQ(f.WatchesBetween(refused + 5s, refused + 6s), (std::vector<int>{6, 7}));
  f.RunUntil(refused + 7s);
  EXPECT_EQ(f.WatchesBetween(refused + 6s, refused + 7s), Range(1, 7));
  EXPECT_EQ(f.starts.back().at, refused + 6s + 7 * 20ms);
}

// A pause that runs out between two slots of a tick: the refused watch's turn is kept,
// so the watches before it wait until it has had its turn.
TEST(WatchPlanner, APauseEndingWithinATickKeepsTheTurn) {
  PlannerFixture f(7);
  f.RunUntil(f.zero + 2s);
  f.statusOf[6] = 429;
  f.headersOf[6] = "Retry-After: 1\r\n";
  f.RunUntil(f.zero + 2s + 130ms);
  f.statusOf.clear();
  f.headersOf.clear();
  f.RunUntil(f.zero + 6s);
  const Time resumed = f.zero + 2s + 120ms + 1s;
  EXPECT_EQ(f.WatchesBetween(f.zero + 2s + 130ms, resumed + 1s), (std::vector<int>{6, 7}));
  EXPECT_EQ(f.WatchesBetween(resumed + 1s, resumed + 2s), Range(1, 7));
}

// A slot found more than a second late (the engine's thread was held up) starts nothing;
// the next tick brings the watch its own.
TEST(WatchPlanner, ASlotASecondLateIsDropped) {
  PlannerFixture f(7);
  f.RunUntil(f.zero + 2s);
  f.now = f.zero + 2s + 60ms + 1s;  // past watch 1 to 3's slots by a second or more
  std::vector<int> started;
  for (const int position : f.planner.TakeStarts(f.now, [](int) { return true; })) {
    started.push_back(position + 1);
  }
  // Watches 1 to 3 of the late tick are dropped; 4 to 7 are late by less than a second,
  // and the next tick's watches 1 to 3 are due.
  EXPECT_EQ(started, (std::vector<int>{4, 5, 6, 7, 1, 2, 3}));
}

// The player holds all watching: nothing starts and nothing wakes; let go, a tick comes
// at once.
TEST(WatchPlanner, HeldStartsNothingUntilLetGo) {
  PlannerFixture f(7);
  f.RunUntil(f.zero + 2s);
  f.planner.SetHeld(true, f.now);
  EXPECT_EQ(f.planner.NextWake(f.now), Time::max());
  EXPECT_TRUE(f.planner.TakeStarts(f.now + 5s, [](int) { return true; }).empty());
  f.now += 10s;
  f.planner.SetHeld(false, f.now);
  const Time letGo = f.now;
  f.RunUntil(letGo + 1s);
  EXPECT_EQ(f.WatchesBetween(letGo, letGo + 1s), Range(1, 7));
  EXPECT_EQ(f.starts.back().at, letGo + 7 * 20ms);
}

// No watch, nothing planned; a list that grows or shrinks takes effect at the next tick.
TEST(WatchPlanner, TheCountChangesFromTheNextTick) {
  PlannerFixture f(0);
  EXPECT_EQ(f.planner.NextWake(f.now), Time::max());
  f.planner.SetWatchCount(3);
  f.RunUntil(f.zero + 3s);
  EXPECT_EQ(f.WatchesBetween(f.zero + 2s, f.zero + 3s), Range(1, 3));
  f.planner.SetWatchCount(2);
  f.RunUntil(f.zero + 4s);
  EXPECT_EQ(f.WatchesBetween(f.zero + 3s, f.zero + 4s), Range(1, 2));
}

}  // namespace
}  // namespace vantrel
