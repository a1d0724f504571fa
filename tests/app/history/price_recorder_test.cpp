// The recorder through the writer into a real history file: which checks leave which
// points, and how watches are told apart.

#include "app/history/price_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/history/history_writer.h"
#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// One run of the program: a writer on the file (which drops what is 90 days older than
// the file's latest check, as the program's does) and a recorder whose clock is set by
// hand.
struct ProgramRun {
  ProgramRun(const std::filesystem::path& file, std::vector<std::string>& said)
      : writer(
            [file]() -> SinkOpening {
              HistoryStore::Opened opened = HistoryStore::OpenForWriting(file);
              return {std::move(opened.store), opened.problem, opened.lasting};
            },
            [&said](const std::string& line) { said.push_back(line); },
            {.batchPeriod = std::chrono::milliseconds(1)}),
        recorder([this](PriceCheck check) { writer.Submit(std::move(check)); },
                 [this] { return now; }) {}
  HistoryTime now = 0;
  HistoryWriter writer;
  PriceRecorder recorder;
};

using Price = std::optional<double>;
constexpr Price kNone = std::nullopt;
constexpr HistoryTime kDay = 24LL * 3600 * 1000;

class PriceRecorderTest : public HistoryFileTest {
 protected:
  // Checks one watch once a second (at 0, 1000, ...) across runs of the program.
  std::vector<PricePoint> record(const std::vector<std::vector<Price>>& runs) {
    std::vector<std::vector<std::pair<HistoryTime, Price>>> timed;
    HistoryTime time = 0;
    for (const auto& prices : runs) {
      timed.emplace_back();
      for (Price price : prices) {
        timed.back().emplace_back(time, price);
        time += 1000;
      }
    }
    return recordAt(timed);
  }

  // The same with the clock's reading given for each check.
  std::vector<PricePoint> recordAt(
      const std::vector<std::vector<std::pair<HistoryTime, Price>>>& runs) {
    for (const auto& checks : runs) {
      ProgramRun run(file(), said_);
      for (const auto& [time, price] : checks) {
        run.now = time;
        run.recorder.Record(fromUtf8("{\"q\":1}"), fromUtf8("崇高石"), price);
      }
    }
    return pointsOf(fromUtf8("{\"q\":1}"));
  }
  std::vector<std::string> said_;
};

TEST_F(PriceRecorderTest, PriceSequencesLeaveOnePointPerPriceSeen) {
  struct Case {
    const char* name;
    std::vector<std::vector<Price>> runs;
    std::vector<PricePoint> points;
  };
  const std::vector<Case> cases{
      {"steady", {{5, 5, 5, 5}}, {{0, 3000, 5}}},
      {"changing", {{5, 6, 6, 5}}, {{0, 0, 5}, {1000, 2000, 6}, {3000, 3000, 5}}},
      {"a null listing between equal prices", {{5, kNone, 5}}, {{0, 2000, 5}}},
      {"a failed fetch before a change", {{5, 5, kNone, 7}}, {{0, 1000, 5}, {3000, 3000, 7}}},
      {"no price at first", {{kNone, kNone, 4}}, {{2000, 2000, 4}}},
      {"only failed checks", {{kNone, kNone}}, {}},
      {"a restart at the same price",
       {{5, 5}, {5, 6}},
       {{0, 1000, 5}, {2000, 2000, 5}, {3000, 3000, 6}}},
      {"a restart at another price", {{5}, {kNone, 8}}, {{0, 0, 5}, {2000, 2000, 8}}},
      {"prices with fractions, compared exactly",
       {{117.5, 117.5, 117.25, 117.5, 0.1 + 0.2, 0.3}},
       {{0, 1000, 117.5},
        {2000, 2000, 117.25},
        {3000, 3000, 117.5},
        {4000, 4000, 0.1 + 0.2},
        {5000, 5000, 0.3}}},
      {"a price that is not a finite number is no price",
       {{5, std::nan(""), HUGE_VAL, 5}},
       {{0, 3000, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file().parent_path());
    EXPECT_EQ(record(c.runs), c.points);
  }
  EXPECT_TRUE(said_.empty());
}

TEST_F(PriceRecorderTest, AClockSetBackKeepsEveryPriceInTheOrderSeen) {
  // Each check's clock reading; the clock goes back 30 s within the first run, and the
  // second run starts with a clock a minute behind the first run's last check.
  const std::vector<PricePoint> points = recordAt({
      {{100000, 5}, {101000, 5}, {102000, 6}, {72000, 6}, {73000, 7}, {103000, 7}},
      {{43000, 7}, {44000, 8}, {104000, 8}},
  });
  EXPECT_EQ(points, (std::vector<PricePoint>{{100000, 101000, 5},
                                             {102000, 102000, 6},
                                             {102000, 103000, 7},
                                             {103000, 103000, 7},
                                             {103000, 104000, 8}}));
  EXPECT_TRUE(said_.empty());
}

TEST_F(PriceRecorderTest, AClockFarAheadAtStartDropsNoHistory) {
  // A week of checks, then a start whose clock is 200 days ahead: the week stays.
  const std::vector<PricePoint> points = recordAt({
      {{0, 5}, {7 * kDay, 5}},
      {{207 * kDay, 9}},
  });
  EXPECT_EQ(points, (std::vector<PricePoint>{{0, 7 * kDay, 5}, {207 * kDay, 207 * kDay, 9}}));
  // Only once the file itself holds checks 90 days newer does the week go.
  EXPECT_EQ(recordAt({{{208 * kDay, 9}}}),
            (std::vector<PricePoint>{{207 * kDay, 207 * kDay, 9}, {208 * kDay, 208 * kDay, 9}}));
}

TEST_F(PriceRecorderTest, WatchesAreKnownByTheirQueryWhateverTheirPlaceOrLabel) {
  const Text first = fromUtf8("{\"query\":{\"type\":\"头盔\"}}");
  const Text second = fromUtf8("{\"query\":{\"type\":\"戒指\"}}");
  {
    ProgramRun run(file(), said_);
    run.recorder.Record(first, fromUtf8("头盔"), 10);
    run.recorder.Record(second, fromUtf8("戒指"), 20);
    run.now = 1000;
    run.recorder.Record(first, fromUtf8("头盔"), 10);
    run.recorder.Record(second, fromUtf8("戒指"), 21);
  }
  {
    // The watch file reordered, one label edited: each query keeps its own points.
    ProgramRun run(file(), said_);
    run.now = 2000;
    run.recorder.Record(second, fromUtf8("好戒指"), 21);
    run.recorder.Record(first, fromUtf8("头盔"), 11);
  }
  EXPECT_EQ(pointsOf(first), (std::vector<PricePoint>{{0, 1000, 10}, {2000, 2000, 11}}));
  EXPECT_EQ(pointsOf(second),
            (std::vector<PricePoint>{{0, 0, 20}, {1000, 1000, 21}, {2000, 2000, 21}}));
}

}  // namespace
}  // namespace vantrel::testing
