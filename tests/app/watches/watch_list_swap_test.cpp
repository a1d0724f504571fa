// Replacing the watches in use by those of a changed file: unchanged searches keep their
// remembered prices (and, when nothing else changed, their very object), and prices only
// move once no cycle uses them.

#include <gtest/gtest.h>

#include "app/watches/watch_list_swap.h"
#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

WatchFileEntry Entry(const char* query, int below, const char* category = "通货") {
  return {fromUtf8(query), fromUtf8(category), "崇高"_t, below};
}

const WatchFile kBefore{
    "S11赛季"_t, {Entry(R"({"q":1})", 100), Entry(R"({"q":2})", 200), Entry(R"({"q":3})", 300)}};

class Swap : public ::testing::Test {
 protected:
  void SetUp() override {
    inUse_ = MakeWatchList(kBefore);
    for (std::size_t i = 0; i < inUse_.size(); ++i) {
      inUse_[i]->previousPrice = inUse_[i]->currentPrice = 10 * static_cast<int>(i + 1);
    }
  }
  WatchList inUse_;
  WatchListSwap swap_;
};

TEST_F(Swap, UnchangedSearchesKeepTheirPrices) {
  // Watch 1 unchanged, watch 2 with another limit and label, watch 3 gone, a new one.
  const WatchFile after{
      "S11赛季"_t,
      {Entry(R"({"q":4})", 400), Entry(R"({"q":2})", 250, "珠宝"), Entry(R"({"q":1})", 100)}};
  const std::optional<WatchList> list = swap_.Make(kBefore, inUse_, after);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);

  EXPECT_EQ((*list)[0]->queryBody, fromUtf8(R"({"q":4})"));
  EXPECT_EQ((*list)[0]->previousPrice, 0);
  EXPECT_EQ((*list)[0]->priceLimit, 400);

  // Same search, new limit and label: a new object with the old prices; the old one
  // never starts again.
  EXPECT_NE((*list)[1], inUse_[1]);
  EXPECT_EQ((*list)[1]->priceLimit, 250);
  EXPECT_EQ((*list)[1]->categoryLabel, "珠宝"_t);
  EXPECT_EQ((*list)[1]->previousPrice, 20);
  EXPECT_EQ((*list)[1]->currentPrice, 20);
  EXPECT_FALSE((*list)[1]->busy);
  EXPECT_TRUE(inUse_[1]->busy);

  // The same in every respect: the very same watch, free to run.
  EXPECT_EQ((*list)[2], inUse_[0]);
  EXPECT_FALSE(inUse_[0]->busy);
}

// Disabled watches are in the files but not in the lists: each running watch is still
// matched with its own prices.
TEST_F(Swap, DisabledWatchesTakeNoPlaceInTheList) {
  WatchFile before = kBefore;
  before.watches[0].enabled = false;
  WatchList inUse = MakeWatchList(before);
  ASSERT_EQ(inUse.size(), 2u);
  EXPECT_EQ(inUse[0]->queryBody, fromUtf8(R"({"q":2})"));
  inUse[0]->previousPrice = inUse[0]->currentPrice = 20;
  inUse[1]->previousPrice = inUse[1]->currentPrice = 30;

  // Watch 1 enabled again, watch 3 with another limit.
  WatchFile after = kBefore;
  after.watches[2].priceLimit = 350;
  const std::optional<WatchList> list = swap_.Make(before, inUse, after);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]->previousPrice, 0);
  EXPECT_EQ((*list)[1], inUse[0]);
  EXPECT_EQ((*list)[2]->priceLimit, 350);
  EXPECT_EQ((*list)[2]->previousPrice, 30);
}

TEST_F(Swap, AnotherLeagueStartsAfresh) {
  WatchFile after = kBefore;
  after.league = "S12赛季"_t;
  const std::optional<WatchList> list = swap_.Make(kBefore, inUse_, after);
  ASSERT_TRUE(list);
  for (std::size_t i = 0; i < list->size(); ++i) {
    EXPECT_NE((*list)[i], inUse_[i]);
    EXPECT_EQ((*list)[i]->previousPrice, 0);
  }
}

// Two watches of one search: each keeps its own prices, the one unchanged its object.
TEST_F(Swap, RepeatedSearchesEachKeepTheirOwn) {
  const WatchFile before{"S11赛季"_t, {Entry(R"({"q":1})", 100), Entry(R"({"q":1})", 200)}};
  WatchList inUse = MakeWatchList(before);
  inUse[0]->previousPrice = 11;
  inUse[1]->previousPrice = 22;
  const WatchFile after{"S11赛季"_t, {Entry(R"({"q":1})", 150), Entry(R"({"q":1})", 200)}};
  const std::optional<WatchList> list = swap_.Make(before, inUse, after);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[1], inUse[1]);
  EXPECT_EQ((*list)[0]->priceLimit, 150);
  EXPECT_EQ((*list)[0]->previousPrice, 11);
}

// While a cycle runs the old watch, its prices may still change: the swap waits, and a
// change of mind in between lets go of what it no longer needs.
TEST_F(Swap, WaitsForTheRunningCycle) {
  WatchFile after = kBefore;
  after.watches[0].priceLimit = 90;
  after.watches[1].priceLimit = 190;
  inUse_[0]->busy = true;  // a cycle runs watch 1
  EXPECT_FALSE(swap_.Make(kBefore, inUse_, after));
  EXPECT_TRUE(inUse_[1]->busy);  // held meanwhile: it does not start again

  // The cycle ends with a new price.
  inUse_[0]->previousPrice = inUse_[0]->currentPrice = 7;
  inUse_[0]->busy = false;
  const std::optional<WatchList> list = swap_.Make(kBefore, inUse_, after);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0]->previousPrice, 7);
  EXPECT_EQ((*list)[0]->priceLimit, 90);
  EXPECT_EQ((*list)[1]->previousPrice, 20);
}

TEST_F(Swap, LetsGoOfWhatItNoLongerNeeds) {
  WatchFile after = kBefore;
  after.watches[0].priceLimit = 90;
  after.watches[1].priceLimit = 190;
  inUse_[0]->busy = true;
  EXPECT_FALSE(swap_.Make(kBefore, inUse_, after));
  ASSERT_TRUE(inUse_[1]->busy);

  // The file goes back to what it was before watch 2 changed: watch 2 runs again.
  after.watches[1].priceLimit = 200;
  EXPECT_FALSE(swap_.Make(kBefore, inUse_, after));
  EXPECT_FALSE(inUse_[1]->busy);

  // Given up altogether.
  inUse_[0]->busy = false;
  after.watches[1].priceLimit = 190;
  inUse_[0]->busy = true;
  EXPECT_FALSE(swap_.Make(kBefore, inUse_, after));
  EXPECT_TRUE(inUse_[1]->busy);
  swap_.Release();
  EXPECT_FALSE(inUse_[1]->busy);
  EXPECT_TRUE(inUse_[0]->busy);  // not ours: the cycle's
}

}  // namespace
}  // namespace vantrel
