// The recorder through the writer into a real history file: which checks leave which
// points, and how watches are told apart.

#include "app/history/price_recorder.h"

#include <gtest/gtest.h>

#include "app/history/history_writer.h"
#include "history_fixture.h"

namespace vantrel::testing {
namespace {

// One run of the program: a writer on the file and a recorder whose clock is set by hand.
struct ProgramRun {
  ProgramRun(const std::filesystem::path& file, std::vector<std::string>& said)
      : writer(
            [file](std::string& problem) -> std::unique_ptr<HistorySink> {
              HistoryStore::Opened opened = HistoryStore::OpenForWriting(file, 0);
              problem = opened.problem;
              return std::move(opened.store);
            },
            [&said](const std::string& line) { said.push_back(line); },
            std::chrono::milliseconds(1)),
        recorder([this](PriceCheck check) { writer.Submit(std::move(check)); },
                 [this] { return now; }) {}
  HistoryTime now = 0;
  HistoryWriter writer;
  PriceRecorder recorder;
};

using Price = std::optional<std::int32_t>;
constexpr Price kNone = std::nullopt;

class PriceRecorderTest : public HistoryFileTest {
 protected:
  // Checks one watch once a second (at 0, 1000, ...) across runs of the program.
  std::vector<PricePoint> record(const std::vector<std::vector<Price>>& runs) {
    HistoryTime time = 0;
    for (const auto& prices : runs) {
      ProgramRun run(file(), said_);
      for (Price price : prices) {
        run.now = time;
        run.recorder.Record(fromUtf8("{\"q\":1}"), fromUtf8("崇高石"), price);
        time += 1000;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file().parent_path());
    EXPECT_EQ(record(c.runs), c.points);
  }
  EXPECT_TRUE(said_.empty());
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
