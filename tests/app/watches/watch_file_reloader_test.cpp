// The watch file read again on every save, the way editors save: written in place, or
// written beside and renamed over. A good save replaces the watches once; a broken one
// is said once and changes nothing; a save that changes nothing does nothing.

#include "app/watches/watch_file_reloader.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::TempFolder;

std::string File(std::initializer_list<int> limits, const char* league = "S11赛季") {
  std::string text = std::string(R"({"league": ")") + league + R"(", "watches": [)";
  int n = 0;
  for (int limit : limits) {
    if (n++ > 0) text += ",";
    text += R"({"category": "c", "suffix": "s", "below": )" + std::to_string(limit) +
            R"(, "query": {"n": )" + std::to_string(n) + "}}";
  }
  return text + "]}";
}

class Reloader : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = folder_.path() + "/watches.json";
    WriteInPlace(File({100}));
    WatchFileReading start = ReadWatchFile(path_);
    ASSERT_TRUE(start.file) << start.error;
    inUse_ = MakeWatchList(*start.file);
    inUse_[0]->previousPrice = inUse_[0]->currentPrice = 42;
    reloader_.emplace(
        path_, *start.file, inUse_,
        [this](const Text& league, WatchList watches) {
          leagues_.push_back(league);
          applied_.push_back(std::move(watches));
        },
        [this](const std::string& line) { said_.push_back(line); });
    ASSERT_TRUE(reloader_->watching());
  }

  void WriteInPlace(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }
  // What most editors do: write a new file beside the old one and rename it over.
  void WriteAndRename(const std::string& text) {
    const std::string beside = folder_.path() + "/.watches.json.new";
    std::ofstream(beside) << text;
    ASSERT_EQ(std::rename(beside.c_str(), path_.c_str()), 0);
  }
  // Lets every event of the save arrive and settle.
  void Settle() { QTest::qWait(FileChangeNotifier::kSettleMs * 3); }
  bool WaitForApplied(std::size_t count) {
    return QTest::qWaitFor([&] { return applied_.size() >= count; }, 5000);
  }

  TempFolder folder_;
  std::string path_;
  WatchList inUse_;
  std::optional<WatchFileReloader> reloader_;
  std::vector<Text> leagues_;
  std::vector<WatchList> applied_;
  std::vector<std::string> said_;
};

TEST_F(Reloader, SavesReplaceTheWatchesKeepingUnchangedSearches) {
  WriteAndRename(File({100, 200}));
  ASSERT_TRUE(WaitForApplied(1));
  ASSERT_EQ(applied_[0].size(), 2u);
  EXPECT_EQ(applied_[0][0], inUse_[0]);  // unchanged: the same watch, prices and all
  EXPECT_EQ(applied_[0][1]->priceLimit, 200);
  EXPECT_EQ(leagues_[0], "S11赛季"_t);
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ + ": now 2 watches"});

  // Written in place: the new limit with the remembered prices.
  WriteInPlace(File({90, 200}, "S12赛季"));
  ASSERT_TRUE(WaitForApplied(2));
  EXPECT_EQ(leagues_[1], "S12赛季"_t);
  EXPECT_EQ(applied_[1][0]->priceLimit, 90);
  Settle();
  EXPECT_EQ(applied_.size(), 2u);  // one save, one change
}

TEST_F(Reloader, BrokenSaveIsSaidOnceAndChangesNothing) {
  WriteAndRename(
      R"({"watches": [{"category": "c", "suffix": "s", "below": "cheap", "query": {}}]})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said_.empty(); }, 5000));
  Settle();
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ +
                                            ":1:56: watch 1: \"below\" must be a whole number "
                                            "from -2147483648 to 2147483647"});
  EXPECT_TRUE(applied_.empty());

  // Mended: the watches change once more.
  WriteInPlace(File({100, 300}));
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(applied_[0][1]->priceLimit, 300);
}

TEST_F(Reloader, RemovedOrUnchangedFileChangesNothing) {
  WriteAndRename(File({100}));  // the same watches, saved again
  Settle();
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(said_.empty());

  // Other files in the folder are none of its business.
  std::ofstream(folder_.path() + "/other.json") << "{";
  Settle();
  EXPECT_TRUE(said_.empty());

  std::remove(path_.c_str());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !said_.empty(); }, 5000));
  Settle();
  EXPECT_EQ(said_, std::vector<std::string>{"vantrel: " + path_ + ": no such file"});
  EXPECT_TRUE(applied_.empty());
}

// A save while a cycle runs a watch whose limit changed: the prices move only once the
// cycle has ended, so the price it found is the one the new watch remembers.
TEST_F(Reloader, WaitsForARunningCycleBeforeMovingItsPrices) {
  inUse_[0]->busy = true;
  WriteInPlace(File({90}));
  Settle();
  EXPECT_TRUE(applied_.empty());
  inUse_[0]->previousPrice = inUse_[0]->currentPrice = 77;
  inUse_[0]->busy = false;
  ASSERT_TRUE(WaitForApplied(1));
  EXPECT_EQ(applied_[0][0]->previousPrice, 77);
  EXPECT_EQ(applied_[0][0]->priceLimit, 90);
  EXPECT_TRUE(inUse_[0]->busy);  // never starts again
}

// A disabled watch changes nothing that runs: its edits are taken in without a word.
TEST_F(Reloader, EditOfADisabledWatchChangesNothingThatRuns) {
  const std::string disabled =
      R"(, {"category": "c", "suffix": "s", "below": 5, "enabled": false, "query": {"off": 1}}]})";
  std::string withDisabled = File({100});
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + disabled);
  Settle();
  std::string edited = disabled;
  edited.replace(edited.find("5"), 1, "6");
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + edited);
  Settle();
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(said_.empty());

  // Enabled: it runs, as watch 2 of the list.
  edited.replace(edited.find("false"), 5, "true");
  WriteInPlace(withDisabled.substr(0, withDisabled.size() - 2) + edited);
  ASSERT_TRUE(WaitForApplied(1));
  ASSERT_EQ(applied_[0].size(), 2u);
  EXPECT_EQ(applied_[0][0], inUse_[0]);
  EXPECT_EQ(applied_[0][1]->priceLimit, 6);
}

TEST(ReloaderWithoutFolder, WatchesNothing) {
  WatchFileReloader reloader(
      "/nonexistent-folder/watches.json", BuiltInWatchFile(), BuiltInWatches(),
      [](const Text&, WatchList) {}, [](const std::string&) {});
  EXPECT_FALSE(reloader.watching());
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
