#include "app/engine/watch_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/stop_signal.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

void HangUntilStopped();

void WaitUntilIdle(const WatchList& watches) {
  for (int i = 0; i < 500; ++i) {
    bool busy = false;
    for (const auto& watch : watches) busy = busy || watch->busy;
    if (!busy) return;
    std::this_thread::sleep_for(2ms);
  }
  FAIL() << "a cycle did not end";
}

// Counts the runner's threads by the searches they make, and those of them that have
// ended.
struct ThreadCensus {
  std::atomic<int> seen{0};
  std::atomic<int> ended{0};

  // Called on the thread that runs a cycle; the census must outlive the thread.
  void Note() {
    struct Mark {
      ThreadCensus* census = nullptr;
      Mark() = default;
      Mark(const Mark&) = delete;
      Mark& operator=(const Mark&) = delete;
      ~Mark() {
        if (census != nullptr) ++census->ended;
      }
    };
    thread_local Mark mark;
    if (mark.census == this) return;
    mark.census = this;
    ++seen;
  }
  int Alive() const { return seen - ended; }
};

// A runner whose service refuses the searches of one watch with 429, on a clock the
// test moves.
struct RunnerFixture {
  WatchList watches = BuiltInWatches();
  TradeEndpoints endpoints = MakeTradeEndpoints("host", BuiltInLeague());
  RatePacer::SteadyTime now{};
  RatePacer pacer{nullptr, RatePacer::Clock{[this] { return now; },
                                            [] { return std::chrono::system_clock::now(); }}};
  std::atomic<int> refusedWatch{0};
  std::atomic<int> searches{0};
  ThreadCensus census;  // of the searches of every fake service below

  WatchServices services() {
    WatchServices s;
    s.search = [this](const Text&, const Text& body) {
      census.Note();
      ++searches;
      ServiceAnswer<Bytes> answer;
      answer.status = 200;
      const int refused = refusedWatch;
      if (refused != 0 && body == watches[refused - 1]->queryBody) {
        answer.status = 429;
        answer.headers = Text::fromBytes("Retry-After: 10\r\n");
      }
      return answer;
    };
    s.fetch = [](const Text&) { return ServiceAnswer<Text>{}; };
    s.playAlert = [] {};
    s.appendRow = [](const Watch&, const ListRow&) {};
    s.localNow = [] { return std::tm{}; };
    return s;
  }

  // Lets `runner` meet a service that announces no budget, with one quick cycle of
  // watch 1 whose search the service answers, so that cycles may run side by side from
  // then on. `search` then answers every later search.
  template <typename Search>
  void Introduce(WatchServices& s, Search search) {
    s.search = [this, introduced = std::make_shared<std::atomic<bool>>(false), search](
                   const Text& url, const Text& body) {
      census.Note();
      if (!introduced->exchange(true)) return ServiceAnswer<Bytes>{{}, 200, {}};
      return search(url, body);
    };
  }
  void Introduce(WatchRunner& runner) {
    EXPECT_TRUE(runner.Start(1));
    WaitUntilIdle(watches);
  }

  // Runs one tick: each watch in turn, waiting for its cycle; returns which started.
  std::vector<int> Tick(WatchRunner& runner) {
    std::vector<int> started;
    for (int number = 1; number <= runner.WatchCount(); ++number) {
      if (runner.Start(number)) started.push_back(number);
      WaitUntilIdle(watches);
    }
    return started;
  }
};

TEST(WatchRunner, WatchRefusedFirstGoesFirstAfterThePause) {
  RunnerFixture f;
  WatchRunner runner(f.endpoints, f.watches, f.services(), f.pacer);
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
  WatchRunner runner(f.endpoints, f.watches, f.services(), f.pacer);
  f.refusedWatch = 6;
  EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  f.refusedWatch = 0;

  f.now += 9s;
  std::vector<int> started;
  for (int number = 1; number <= runner.WatchCount(); ++number) {
    if (number == 7) f.now += 2s;  // the pause runs out between watch 6 and watch 7
    if (runner.Start(number)) started.push_back(number);
    WaitUntilIdle(f.watches);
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
  f.Introduce(services, [released](const Text&, const Text&) {
    released.wait();
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(f.endpoints, f.watches, services, f.pacer);
  f.Introduce(runner);
  EXPECT_TRUE(runner.Start(3));
  EXPECT_FALSE(runner.Start(3));  // still running: the tick skips it
  EXPECT_TRUE(runner.Start(4));
  EXPECT_FALSE(runner.Start(0));
  EXPECT_FALSE(runner.Start(8));
  release.set_value();
  WaitUntilIdle(f.watches);
  EXPECT_TRUE(runner.Start(3));
  WaitUntilIdle(f.watches);
}

// A list longer than the built-in one, replaced while a cycle of the old list runs: the
// running cycle finishes with its own watch, the next ones use the new list.
TEST(WatchRunner, TakesAListOfAnyLengthAndSwapsItForTheNextCycles) {
  RunnerFixture f;
  WatchList many;
  for (int i = 0; i < 12; ++i) {
    auto watch = std::make_shared<Watch>();
    watch->queryBody = Text::fromBytes("query " + std::to_string(i + 1));
    many.push_back(watch);
  }
  std::mutex mutex;
  std::vector<std::string> searched;  // "url body"
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WatchServices services = f.services();
  f.Introduce(services, [&](const Text& url, const Text& body) {
    if (body == "query 12"_t) released.wait();
    std::lock_guard lock(mutex);
    searched.push_back(url.bytes() + " " + body.bytes());
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(MakeTradeEndpoints("old", BuiltInLeague()), many, services, f.pacer);
  EXPECT_TRUE(runner.Start(1));
  WaitUntilIdle(many);
  EXPECT_EQ(runner.WatchCount(), 12);
  EXPECT_TRUE(runner.Start(12));
  EXPECT_FALSE(runner.Start(13));

  std::weak_ptr<Watch> running = many[11];
  WatchList two(many.begin(), many.begin() + 2);
  runner.SetWatches(MakeTradeEndpoints("new", "L"_t), two);
  many.clear();
  EXPECT_FALSE(running.expired());  // the cycle still holds its watch
  EXPECT_EQ(runner.WatchCount(), 2);
  EXPECT_FALSE(runner.Start(3));
  EXPECT_TRUE(runner.Start(2));
  WaitUntilIdle(two);
  release.set_value();
  for (int i = 0; i < 500 && !running.expired(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(running.expired());
  std::lock_guard lock(mutex);
  EXPECT_EQ(searched, (std::vector<std::string>{
                          "https://new/api/trade/search/L query 2",
                          "https://old/api/trade/search/S11%E8%B5%9B%E5%AD%A3 query 12"}));
}

// Against a quick service the thread started by the first cycle serves every later one.
TEST(WatchRunner, OneThreadServesQuickCycles) {
  RunnerFixture f;
  WatchRunner runner(f.endpoints, f.watches, f.services(), f.pacer);
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(f.Tick(runner), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  }
  EXPECT_EQ(f.searches, 21);
  EXPECT_EQ(f.census.seen, 1);
}

// A tick starts each of its watches once, none sooner than its place 20 ms apart; the
// next tick does the same. (How many threads run them depends on how quick the cycles
// are next to the stagger, so that is not asserted here.)
TEST(WatchRunner, ATickStartsEachWatchOnceAndStaggered) {
  RunnerFixture f;
  std::mutex mutex;
  std::vector<std::pair<int, std::chrono::steady_clock::time_point>> searched;
  WatchServices services = f.services();
  services.search = [&, search = services.search](const Text& url, const Text& body) {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < f.watches.size(); ++i) {
      if (body != f.watches[i]->queryBody) continue;
      std::lock_guard lock(mutex);
      searched.emplace_back(static_cast<int>(i) + 1, now);
    }
    return search(url, body);
  };
  WatchRunner runner(f.endpoints, f.watches, services, f.pacer);
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    {
      std::lock_guard lock(mutex);
      searched.clear();
    }
    const auto ticked = std::chrono::steady_clock::now();
    runner.StartTick(7);
    for (int i = 0; i < 2500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (searched.size() >= 7) break;
      }
      std::this_thread::sleep_for(2ms);
    }
    WaitUntilIdle(f.watches);
    std::lock_guard lock(mutex);
    ASSERT_EQ(searched.size(), 7u);
    std::sort(searched.begin(), searched.end());
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(searched[i].first, i + 1);
      EXPECT_GE(searched[i].second - ticked, WatchRunner::kStagger * (i + 1));  // never sooner
    }
  }
}

// With more watches than a tick period starts 20 ms apart, the next tick's starts begin
// beside those still to come: every watch still gets every tick.
TEST(WatchRunner, ATickWithManyWatchesOverlapsTheNext) {
  RunnerFixture f;
  constexpr int kWatches = 60;  // 1.2 s of starts
  WatchList many;
  for (int i = 0; i < kWatches; ++i) {
    auto watch = std::make_shared<Watch>();
    watch->queryBody = Text::fromBytes(std::to_string(i + 1));
    many.push_back(watch);
  }
  std::mutex mutex;
  std::vector<int> starts;
  WatchServices services = f.services();
  f.Introduce(services, [&](const Text&, const Text& body) {
    std::lock_guard lock(mutex);
    starts.push_back(std::stoi(body.bytes()));
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(f.endpoints, many, services, f.pacer);
  EXPECT_TRUE(runner.Start(1));  // the service's first answer: cycles may overlap from then on
  WaitUntilIdle(many);
  runner.StartTick(kWatches);
  std::this_thread::sleep_for(1s);
  runner.StartTick(kWatches);
  for (int i = 0; i < 2500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (starts.size() >= 2 * kWatches) break;
    }
    std::this_thread::sleep_for(2ms);
  }
  WaitUntilIdle(many);
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 2u * kWatches);
  const auto firstLast = std::find(starts.begin(), starts.end(), kWatches);
  const auto secondFirst = std::find(starts.begin() + 1, starts.end(), 1);
  EXPECT_LT(secondFirst, firstLast);  // the second tick began before the first ended
  for (int watch = 1; watch <= kWatches; ++watch) {
    EXPECT_EQ(std::count(starts.begin(), starts.end(), watch), 2) << watch;
  }
}

// A cycle that hangs holds up the starts after it no longer than until the next tick,
// which finds no thread waiting and starts one.
TEST(WatchRunner, AHangingCycleHoldsUpTheOtherStartsUntilTheNextTickAtMost) {
  RunnerFixture f;
  std::atomic<int> hanging{0};
  std::mutex mutex;
  std::set<int> others;  // the watches besides the first that searched
  WatchServices services = f.services();
  f.Introduce(services, [&](const Text&, const Text& body) {
    if (body == f.watches[0]->queryBody) {
      ++hanging;
      HangUntilStopped();
    } else {
      std::lock_guard lock(mutex);
      for (int i = 1; i < 7; ++i) {
        if (body == f.watches[i]->queryBody) others.insert(i + 1);
      }
    }
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(f.endpoints, f.watches, services, f.pacer);
  f.Introduce(runner);
  runner.StartTick(7);
  for (int i = 0; i < 2500 && hanging == 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(hanging, 1);
  runner.StartTick(7);
  for (int i = 0; i < 2500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (others.size() >= 6) break;
    }
    std::this_thread::sleep_for(2ms);
  }
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(others, (std::set<int>{2, 3, 4, 5, 6, 7}));
  }
  runner.Stop();
  EXPECT_EQ(hanging, 1);
}

// A start that finds every thread busy for a whole second is dropped, not run late; the
// next tick starts the watch again.
TEST(WatchRunner, AStartThatWaitedASecondForAThreadIsDropped) {
  RunnerFixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting{0};
  std::atomic<int> sixth{0};  // searches of watch 6
  WatchServices services = f.services();
  f.Introduce(services, [&, released](const Text&, const Text& body) {
    if (body == f.watches[5]->queryBody) {
      ++sixth;
    } else if (waiting < WatchRunner::kThreads) {
      ++waiting;
      released.wait();
    }
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(f.endpoints, f.watches, services, f.pacer);
  f.Introduce(runner);
  for (int number = 1; number <= WatchRunner::kThreads; ++number) {
    EXPECT_TRUE(runner.Start(number));
  }
  for (int i = 0; i < 2500 && waiting < WatchRunner::kThreads; ++i) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(waiting, WatchRunner::kThreads);
  runner.StartTick(6);  // every thread is busy: the starts wait
  std::this_thread::sleep_for(1500ms);
  release.set_value();
  WaitUntilIdle(f.watches);
  EXPECT_EQ(sixth, 0);

  runner.StartTick(6);
  for (int i = 0; i < 2500 && sixth == 0; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(sixth, 1);
}

// Threads that waited their expiry without a cycle end, also while quick cycles keep one
// of them busy; the next cycle after all have ended starts a new one.
TEST(WatchRunner, IdleThreadsEndAndANewOneTakesTheNextCycle) {
  RunnerFixture f;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting{0};
  std::atomic<int> fifth{0};  // searches of watch 5, which answer at once
  WatchServices services = f.services();
  f.Introduce(services, [&, released](const Text&, const Text& body) {
    if (body == f.watches[4]->queryBody) {
      ++fifth;
    } else {
      ++waiting;
      released.wait();
    }
    return ServiceAnswer<Bytes>{};
  });
  WatchRunner runner(f.endpoints, f.watches, services, f.pacer, nullptr, 300ms);
  f.Introduce(runner);
  for (int number = 2; number <= 4; ++number) EXPECT_TRUE(runner.Start(number));
  for (int i = 0; i < 2500 && waiting < 3; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(waiting, 3);
  EXPECT_EQ(f.census.Alive(), WatchRunner::kThreads);
  release.set_value();
  WaitUntilIdle(f.watches);

  // Quick cycles go on: the thread that waited last takes each, so the other two wait out
  // their expiry all the same.
  const int fifthBefore = fifth;
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (f.census.Alive() > 1 && std::chrono::steady_clock::now() < giveUp) {
    EXPECT_TRUE(runner.Start(5));
    WaitUntilIdle(f.watches);
  }
  EXPECT_EQ(f.census.Alive(), 1);
  EXPECT_GT(fifth, fifthBefore);

  for (int i = 0; i < 5000 && f.census.Alive() > 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(f.census.Alive(), 0);

  const int threadsBefore = f.census.seen;
  const int fifthAtEnd = fifth;
  EXPECT_TRUE(runner.Start(5));
  WaitUntilIdle(f.watches);
  EXPECT_EQ(fifth, fifthAtEnd + 1);
  EXPECT_EQ(f.census.seen, threadsBefore + 1);
}

// Stop meeting threads that start and end all the time, with Start called on another
// thread meanwhile: every thread is joined, no cycle is left waiting.
TEST(WatchRunner, StopJoinsThreadsThatComeAndGo) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    RunnerFixture f;
    WatchServices services = f.services();
    f.Introduce(services, [](const Text&, const Text&) { return ServiceAnswer<Bytes>{}; });
    WatchRunner runner(f.endpoints, f.watches, services, f.pacer, nullptr, 1ms);
    std::atomic<bool> stopped{false};
    std::thread ticker([&] {
      for (int i = 0; !stopped; ++i) {
        runner.Start(i % runner.WatchCount() + 1);
        if (i % 7 == 0) runner.StartTick(runner.WatchCount());
        if (i % 4 == 0) std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 6));
    runner.Stop();
    stopped = true;
    ticker.join();
    EXPECT_FALSE(runner.Start(1));
    EXPECT_EQ(f.census.Alive(), 0);
    for (const auto& watch : f.watches) EXPECT_FALSE(watch->busy);
  }
}

// Blocks like a request that never answers, until the cycle's stop signal is raised.
void HangUntilStopped() {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  never.wait(lock, CurrentStopToken(), [] { return false; });
}

TEST(WatchRunner, StopEndsEveryCycleBlockedInAHangingRequest) {
  RunnerFixture f;
  std::atomic<int> hanging{0};
  std::atomic<int> stoppedSearches{0};
  std::atomic<int> fetches{0};
  WatchServices services = f.services();
  f.Introduce(services, [&](const Text&, const Text&) {
    ++hanging;
    HangUntilStopped();
    stoppedSearches += StopRequested();
    return ServiceAnswer<Bytes>{Bytes(R"({"id":"Q","result":["a","b","c"]})"), 200, {}};
  });
  services.fetch = [&](const Text&) {
    ++fetches;
    return ServiceAnswer<Text>{};
  };
  auto runner = std::make_unique<WatchRunner>(f.endpoints, f.watches, services, f.pacer);
  f.Introduce(*runner);
  for (int number = 1; number <= runner->WatchCount(); ++number) {
    EXPECT_TRUE(runner->Start(number));
  }
  for (int i = 0; i < 500 && hanging < WatchRunner::kThreads; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(hanging, WatchRunner::kThreads);  // the others wait for a thread
  EXPECT_FALSE(runner->Start(1));             // still running: the tick skips it

  runner->Stop();
  EXPECT_EQ(stoppedSearches, WatchRunner::kThreads);
  EXPECT_EQ(hanging, WatchRunner::kThreads);  // the waiting cycles were dropped
  EXPECT_EQ(fetches, 0);                      // a stopped cycle sends nothing more
  for (const auto& watch : f.watches) EXPECT_FALSE(watch->busy);
  EXPECT_FALSE(runner->Start(1));
  runner.reset();  // a second stop does nothing
}

// A search that comes back after its cycle may no longer continue sends no fetch: a
// pause that another watch's refusal began meanwhile, or the program ending.
TEST(WatchRunner, CycleStopsBetweenSearchAndFetch) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stop" : "pause");
    RunnerFixture f;
    std::promise<void> searching;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> fetches{0};
    WatchServices services = f.services();
    f.Introduce(services, [&, released](const Text&, const Text& body) {
      ServiceAnswer<Bytes> answer{Bytes(R"({"id":"Q","result":["a","b","c"]})"), 200, {}};
      if (body == f.watches[1]->queryBody) {  // watch 2 is refused
        answer.status = 429;
        answer.headers = Text::fromBytes("Retry-After: 10\r\n");
        return answer;
      }
      searching.set_value();
      if (byStop) {
        HangUntilStopped();
      } else {
        released.wait();
      }
      return answer;
    });
    services.fetch = [&](const Text&) {
      ++fetches;
      return ServiceAnswer<Text>{};
    };
    WatchRunner runner(f.endpoints, f.watches, services, f.pacer);
    f.Introduce(runner);
    ASSERT_TRUE(runner.Start(1));
    searching.get_future().wait();
    if (byStop) {
      runner.Stop();
    } else {
      ASSERT_TRUE(runner.Start(2));
      for (int i = 0; i < 500 && runner.PauseLeft().count() == 0; ++i) {
        std::this_thread::sleep_for(2ms);
      }
      EXPECT_EQ(runner.PauseLeft(), std::chrono::milliseconds(10000));
      release.set_value();
      WaitUntilIdle(f.watches);
    }
    EXPECT_EQ(fetches, 0);
  }
}

}  // namespace
}  // namespace vantrel
