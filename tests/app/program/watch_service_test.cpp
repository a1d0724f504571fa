// The watch cycle with the program's own services — ObjectHttpRequest,
// SessionHttpRequest, the JSON document — against the trade simulator over HTTPS.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/watch/rate_pacer.h"
#include "app/watch/trade_services.h"
#include "app/watch/watch_cycle.h"
#include "support/trade_simulator.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::TradeSimulator;

class RowCollector : public WindowPort {
 public:
  void appendRow(const ListRow& row) override {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
  }
  Text editBoxText(int) const override { return {}; }
  void setClipboardText(const Text&) override {}
  std::vector<ListRow> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(rows_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<ListRow> rows_;
};

class WatchService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = new TradeSimulator(); }
  static void TearDownTestSuite() {
    delete simulator_;
    simulator_ = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(simulator_->host().empty()) << "the trade simulator did not start";
    simulator_->Post("/control/reset", json::object());
    endpoints_ = MakeTradeEndpoints(simulator_->host(), BuiltInLeague());
    services_ = MakeTradeServices(window_);
    services_.playAlert = [this] { ++alerts_; };
  }

  // Runs one cycle of watch `number` and returns the rows it appended.
  std::vector<ListRow> Cycle(int number) {
    WatchSearch(*watches_[number - 1], endpoints_, services_);
    return window_.take();
  }

  void Scenario(int watch, json listings, std::optional<int> ids = {}) {
    json body = {{"watch", watch}, {"listings", std::move(listings)}};
    if (ids) body["ids"] = *ids;
    simulator_->Post("/control/scenario", body);
  }

  static TradeSimulator* simulator_;
  RowCollector window_;
  TradeEndpoints endpoints_;
  WatchList watches_ = BuiltInWatches();
  WatchServices services_;
  int alerts_ = 0;
};

TradeSimulator* WatchService::simulator_ = nullptr;

json Listing(json price, const char* name = "崇高石", const char* value = "1/10",
             json note = "~价格 便宜") {
  json listing = {{"price", std::move(price)}, {"typeLine", name}, {"value", value}};
  listing["note"] = std::move(note);
  return listing;
}

TEST_F(WatchService, EachWatchSendsItsQueryAndFetchesWhatTheSearchFound) {
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) Cycle(number);

  const json log = simulator_->Log();
  std::vector<json> searches;
  std::vector<json> fetches;
  for (const json& entry : log) {
    (entry["endpoint"] == "search" ? searches : fetches).push_back(entry);
  }
  ASSERT_EQ(searches.size(), 7u);
  ASSERT_EQ(fetches.size(), 7u);
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) {
    const json& search = searches[number - 1];
    EXPECT_EQ(search["method"], "POST");
    EXPECT_EQ(search["path"], "/api/trade/search/S11%E8%B5%9B%E5%AD%A3");
    EXPECT_EQ(search["body"], toUtf8(watches_[number - 1]->queryBody)) << "watch " << number;
    EXPECT_EQ(search["watch"], number);
    const auto& headers = search["headers"];
    EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Type: application/json"),
              headers.end());

    const json& fetch = fetches[number - 1];
    EXPECT_EQ(fetch["method"], "GET");
    EXPECT_EQ(fetch["watch"], number);
    EXPECT_EQ(fetch["body_size"], 0);
    const std::string path = fetch["path"];
    EXPECT_EQ(path.rfind("/api/trade/fetch/", 0), 0u);
    // The fetch asks for the first three listings of its search, under the search's id.
    EXPECT_EQ(std::count(path.begin(), path.end(), ','), 2);
    EXPECT_EQ(fetch["query"].get<std::string>().rfind("query=", 0), 0u);
  }
}

TEST_F(WatchService, RowsCarryTheLastListingInChinese) {
  Scenario(1, {Listing(120, "甲"), Listing(130, "乙"),
               Listing(135, "崇高石", "5/20", "~价格 135 金币")});
  const auto rows = Cycle(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(alerts_, 1);
  EXPECT_EQ(toUtf8(rows[0][0]), "");
  EXPECT_EQ(toUtf8(rows[0][1]), "通货");
  EXPECT_EQ(toUtf8(rows[0][2]), "崇高石");
  EXPECT_EQ(toUtf8(rows[0][3]), "5/20崇高");
  EXPECT_EQ(toUtf8(rows[0][4]), "\"~价格 135 金币\"");
  EXPECT_NE(toUtf8(rows[0][5]).find("年"), std::string::npos);
}

TEST_F(WatchService, PriceSequenceOfOneWatch) {
  struct Step {
    const char* name;
    json listings;
    std::optional<int> ids;
    bool row;
    std::int32_t pairAfter;
  };
  const Step steps[] = {
      {"first price below the limit", {Listing(100), Listing(110), Listing(139)}, {}, true, 139},
      {"unchanged price", {Listing(100), Listing(110), Listing(139)}, {}, false, 139},
      {"price at the limit", {Listing(100), Listing(110), Listing(140)}, {}, false, 140},
      {"below again", {Listing(100), Listing(110), Listing(135)}, {}, true, 135},
      {"sold listing reads as nothing", {Listing(100), Listing(110), nullptr}, {}, true, 110},
      {"fewer than three ids", {Listing(1), Listing(2), Listing(3)}, 2, false, 110},
      {"2.9 reads as 2", {Listing(1), Listing(2), Listing(2.9)}, {}, true, 2},
  };
  for (const auto& step : steps) {
    Scenario(1, step.listings, step.ids);
    EXPECT_EQ(Cycle(1).size(), step.row ? 1u : 0u) << step.name;
    EXPECT_EQ(watches_[0]->previousPrice, step.pairAfter) << step.name;
    EXPECT_EQ(watches_[0]->currentPrice, step.pairAfter) << step.name;
  }
}

// The fetch's status comes back only as the status text ("429 Too Many Requests"); the
// pacer still hears the refusal and its Retry-After.
TEST_F(WatchService, RefusedFetchReachesThePacer) {
  RatePacer pacer(nullptr);
  services_.answered = [&pacer](int status, const Text& headers) {
    pacer.OnAnswer(status, headers);
  };
  simulator_->Post("/control/fault", {{"endpoint", "fetch"},
                                      {"kind", "status"},
                                      {"status", 429},
                                      {"headers", {{"Retry-After", "40"}}}});
  EXPECT_TRUE(Cycle(1).empty());
  simulator_->Delete("/control/fault");
  EXPECT_TRUE(pacer.Paused());
  EXPECT_GT(pacer.PauseLeft(), std::chrono::seconds(30));
  EXPECT_LE(pacer.PauseLeft(), std::chrono::seconds(40));
}

TEST_F(WatchService, BrokenAndHostileAnswersAddNothing) {
  struct Fault {
    const char* endpoint;
    json settings;
  };
  const Fault faults[] = {
      {"search", {{"kind", "status"}, {"status", 500}}},
      {"search", {{"kind", "malformed"}}},
      {"search", {{"kind", "script"}}},
      {"search", {{"kind", "drop"}}},
      {"search", {{"kind", "few_ids"}, {"count", 2}}},
      {"fetch", {{"kind", "status"}, {"status", 404}}},
      {"fetch", {{"kind", "empty"}}},
      {"fetch", {{"kind", "malformed"}}},
      {"fetch", {{"kind", "script"}}},
      {"fetch", {{"kind", "script"}, {"body", "{\"result\":[1,2,3]}+while(1){}"}}},
      {"fetch", {{"kind", "deep"}, {"depth", 100000}}},
      {"fetch", {{"kind", "huge_string"}, {"size", 8 << 20}}},
      {"fetch", {{"kind", "huge"}, {"size", (64 << 20) + 1024}}},
  };
  Scenario(2, {Listing(250), Listing(260), Listing(270)});
  ASSERT_EQ(Cycle(2).size(), 1u);
  for (const auto& fault : faults) {
    json body = fault.settings;
    body["endpoint"] = fault.endpoint;
    simulator_->Post("/control/fault", body);
    // A price that would be a hit if the answer got through.
    Scenario(2, {Listing(250), Listing(260), Listing(10)});
    EXPECT_TRUE(Cycle(2).empty()) << fault.settings.dump();
    EXPECT_EQ(watches_[1]->previousPrice, 270) << fault.settings.dump();
    EXPECT_EQ(watches_[1]->currentPrice, 270) << fault.settings.dump();
    simulator_->Delete("/control/fault");
    Scenario(2, {Listing(250), Listing(260), Listing(270)});
  }
  // The watch works as before once the faults are gone.
  Scenario(2, {Listing(250), Listing(260), Listing(280)});
  EXPECT_EQ(Cycle(2).size(), 1u);
}

}  // namespace
}  // namespace vantrel
