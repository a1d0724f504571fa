#include "app/watch/watch_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

void WaitUntilIdle() {
  for (int i = 0; i < 500; ++i) {
    bool busy = false;
    for (const Watch& watch : Watches()) busy = busy || watch.busy;
    if (!busy) return;
    std::this_thread::sleep_for(2ms);
  }
  FAIL() << "a cycle did not end";
}

// A runner whose service refuses the searches of one watch with 429, on a clock the
// test moves.
struct RunnerFixture {
  RatePacer::SteadyTime now{};
  RatePacer pacer{nullptr, RatePacer::Clock{[this] { return now; },
                                            [] { return std::chrono::system_clock::now(); }}};
  std::atomic<int> refusedWatch{0};
  std::atomic<int> searches{0};

  WatchServices services() {
    WatchServices s;
    s.search = [this](const Text&, const Text& body) {
      ++searches;
      ServiceAnswer<Bytes> answer;
      answer.status = 200;
      const int refused = refusedWatch;
      if (refused != 0 && body == Watches()[refused - 1].queryBody) {
        answer.status = 429;
        answer.headers = Text::fromBytes("Retry-After: 10\r\n");
      }
      return answer;
    };
    s.fetch = [](const Text&) { return ServiceAnswer<Text>{}; };
    s.playAlert = [] {};
    s.appendRow = [](const ListRow&) {};
    s.localNow = [] { return std::tm{}; };
    return s;
  }

  // Runs one tick: each watch in turn, waiting for its cycle; returns which started.
  std::vector<int> Tick(WatchRunner& runner) {
    std::vector<int> started;
    for (int number = 1; number <= kWatchCount; ++number) {
      if (runner.Start(number)) started.push_back(number);
      WaitUntilIdle();
    }
    return started;
  }
};

TEST(WatchRunner, WatchRefusedFirstGoesFirstAfterThePause) {
  RunnerFixture f;
  WatchRunner runner(MakeTradeEndpoints("host"), f.services(), f.pacer);
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

  f.refusedWatch = 6;
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // 7 waits for the pause
  f.refusedWatch = 0;
  f.now += 5s;
  EXPECT_TRUE(f.Tick(runner).empty());
  f.now += 6s;
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{6, 7}));
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

// A pause that ends in the middle of a tick: the refused watch was asked while still
// paused, so the watches before it keep waiting until its turn has come.
TEST(WatchRunner, PauseEndingWithinATickKeepsTheTurn) {
  RunnerFixture f;
  WatchRunner runner(MakeTradeEndpoints("host"), f.services(), f.pacer);
  f.refusedWatch = 6;
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  f.refusedWatch = 0;

  f.now += 9s;
  std::vector<int> started;
  for (int number = 1; number <= kWatchCount; ++number) {
    if (number == 7) f.now += 2s;  // the pause runs out between watch 6 and watch 7
    if (runner.Start(number)) started.push_back(number);
    WaitUntilIdle();
  }
  EXPECT_EQ(started, (std::vector<int>{7}));
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{6, 7}));
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(WatchRunner, OneCycleOfAWatchAtATime) {
  RunnerFixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WatchServices services = f.services();
  services.search = [released](const Text&, const Text&) {
    released.wait();
    return ServiceAnswer<Bytes>{};
  };
  WatchRunner runner(MakeTradeEndpoints("host"), services, f.pacer);
  EXPECT_TRUE(runner.Start(3));
  EXPECT_FALSE(runner.Start(3));  // still running: the tick skips it
  EXPECT_TRUE(runner.Start(4));
  EXPECT_FALSE(runner.Start(0));
  EXPECT_FALSE(runner.Start(8));
  release.set_value();
  WaitUntilIdle();
  EXPECT_TRUE(runner.Start(3));
  WaitUntilIdle();
}

}  // namespace
}  // namespace vantrel
