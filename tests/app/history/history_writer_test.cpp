// The history writer: batches from many threads, merges repeated checks, keeps what it
// cannot write and writes it once the file takes writes again, bounds what it keeps, and
// turns the history off with one line when the file will never take it.

#include "app/history/history_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// How long a test waits for something that comes within milliseconds on a quiet machine.
constexpr auto kGenerous = std::chrono::seconds(60);

// Records what it is given; fails every write while `full` is set, as a full disk does.
class FakeSink : public HistorySink {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<std::vector<PriceCheck>> batches;
    std::atomic<int> writes{0};
    std::atomic<bool> full{false};

    // Every check written, in order.
    std::vector<PriceCheck> written() {
      std::lock_guard lock(mutex);
      std::vector<PriceCheck> all;
      for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
      return all;
    }
  };
  explicit FakeSink(Log& log) : log_(log) {}
  std::string Write(std::span<const PriceCheck> batch) override {
    ++log_.writes;
    if (log_.full) return "/data/history.sqlite3: database or disk is full";
    std::lock_guard lock(log_.mutex);
    log_.batches.emplace_back(batch.begin(), batch.end());
    return {};
  }

 private:
  Log& log_;
};

// The lines the writer says, and a wait for the next ones.
struct Lines {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> said;

  HistoryWriter::Say say() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      said.push_back(line);
      changed.notify_all();
    };
  }
  // The lines once there are `count` of them (fewer when they do not come).
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kGenerous, [&] { return said.size() >= count; });
    return said;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex);
    return said;
  }
};

HistoryWriter::SinkOpener Opener(FakeSink::Log& log) {
  return [&log] { return SinkOpening{std::make_unique<FakeSink>(log)}; };
}

// Short waits between tries, so a test sees several of them.
constexpr HistoryWriterLimits kQuickRetries{.batchPeriod = std::chrono::hours(1),
                                            .firstRetry = std::chrono::milliseconds(2),
                                            .longestRetry = std::chrono::milliseconds(10)};

// "a+1" for a check of watch a starting a point at 1, "a=3" for one extending it to 3.
std::vector<std::string> Described(const std::vector<PriceCheck>& checks) {
  std::vector<std::string> described;
  for (const PriceCheck& c : checks) {
    described.push_back(c.watchKey.bytes() + (c.startsPoint ? "+" : "=") + std::to_string(c.time));
  }
  return described;
}

TEST(HistoryWriterTest, WritesWhatManyThreadsSubmitWithRepeatedChecksMerged) {
  FakeSink::Log log;
  Lines lines;
  {
    HistoryWriter writer(Opener(log), lines.say(), {.batchPeriod = std::chrono::milliseconds(5)});
    std::vector<std::jthread> watches;
    for (int w = 0; w < 4; ++w) {
      watches.emplace_back([&writer, w] {
        const std::string key = "watch" + std::to_string(w);
        for (int i = 0; i < 500; ++i) {
          writer.Submit({Text::fromBytes(key), {}, i, i / 100.0, i % 100 == 0});
        }
      });
    }
    watches.clear();
    EXPECT_TRUE(writer.Flush());
    EXPECT_TRUE(writer.IsOn());
  }
  // Per watch: five points, each extended to its last check, whatever the batching.
  std::map<std::string, std::vector<PricePoint>> points;
  for (const PriceCheck& check : log.written()) {
    auto& list = points[check.watchKey.bytes()];
    if (check.startsPoint) {
      list.push_back({check.time, check.time, check.price});
    } else {
      ASSERT_FALSE(list.empty());
      list.back().until = check.time;
    }
  }
  ASSERT_EQ(points.size(), 4u);
  for (const auto& [key, list] : points) {
    ASSERT_EQ(list.size(), 5u) << key;
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(list[p], (PricePoint{p * 100, p * 100 + 99, p * 100 / 100.0})) << key;
    }
  }
  EXPECT_TRUE(lines.now().empty());
}

// The history stops being written for a while, at the first write or already when the
// file is opened, and comes back by itself: one line each way, nothing lost.
TEST(HistoryWriterTest, AFullDiskPausesTheHistoryUntilItFreesWithNothingLost) {
  struct Case {
    const char* name;
    bool failsToOpen;
  };
  for (const Case& c : {Case{"full at a write", false}, Case{"full when opening", true}}) {
    SCOPED_TRACE(c.name);
    FakeSink::Log log;
    log.full = true;
    Lines lines;
    std::atomic<int> opens{0};
    HistoryWriter writer(
        [&]() -> SinkOpening {
          ++opens;
          if (log.full && c.failsToOpen) {
            return {nullptr, "/data/history.sqlite3: cannot create the history: disk is full"};
          }
          return {std::make_unique<FakeSink>(log)};
        },
        lines.say(), kQuickRetries);
    writer.Submit(Starts("a", 1, 5));
    writer.Submit(Extends("a", 2, 5));
    EXPECT_FALSE(writer.Flush());
    writer.Submit(Starts("b", 3, 7));
    EXPECT_FALSE(writer.Flush());
    EXPECT_TRUE(writer.IsOn());
    ASSERT_EQ(lines.now().size(), 1u);
    EXPECT_EQ(lines.now()[0], c.failsToOpen
                                  ? "vantrel: price history not written for now, trying again: "
                                    "/data/history.sqlite3: cannot create the history: disk is full"
                                  : "vantrel: price history not written for now, trying again: "
                                    "/data/history.sqlite3: database or disk is full");

    // Space again: the writer finds out by itself, without a flush.
    log.full = false;
    const std::vector<std::string> said = lines.waitFor(2);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "vantrel: price history written again");
    EXPECT_EQ(Described(log.written()), (std::vector<std::string>{"a+1", "a=2", "b+3"}));
    writer.Submit(Extends("b", 4, 7));
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(Described(log.written()), (std::vector<std::string>{"a+1", "a=2", "b+3", "b=4"}));
    EXPECT_EQ(lines.now().size(), 2u);
    EXPECT_GE(opens.load(), c.failsToOpen ? 2 : 1);
  }
}

TEST(HistoryWriterTest, HoldsABoundedNumberOfChecksDroppingTheOldestFirst) {
  FakeSink::Log log;
  Lines lines;
  HistoryWriterLimits limits = kQuickRetries;
  limits.maxHeld = 2;
  limits.longestRetry = std::chrono::hours(1);  // only flushes try again
  limits.firstRetry = std::chrono::hours(1);
  HistoryWriter writer(Opener(log), lines.say(), limits);
  log.full = true;
  for (int price = 1; price <= 5; ++price) writer.Submit(Starts("a", price, price));
  EXPECT_FALSE(writer.Flush());  // keeps a+4 and a+5
  // Price 5 seen again, then 6: the start of the point at 5 goes next, so the check that
  // extends it starts it instead.
  writer.Submit(Extends("a", 6, 5));
  writer.Submit(Starts("a", 7, 6));
  EXPECT_FALSE(writer.Flush());
  log.full = false;
  EXPECT_TRUE(writer.Flush());
  const std::vector<PriceCheck> written = log.written();
  EXPECT_EQ(Described(written), (std::vector<std::string>{"a+6", "a+7"}));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].price, 5);
  const std::vector<std::string> said = lines.now();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[1], "vantrel: price history written again; 5 checks dropped meanwhile");
}

TEST(TrimHeldChecksTest, DropsTheOldestAndNeverLeavesAPointWithoutItsStart) {
  struct Case {
    const char* name;
    std::vector<PriceCheck> held;
    HistoryTime span;
    std::size_t maxCount;
    std::vector<std::string> kept;
    std::size_t dropped;
    std::unordered_set<std::string> restart;
  };
  const std::vector<Case> cases{
      {"within bounds", {Starts("a", 1, 1), Extends("a", 2, 1)}, 100, 5, {"a+1", "a=2"}, 0, {}},
      {"over the count: the start goes to the kept extension",
       {Starts("a", 1, 1), Starts("b", 2, 2), Extends("a", 3, 1), Starts("a", 4, 3)},
       100,
       3,
       {"b+2", "a+3", "a+4"},
       1,
       {}},
      {"too old: a point still seen within the span starts at the span's start",
       {Starts("a", 0, 1), Starts("b", 10, 2), Starts("b", 120, 3), Extends("a", 150, 1)},
       100,
       10,
       {"a+50", "b+120", "a=150"},
       1,
       {}},
      {"too old, and the point ended before the span",
       {Starts("a", 0, 1), Extends("a", 20, 1), Starts("b", 200, 2)},
       100,
       10,
       {"b+200"},
       2,
       {"a"}},
      {"the only check of a watch's point dropped: its next check starts a point",
       {Starts("a", 1, 1), Starts("b", 2, 2), Starts("b", 3, 3)},
       100,
       2,
       {"b+2", "b+3"},
       1,
       {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PriceCheck> held = c.held;
    std::unordered_set<std::string> restart;
    EXPECT_EQ(TrimHeldChecks(held, c.span, c.maxCount, restart), c.dropped);
    EXPECT_EQ(Described(held), c.kept);
    EXPECT_EQ(restart, c.restart);
  }
}

// A second connection holding a write transaction on the history file.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~FileLock() { sqlite3_close(db_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void release() { EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }

 private:
  sqlite3* db_ = nullptr;
};

using HistoryWriterFileTest = HistoryFileTest;

TEST_F(HistoryWriterFileTest, AFileLockedPastTheBusyTimeoutGetsEveryCheckOnceReleased) {
  for (bool lockedAtStart : {false, true}) {
    SCOPED_TRACE(lockedAtStart ? "locked before the writer opens it" : "locked while running");
    std::filesystem::remove_all(file().parent_path());
    ASSERT_TRUE(openForWriting());  // the file is there to be locked
    Lines lines;
    std::optional<FileLock> lock;
    if (lockedAtStart) lock.emplace(file());
    HistoryWriter writer(
        [this]() -> SinkOpening {
          HistoryStore::Opened opened =
              HistoryStore::OpenForWriting(file(), HistoryStore::kKeptSpan, /*busyTimeoutMs=*/20);
          return {std::move(opened.store), opened.problem, opened.lasting};
        },
        lines.say(), kQuickRetries);
    if (!lockedAtStart) {
      ASSERT_TRUE(writer.Flush());  // opened
      lock.emplace(file());
    }
    writer.Submit(Starts("a", 1000, 5));
    writer.Submit(Extends("a", 2000, 5));
    writer.Submit(Starts("b", 1500, 117.5));
    EXPECT_FALSE(writer.Flush());
    writer.Submit(Starts("a", 3000, 6));
    // Bounded by its limit however long the lock lasts.
    EXPECT_FALSE(writer.FlushWithin(std::chrono::milliseconds(1)));
    ASSERT_EQ(lines.now().size(), 1u);
    EXPECT_NE(lines.now()[0].find("price history not written for now"), std::string::npos);
    EXPECT_NE(lines.now()[0].find("database is locked"), std::string::npos) << lines.now()[0];
    EXPECT_NE(lines.now()[0].find(file().string()), std::string::npos) << lines.now()[0];

    lock->release();
    const std::vector<std::string> said = lines.waitFor(2);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "vantrel: price history written again");
    EXPECT_EQ(pointsOf(fromUtf8("a")), (std::vector<PricePoint>{{1000, 2000, 5}, {3000, 3000, 6}}));
    EXPECT_EQ(pointsOf(fromUtf8("b")), (std::vector<PricePoint>{{1500, 1500, 117.5}}));
    EXPECT_TRUE(writer.IsOn());
  }
}

// A write that takes as long as another program keeps the file locked.
class BlockedSink : public HistorySink {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
      std::lock_guard lock(mutex);
      open = true;
      opened.notify_all();
    }
  };
  explicit BlockedSink(Gate& gate) : gate_(gate) {}
  std::string Write(std::span<const PriceCheck>) override {
    std::unique_lock lock(gate_.mutex);
    gate_.opened.wait(lock, [this] { return gate_.open; });
    return {};
  }

 private:
  Gate& gate_;
};

TEST(HistoryWriterTest, FlushWithinReturnsWhileAWriteIsHeldUp) {
  BlockedSink::Gate gate;
  Lines lines;
  HistoryWriter writer([&gate] { return SinkOpening{std::make_unique<BlockedSink>(gate)}; },
                       lines.say());
  writer.Submit(Starts("a", 1, 5));
  EXPECT_FALSE(writer.FlushWithin(std::chrono::milliseconds(20)));
  gate.release();
  EXPECT_TRUE(writer.Flush());
  EXPECT_TRUE(lines.now().empty());
}

TEST(HistoryWriterTest, AFileThatIsNotOursTurnsTheHistoryOffSaidOnce) {
  Lines lines;
  std::atomic<int> opens{0};
  HistoryWriter writer(
      [&opens]() -> SinkOpening {
        ++opens;
        return {nullptr, "/data/history.sqlite3: not an SQLite database; left alone", true};
      },
      lines.say(), kQuickRetries);
  for (int i = 0; i < 3; ++i) {
    writer.Submit(Starts("a", i, i));
    EXPECT_TRUE(writer.Flush());  // nothing to wait for
  }
  EXPECT_FALSE(writer.IsOn());
  EXPECT_EQ(opens.load(), 1);
  ASSERT_EQ(lines.now().size(), 1u);
  EXPECT_EQ(
      lines.now()[0],
      "vantrel: price history off: /data/history.sqlite3: not an SQLite database; left alone");
}

TEST(HistoryWriterTest, WritesWhatIsWaitingWhenDestroyed) {
  FakeSink::Log log;
  Lines lines;
  {
    HistoryWriter writer(Opener(log), lines.say(), {.batchPeriod = std::chrono::hours(1)});
    writer.Submit(Starts("a", 1, 5));
    writer.Submit(Extends("a", 2, 5));
  }
  EXPECT_EQ(Described(log.written()), (std::vector<std::string>{"a+1", "a=2"}));
}

TEST(CoalesceChecksTest, KeepsEveryNewPointAndTheLastCheckOfEachRun) {
  const std::vector<PriceCheck> checks{Starts("a", 1, 5),  Extends("a", 2, 5), Extends("b", 2, 9),
                                       Extends("a", 3, 5), Starts("a", 4, 6),  Extends("a", 5, 6),
                                       Extends("b", 6, 9), Extends("a", 7, 6), Extends("b", 4, 9)};
  // b's clock reading of 4 came after 6: the run still ends at 6.
  EXPECT_EQ(Described(CoalesceChecks(checks)),
            (std::vector<std::string>{"a+1", "a=3", "b=6", "a+4", "a=7"}));
}

}  // namespace
}  // namespace vantrel::testing
