#include "app/pacing/budget_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Time = BudgetTurns::Time;

// One endpoint of a service that announces the rule "Ip", counts every request of every
// client in sliding periods and restricts a client that goes over a limit.
struct ModelEndpoint {
  std::vector<RateLimit> limits;
  std::deque<Time> requests;  // of every client
  Time restrictedUntil{};
  int overBudget = 0;

  // Counts a request at `now` and returns the answer's header lines.
  std::string Request(Time now) {
    requests.push_back(now);
    std::string rule;
    std::string state;
    for (const RateLimit& limit : limits) {
      const Time since = now - std::chrono::seconds(limit.periodSeconds);
      const auto used =
          std::count_if(requests.begin(), requests.end(), [&](Time t) { return t > since; });
      if (used > limit.hits) {
        ++overBudget;
        restrictedUntil =
            std::max(restrictedUntil, now + std::chrono::seconds(limit.restrictionSeconds));
      }
      const auto left = std::max<long long>(
          0, std::chrono::ceil<std::chrono::seconds>(restrictedUntil - now).count());
      rule += std::string(rule.empty() ? "" : ",") + std::to_string(limit.hits) + ":" +
              std::to_string(limit.periodSeconds) + ":" + std::to_string(limit.restrictionSeconds);
      state += std::string(state.empty() ? "" : ",") + std::to_string(used) + ":" +
               std::to_string(limit.periodSeconds) + ":" + std::to_string(left);
    }
    while (!requests.empty() && now - requests.front() > 3600s) requests.pop_front();
    return "X-Rate-Limit-Policy: test\r\nX-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: " + rule +
           "\r\nX-Rate-Limit-Ip-State: " + state + "\r\n";
  }
};

Text Lines(const std::string& s) { return Text::fromBytes(s); }

// Runs the ticks of `seconds` simulated seconds: each tick offers a slot per watch, 20 ms
// apart; an admitted cycle's search and fetch are answered at once. Another client sends
// a search every `otherEvery` (none when zero).
struct Simulation {
  ModelEndpoint search;
  ModelEndpoint fetch;
  BudgetTurns scheduler;
  Time start{};
  std::vector<int> cycles = std::vector<int>(7, 0);
  std::vector<std::string> reports;

  void Run(int seconds, int otherEvery) {
    for (int s = 0; s < seconds; ++s) {
      const Time tick = start + std::chrono::seconds(s);
      if (otherEvery > 0 && s % otherEvery == 5) search.Request(tick + 500ms);
      for (int slot = 0; slot < 7; ++slot) {
        const Time now = tick + slot * 20ms;
        const auto watch = scheduler.Admit(
            slot, 7, [](int) { return true; }, now);
        if (!watch) continue;
        ++cycles[*watch];
        scheduler.SearchAnswered(200, Lines(search.Request(now)), now);
        scheduler.FetchAnswered(200, Lines(fetch.Request(now)), now);
        if (auto line = scheduler.TakeReport(7); !line.empty()) reports.push_back(line);
      }
    }
    start += std::chrono::seconds(seconds);
  }
  int Total() const { return std::accumulate(cycles.begin(), cycles.end(), 0); }
};

TEST(BudgetTurns, AnHourWithinEveryBudgetUsingItWellAndFairly) {
  Simulation sim;
  sim.search.limits = {{5, 10, 60}, {15, 60, 300}};
  sim.fetch.limits = {{3, 12, 60}};
  sim.Run(3600, 10);  // another client searches every 10 s
  EXPECT_EQ(sim.search.overBudget, 0);
  EXPECT_EQ(sim.fetch.overBudget, 0);
  // What is left to the program after the margin and the other client: the fetch's
  // 2 per 12 s (600 an hour), the search's 3 per 10 s (1080) and 14 - 6 per 60 s (480).
  const int binding = 480;
  EXPECT_GE(sim.Total(), binding * 9 / 10);
  EXPECT_LE(sim.Total(), binding + 15);
  const auto [fewest, most] = std::minmax_element(sim.cycles.begin(), sim.cycles.end());
  EXPECT_LE(*most - *fewest, 1);
  ASSERT_EQ(sim.reports.size(), 1u);
  EXPECT_EQ(sim.reports[0],
            "vantrel: the trade service allows 15 searches per 60 s and 3 fetches per 12 s; "
            "each of the 7 watches is checked about every 42 s");
}

TEST(BudgetTurns, FetchBudgetBindsWithoutOtherClients) {
  Simulation sim;
  sim.search.limits = {{5, 10, 60}, {15, 60, 300}};
  sim.fetch.limits = {{3, 12, 60}};
  sim.Run(3600, 0);
  EXPECT_EQ(sim.search.overBudget + sim.fetch.overBudget, 0);
  EXPECT_GE(sim.Total(), 600 * 9 / 10);  // 2 per 12 s is below 14 per 60 s
  const auto [fewest, most] = std::minmax_element(sim.cycles.begin(), sim.cycles.end());
  EXPECT_LE(*most - *fewest, 1);
}

// A service that announces nothing: every slot starts its own watch, as before; but
// the first cycle runs alone until its answer has come.
TEST(BudgetTurns, SilentServiceGetsEverySlot) {
  BudgetTurns scheduler;
  const Time now{};
  auto idle = [](int) { return true; };
  EXPECT_EQ(scheduler.Admit(0, 7, idle, now), 0);
  EXPECT_EQ(scheduler.Admit(1, 7, idle, now), std::nullopt);  // one at a time until then
  scheduler.SearchAnswered(200, Lines("Content-Type: application/json\r\n"), now);
  for (int slot = 1; slot < 7; ++slot) EXPECT_EQ(scheduler.Admit(slot, 7, idle, now), slot);
  EXPECT_EQ(scheduler.Admit(
                3, 7, [](int i) { return i != 3; }, now),
            std::nullopt);
  EXPECT_EQ(scheduler.Admit(7, 7, idle, now), std::nullopt);
  EXPECT_EQ(scheduler.TakeReport(7), "");
}

// Bad announcements after a sound one: the program never sends faster than the last
// sound budget, and never stops for good.
TEST(BudgetTurns, BadAnswersNeverSpeedItUpNorStopItForGood) {
  const std::string sound = "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 3:10:60\r\n";
  struct Case {
    const char* name;
    std::string later;     // the header lines of every later answer
    int cyclesIn100s;      // the most the first 100 s may hold
    bool atLeastOneLater;  // still sends after the first minute
  };
  const Case cases[] = {
      {"sound", sound, 20, true},
      {"no headers", "", 20, true},
      {"zero hits", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 0:10:60\r\n", 20, true},
      {"zero period", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 50:0:60\r\n", 20, true},
      {"garbage", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: lots\r\n", 20, true},
      // Once a period has passed with no fresh state, one cycle asks again.
      {"state above the limit", sound + "X-Rate-Limit-Ip-State: 99:10:0\r\n", 10, true},
      // The restriction is kept for the day; the cycle that was told of it is the only one.
      {"restricted for a day", sound + "X-Rate-Limit-Ip-State: 1:10:86400\r\n", 1, true},
  };
  for (const Case& c : cases) {
    BudgetTurns scheduler;
    Time now{};
    auto idle = [](int) { return true; };
    ASSERT_TRUE(scheduler.Admit(0, 7, idle, now));
    scheduler.SearchAnswered(200, Lines(sound), now);
    scheduler.FetchAnswered(200, Lines("X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 100:1:1\r\n"),
                            now);
    int cycles = 0;
    int late = 0;
    for (int s = 1; s <= 86400 + 100 && late == 0; ++s) {
      for (int slot = 0; slot < 7; ++slot) {
        now = Time{} + std::chrono::seconds(s) + slot * 20ms;
        if (!scheduler.Admit(slot, 7, idle, now)) continue;
        cycles += s <= 100;
        late += s > 100;
        scheduler.SearchAnswered(200, Lines(c.later), now);
        scheduler.FetchAnswered(200, {}, now);
      }
      if (s == 100) {
        EXPECT_LE(cycles, c.cyclesIn100s) << c.name;
      }
    }
    EXPECT_EQ(late > 0, c.atLeastOneLater) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
