// The history writer: batches from many threads, merges repeated checks, and turns the
// history off with one line when the sink cannot be opened or a write fails.

#include "app/history/history_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// Records what it is given; fails every write from the `failFrom`-th batch on, as a full
// disk does.
class FakeSink : public HistorySink {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::vector<PriceCheck>> batches;
    std::atomic<int> writes{0};
  };
  FakeSink(Log& log, int failFrom) : log_(log), failFrom_(failFrom) {}
  std::string Write(std::span<const PriceCheck> batch) override {
    const int index = log_.writes++;
    if (failFrom_ >= 0 && index >= failFrom_)
      return "/data/history.sqlite3: database or disk is full";
    std::lock_guard lock(log_.mutex);
    log_.batches.emplace_back(batch.begin(), batch.end());
    return {};
  }

 private:
  Log& log_;
  int failFrom_;
};

struct Lines {
  std::mutex mutex;
  std::vector<std::string> said;
  HistoryWriter::Say say() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      said.push_back(line);
    };
  }
};

HistoryWriter::SinkOpener Opener(FakeSink::Log& log, int failFrom = -1) {
  return [&log, failFrom](std::string&) { return std::make_unique<FakeSink>(log, failFrom); };
}

TEST(HistoryWriterTest, WritesWhatManyThreadsSubmitWithRepeatedChecksMerged) {
  FakeSink::Log log;
  Lines lines;
  {
    HistoryWriter writer(Opener(log), lines.say(), std::chrono::milliseconds(5));
    std::vector<std::jthread> watches;
    for (int w = 0; w < 4; ++w) {
      watches.emplace_back([&writer, w] {
        const std::string key = "watch" + std::to_string(w);
        for (int i = 0; i < 500; ++i) {
          writer.Submit({Text::fromBytes(key), {}, i, i / 100, i % 100 == 0});
        }
      });
    }
    watches.clear();
    writer.Flush();
    EXPECT_TRUE(writer.IsOn());
  }
  // Per watch: five points, each extended to its last check, whatever the batching.
  std::map<std::string, std::vector<PricePoint>> points;
  for (const auto& batch : log.batches) {
    for (const PriceCheck& check : batch) {
      auto& list = points[check.watchKey.bytes()];
      if (check.startsPoint) {
        list.push_back({check.time, check.time, check.price});
      } else {
        ASSERT_FALSE(list.empty());
        list.back().until = check.time;
      }
    }
  }
  ASSERT_EQ(points.size(), 4u);
  for (const auto& [key, list] : points) {
    ASSERT_EQ(list.size(), 5u) << key;
    for (int p = 0; p < 5; ++p) EXPECT_EQ(list[p], (PricePoint{p * 100, p * 100 + 99, p})) << key;
  }
  EXPECT_TRUE(lines.said.empty());
}

TEST(HistoryWriterTest, AFailedWriteIsSaidOnceAndTheHistoryStaysOff) {
  FakeSink::Log log;
  Lines lines;
  HistoryWriter writer(Opener(log, /*failFrom=*/1), lines.say(), std::chrono::milliseconds(1));
  writer.Submit(Starts("a", 1, 5));
  writer.Flush();
  for (int round = 0; round < 5; ++round) {
    writer.Submit(Starts("a", 10 + round, round));
    writer.Flush();  // returns: a failed history never makes anyone wait
  }
  EXPECT_FALSE(writer.IsOn());
  EXPECT_EQ(log.writes.load(), 2);
  ASSERT_EQ(lines.said.size(), 1u);
  EXPECT_EQ(lines.said[0],
            "vantrel: price history off: /data/history.sqlite3: database or disk is full");
}

TEST(HistoryWriterTest, ASinkThatCannotBeOpenedIsSaidOnce) {
  Lines lines;
  HistoryWriter writer(
      [](std::string& problem) -> std::unique_ptr<HistorySink> {
        problem = "/data/history.sqlite3: not an SQLite database; left alone";
        return nullptr;
      },
      lines.say(), std::chrono::milliseconds(1));
  for (int i = 0; i < 3; ++i) writer.Submit(Starts("a", i, i));
  writer.Flush();
  EXPECT_FALSE(writer.IsOn());
  ASSERT_EQ(lines.said.size(), 1u);
  EXPECT_EQ(
      lines.said[0],
      "vantrel: price history off: /data/history.sqlite3: not an SQLite database; left alone");
}

TEST(HistoryWriterTest, WritesWhatIsWaitingWhenDestroyed) {
  FakeSink::Log log;
  Lines lines;
  {
    HistoryWriter writer(Opener(log), lines.say(), std::chrono::hours(1));
    writer.Submit(Starts("a", 1, 5));
    writer.Submit(Extends("a", 2, 5));
  }
  ASSERT_EQ(log.batches.size(), 1u);
  EXPECT_EQ(log.batches[0].size(), 2u);
}

TEST(CoalesceChecksTest, KeepsEveryNewPointAndTheLastCheckOfEachRun) {
  const std::vector<PriceCheck> checks{Starts("a", 1, 5),  Extends("a", 2, 5), Extends("b", 2, 9),
                                       Extends("a", 3, 5), Starts("a", 4, 6),  Extends("a", 5, 6),
                                       Extends("b", 6, 9), Extends("a", 7, 6)};
  std::vector<std::string> kept;
  for (const PriceCheck& c : CoalesceChecks(checks)) {
    kept.push_back(c.watchKey.bytes() + (c.startsPoint ? "+" : "=") + std::to_string(c.time));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"a+1", "a=3", "b=6", "a+4", "a=7"}));
}

}  // namespace
}  // namespace vantrel::testing
