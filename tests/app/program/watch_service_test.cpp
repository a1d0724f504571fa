// The watch cycle with the program's own services — ObjectHttpRequest,
// SessionHttpRequest, the JSON document — against the trade simulator over HTTPS.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "app/engine/trade_services.h"
#include "app/engine/watch_cycle.h"
#include "app/pacing/rate_pacer.h"
#include "app/watches/watch_file.h"
#include "app/watches/watch_list.h"
#include "app/watches/watch_table.h"
#include "support/test_server.h"
#include "support/trade_simulator.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using nlohmann::json;
using testing::TradeSimulator;

// Collects the rows the watch cycle appends instead of showing them. The mutex is needed because
// SevenHugeBodiesAtOnceAddNothing runs seven cycles on separate threads, all appending to this one
// collector. editBoxText answers empty and setClipboardText does nothing.
class RowCollector : public WindowPort {
 public:
  void appendRow(const ListRow& row) override {
    std::lock_guard lock(mutex_);
    rows_.push_back(row);
  }
  Text editBoxText(int) const override { return {}; }
  void setClipboardText(const Text&) override {}
  // std::exchange hands back the rows and leaves the list empty, so each Cycle sees only the rows
  // appended since the previous take.
  std::vector<ListRow> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(rows_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<ListRow> rows_;
};

// One trade simulator serves the whole suite. It is created in SetUpTestSuite and deleted in
// TearDownTestSuite, while each test gets fresh watches, services, collector and alert count.
class WatchService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = new TradeSimulator(); }
  static void TearDownTestSuite() {
    delete simulator_;
    simulator_ = nullptr;
  }

  void SetUp() override {
    // An empty host means the simulator never came up; failing here keeps every later request from
    // going nowhere.
    ASSERT_FALSE(simulator_->host().empty()) << "the trade simulator did not start";
    // The simulator outlives each test, so its scenarios, faults and log are reset before every
    // test so that nothing carries over.
    simulator_->Post("/control/reset", json::object());
    endpoints_ = MakeTradeEndpoints(simulator_->host(), BuiltInLeague());
    // The services write into window_, so rows land in the collector. playAlert is replaced
    // afterwards so that alerts are counted instead of played.
    services_ = MakeTradeServices(window_);
    services_.playAlert = [this] { ++alerts_; };
  }

  // Runs one cycle of watch `number` and returns the rows it appended.
  std::vector<ListRow> Cycle(int number) {
    // Watch numbers are 1-based: watch 1 is watches_[0].
    WatchSearch(*watches_[number - 1], endpoints_, services_);
    return window_.take();
  }

  // True when the simulator took the scenario.
  bool Scenario(int watch, json listings, std::optional<int> ids = {}) {
    json body = {{"watch", watch}, {"listings", std::move(listings)}};
    // ids is sent only when given. The simulator's answer counts as refused when it has no "ok"
    // field.
    if (ids) body["ids"] = *ids;
    return simulator_->Post("/control/scenario", body).value("ok", false);
  }

  static TradeSimulator* simulator_;
  RowCollector window_;
  TradeEndpoints endpoints_;
  WatchList watches_ = BuiltInWatches();
  WatchServices services_;
  int alerts_ = 0;
};

TradeSimulator* WatchService::simulator_ = nullptr;

// The price is taken as json so tests can pass a price of any JSON type: numbers, strings,
// objects, booleans, arrays or null.
json Listing(json price, const char* name = "崇高石", const char* value = "1/10",
             json note = "~价格 便宜") {
  json listing = {{"price", std::move(price)}, {"typeLine", name}, {"value", value}};
  listing["note"] = std::move(note);
  return listing;
}

// Puts an explicit id on a listing, which lets the hostile-id cases choose exactly what the search
// returns.
json WithId(json listing, const std::string& id) {
  listing["id"] = id;
  return listing;
}

TEST_F(WatchService, EachWatchSendsItsQueryAndFetchesWhatTheSearchFound) {
  // Watches run one after another, so the log holds their requests in watch order.
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) Cycle(number);

  const json log = simulator_->Log();
  std::vector<json> searches;
  std::vector<json> fetches;
  for (const json& entry : log) {
    (entry["endpoint"] == "search" ? searches : fetches).push_back(entry);
  }
  // Seven of each, one search and one fetch per built-in watch, matching the indexes used below.
  ASSERT_EQ(searches.size(), 7u);
  ASSERT_EQ(fetches.size(), 7u);
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) {
    const json& search = searches[number - 1];
    EXPECT_EQ(search["method"], "POST");
    // The league name goes into the path percent-encoded as UTF-8.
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

// A watch file's queries go on the wire exactly as the file writes them, only without
// the white space between tokens: its key order, numbers, escapes and Chinese.
TEST_F(WatchService, WatchFileQueriesGoOnTheWireAsWritten) {
  const WatchFileReading reading = ParseWatchFile(R"({"watches": [
    {"category": "通货", "suffix": "崇高", "below": 140,
     "query": { "sort" : {"price": "asc"},
                "query": {"type": "崇高石", "status": {"option": "online"},
                          "stats": [ {"type": "and", "filters": [ ]} ]} }},
    {"category": "药剂", "suffix": "", "below": 21,
     "query": {"query": {"name": "瓶中\u4fe1仰 ", "type": "硫磺药剂",
                         "price": {"min": 1.50, "max": 2E3}, "online": true}}}
  ]})",
                                                  "watches.json");
  ASSERT_TRUE(reading.file) << reading.error;
  // The built-in watches are replaced by the file's running watches, so watch numbers 1 and 2 now
  // name the file's entries.
  watches_.clear();
  for (const WatchSettings& settings : RunningWatches(*reading.file)) {
    watches_.push_back(std::make_shared<Watch>(Watch{settings}));
  }
  for (int number = 1; number <= 2; ++number) Cycle(number);

  std::vector<std::string> bodies;
  for (const json& entry : simulator_->Log()) {
    if (entry["endpoint"] == "search") bodies.push_back(entry["body"]);
  }
  EXPECT_EQ(
      bodies,
      (std::vector<std::string>{
          R"({"sort":{"price":"asc"},"query":{"type":"崇高石","status":{"option":"online"},"stats":[{"type":"and","filters":[]}]}})",
          R"({"query":{"name":"瓶中\u4fe1仰 ","type":"硫磺药剂","price":{"min":1.50,"max":2E3},"online":true}})"}));
}

TEST_F(WatchService, RowsCarryTheLastListingInChinese) {
  // Only the third listing is used for the row. The first two, priced 120 and 130, show up in none
  // of the cells checked.
  Scenario(1, {Listing(120, "甲"), Listing(130, "乙"),
               Listing(135, "崇高石", "5/20", "~价格 135 金币")});
  const auto rows = Cycle(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(alerts_, 1);
  // The cells are: column 0 empty, 1 the category, 2 the item, 3 the value followed by the watch's
  // suffix ("5/20" plus "崇高"), 4 the note in quotes, and 5 a time that contains "年".
  EXPECT_EQ(toUtf8(rows[0][0]), "");
  EXPECT_EQ(toUtf8(rows[0][1]), "通货");
  EXPECT_EQ(toUtf8(rows[0][2]), "崇高石");
  EXPECT_EQ(toUtf8(rows[0][3]), "5/20崇高");
  EXPECT_EQ(toUtf8(rows[0][4]), "\"~价格 135 金币\"");
  EXPECT_NE(toUtf8(rows[0][5]).find("年"), std::string::npos);
}

// Each step checks that previousPrice and currentPrice end equal. A row appears only when the
// third price is below the limit and differs from the stored one. Example: after 140 ("at the
// limit", no row, yet 140 is stored), 135 is below it and changed, so it gives a row. A null third
// listing falls back to the second listing's 110. Only two ids leaves everything as it was.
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
  // Every answer's status and headers go through services_.answered, so the pacer sees the fetch's
  // refusal without the cycle knowing about pacing.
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
  // Retry-After is 40 seconds. The lower bound of 30 leaves room for time spent during the cycle.
  EXPECT_GT(pacer.PauseLeft(), std::chrono::seconds(30));
  EXPECT_LE(pacer.PauseLeft(), std::chrono::seconds(40));
}

TEST_F(WatchService, BrokenAndHostileAnswersAddNothing) {
  struct Fault {
    const char* endpoint;
    json settings;
  };
  // 8 << 20 is an 8 MiB string. (64 << 20) + 1024 is a body just over 64 MiB.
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
  // This establishes 270 as both stored prices before any fault, so every fault case starts from
  // the same pair.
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
    // The clean scenario is put back, but no cycle is run, so the stored pair stays 270 for the
    // next fault.
    Scenario(2, {Listing(250), Listing(260), Listing(270)});
  }
  // The watch works as before once the faults are gone.
  Scenario(2, {Listing(250), Listing(260), Listing(280)});
  EXPECT_EQ(Cycle(2).size(), 1u);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// What a hostile answer may leave in the list: nothing, or one row of this item, price
// and note.
struct ExpectedRow {
  std::string item;
  std::int32_t price;
  std::string note;
};

TEST_F(WatchService, HostileAnswersAddNothingOrTheRightRow) {
  const std::string oneMegabyteNote(1 << 20, 'n');
  const std::string threeMegabyteNote(3 << 20, 'n');

  struct Case {
    const char* name;
    json listings;
    json fault;  // null: none
    std::optional<ExpectedRow> row;
  };
  // hitWith keeps 280 and 290 in front of the listing under test, so when that listing has no
  // usable price the row falls back to the second listing's 290 with item "崇高石". allThree leaves
  // no listing to fall back to.
  auto hitWith = [](json third) { return json{Listing(280), Listing(290), std::move(third)}; };
  auto allThree = [](json listing) { return json{listing, listing, listing}; };
  // Example: "price 2.9" truncates to 2 and "price -2^31" still fits in int32, so both give a row.
  // 2^31 and -2^31-1 do not fit, so they give no price.
  const Case cases[] = {
      // Prices of every JSON type and out of range are no price.
      {"price string", hitWith(Listing("abc", "乙")), nullptr, ExpectedRow{"崇高石", 290, ""}},
      {"price numeric string", hitWith(Listing("10", "乙")), nullptr,
       ExpectedRow{"崇高石", 290, ""}},
      {"price strings only", allThree(Listing("abc")), nullptr, {}},
      {"price object", allThree(Listing(json{{"v", 5}})), nullptr, {}},
      {"price true", allThree(Listing(true)), nullptr, {}},
      {"price false", allThree(Listing(false)), nullptr, {}},
      {"price array", allThree(Listing(json::array({5}))), nullptr, {}},
      {"price null", allThree(Listing(nullptr)), nullptr, {}},
      {"price 1e30", allThree(Listing(1e30)), nullptr, {}},
      {"price -1e30", allThree(Listing(-1e30)), nullptr, {}},
      {"price 2^31", allThree(Listing(2147483648LL)), nullptr, {}},
      {"price below -2^31", allThree(Listing(-2147483649LL)), nullptr, {}},
      {"price 2.9", allThree(Listing(2.9, "乙")), nullptr, ExpectedRow{"乙", 2, ""}},
      {"price -2^31", allThree(Listing(-2147483648LL, "乙")), nullptr,
       ExpectedRow{"乙", INT32_MIN, ""}},
      // Ids are sent encoded and come back to the listing they name.
      {"id with dot segments", hitWith(WithId(Listing(10, "乙"), "../../../control/reset")),
       nullptr, ExpectedRow{"乙", 10, ""}},
      {"id with a query", hitWith(WithId(Listing(10, "乙"), "a?x=1")), nullptr,
       ExpectedRow{"乙", 10, ""}},
      {"id with a fragment", hitWith(WithId(Listing(10, "乙"), "b#frag")), nullptr,
       ExpectedRow{"乙", 10, ""}},
      {"id with percent and comma", hitWith(WithId(Listing(10, "乙"), "100%2F,x")), nullptr,
       ExpectedRow{"乙", 10, ""}},
      {"id outside ASCII", hitWith(WithId(Listing(10, "乙"), "崇高é")), nullptr,
       ExpectedRow{"乙", 10, ""}},
      // An id cut at its NUL names no listing: the fetch answers null for it.
      {"id with NUL", hitWith(WithId(Listing(10, "乙"), std::string("a\0b", 3))), nullptr,
       ExpectedRow{"崇高石", 290, ""}},
      {"search id of ../?#%",
       hitWith(Listing(10, "乙")),
       {{"endpoint", "search"}, {"kind", "search_id"}, {"body", "../../x?y=1#z%"}},
       ExpectedRow{"乙", 10, ""}},
      // Only whole 2xx answers count.
      {"search 500 with ids",
       hitWith(Listing(10)),
       {{"endpoint", "search"}, {"kind", "status_answer"}, {"status", 500}},
       {}},
      {"fetch 500 with listings",
       hitWith(Listing(10)),
       {{"endpoint", "fetch"}, {"kind", "status_answer"}, {"status", 500}},
       {}},
      {"search cut short", hitWith(Listing(10)), {{"endpoint", "search"}, {"kind", "cut"}}, {}},
      {"fetch cut short", hitWith(Listing(10)), {{"endpoint", "fetch"}, {"kind", "cut"}}, {}},
      // Long texts: a note of 1 MB is cut to a cell; an answer above 2 MiB is none.
      {"note of 1 MB", hitWith(Listing(10, "乙", "1", oneMegabyteNote)), nullptr,
       ExpectedRow{"乙", 10, "\"" + std::string(998, 'n') + "…"}},
      {"note of 3 MB", hitWith(Listing(10, "乙", "1", threeMegabyteNote)), nullptr, {}},
      {"body of 3 MiB",
       hitWith(Listing(10)),
       {{"endpoint", "fetch"}, {"kind", "huge"}, {"size", 3 << 20}},
       {}},
  };
  for (const auto& c : cases) {
    // Both prices are reset to 270 before every case, so each expectation of 270 or of a change is
    // measured from the same start.
    watches_[1]->previousPrice = watches_[1]->currentPrice = 270;
    // The previous case's fault is cleared before this case's fault, if any, is posted.
    simulator_->Delete("/control/fault");
    if (!c.fault.is_null()) simulator_->Post("/control/fault", c.fault);
    ASSERT_TRUE(Scenario(2, c.listings)) << c.name;
    const auto rows = Cycle(2);
    if (c.row) {
      ASSERT_EQ(rows.size(), 1u) << c.name;
      EXPECT_EQ(toUtf8(rows[0][2]), c.row->item) << c.name;
      // The note is checked only for cases that name one; the others accept any note.
      if (!c.row->note.empty()) {
        EXPECT_EQ(toUtf8(rows[0][4]), c.row->note) << c.name;
      }
      EXPECT_EQ(watches_[1]->currentPrice, c.row->price) << c.name;
    } else {
      EXPECT_TRUE(rows.empty()) << c.name;
      EXPECT_EQ(watches_[1]->currentPrice, 270) << c.name;
    }
    EXPECT_EQ(watches_[1]->previousPrice, watches_[1]->currentPrice) << c.name;
    // Whatever the ids held, every request reached the service's own endpoints.
    for (const json& entry : simulator_->Log()) {
      EXPECT_NE(entry["endpoint"], "other") << c.name << ": " << entry.dump();
    }
    // The log is cleared so the next case checks only its own requests.
    simulator_->Delete("/control/log");

    // The watch works as usual right after.
    simulator_->Delete("/control/fault");
    // This recovery run uses a distinct item, 丙, so its row cannot be confused with one left over
    // from the case.
    watches_[1]->previousPrice = watches_[1]->currentPrice = 270;
    ASSERT_TRUE(Scenario(2, {Listing(250), Listing(260), Listing(265, "丙")}));
    const auto after = Cycle(2);
    ASSERT_EQ(after.size(), 1u) << "after " << c.name;
    EXPECT_EQ(toUtf8(after[0][2]), "丙") << "after " << c.name;
  }
}

// Each thread runs WatchSearch on its own watch but shares endpoints_, services_ and window_.
// 200ull << 20 is 200 MiB per fetch.
TEST_F(WatchService, SevenHugeBodiesAtOnceAddNothing) {
  // Seven fetches at once, each answered with 200 MB that the simulator streams.
  simulator_->Post("/control/fault",
                   {{"endpoint", "fetch"}, {"kind", "huge"}, {"size", 200ull << 20}});
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) {
    Scenario(number, {Listing(1), Listing(2), Listing(3)});
  }
  std::vector<std::thread> cycles;
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) {
    cycles.emplace_back(
        [this, number] { WatchSearch(*watches_[number - 1], endpoints_, services_); });
  }
  for (std::thread& cycle : cycles) cycle.join();
  EXPECT_TRUE(window_.take().empty());
  // The watches are fresh for this test and no answer got through, so every currentPrice is still
  // 0.
  for (const auto& watch : watches_) EXPECT_EQ(watch->currentPrice, 0);

  simulator_->Delete("/control/fault");
  for (int number = 1; number <= static_cast<int>(watches_.size()); ++number) {
    // With the fault gone, each watch's scenario of 1, 2 and 3 gives exactly one row.
    EXPECT_EQ(Cycle(number).size(), 1u) << "watch " << number;
  }
}

TEST_F(WatchService, TrickledSearchEndsAtItsDeadline) {
  // One byte every 100 ms: the search answer would take half a minute and then make a
  // hit. The search's deadline, a second here, abandons it first.
  RequestLimits search = SearchLimits();
  search.totalDeadline = std::chrono::seconds(1);
  // MakeTradeServices returns new services, so the alert counter has to be hooked up again on the
  // next line.
  services_ = MakeTradeServices(window_, {.verify = false}, search);
  services_.playAlert = [this] { ++alerts_; };
  simulator_->Post(
      "/control/fault",
      {{"endpoint", "search"}, {"kind", "trickle"}, {"chunk", 1}, {"delay_ms", 100}, {"times", 1}});
  Scenario(2, {Listing(250), Listing(260), Listing(10)});
  EXPECT_TRUE(Cycle(2).empty());
  // The abandoned search stored nothing. The watch was fresh, so its price is still 0.
  EXPECT_EQ(watches_[1]->currentPrice, 0);

  // The next tick's cycle works.
  EXPECT_EQ(Cycle(2).size(), 1u);
  EXPECT_EQ(watches_[1]->currentPrice, 10);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST_F(WatchService, RedirectsToPlainHttpAreNotFollowed) {
  // A plain-HTTP server that answers whatever reaches it with a hit.
  testing::TestServer plain([](const testing::ReceivedRequest& request, testing::Peer& peer) {
    // The request line tells search from fetch. The fake search returns three ids, and the fetch
    // returns one listing at 10, which would be a hit.
    const bool search = request.requestLine.find("/search/") != std::string::npos;
    const std::string body =
        search ? R"({"id":"P1","result":["a","b","c"]})"
               : R"({"result":[{"listing":{"price":{"amount":10}},"item":{"typeLine":"假"}}]})";
    peer.write(testing::Response(200, "OK", body, {"Content-Type: application/json"}));
  });
  struct Case {
    const char* endpoint;
    int status;
    std::string location;
  };
  const Case cases[] = {
      {"search", 307, plain.url("/api/trade/search/S11%E8%B5%9B%E5%AD%A3")},
      {"search", 302, plain.url("/api/trade/search/S11%E8%B5%9B%E5%AD%A3")},
      {"fetch", 302, plain.url("/api/trade/fetch/a,b,c?query=P1")},
      {"fetch", 301, plain.url("/api/trade/fetch/a,b,c?query=P1")},
  };
  for (const auto& c : cases) {
    // Both prices start at 270 in every case, so a followed redirect would show up as a row and a
    // price of 10.
    watches_[1]->previousPrice = watches_[1]->currentPrice = 270;
    simulator_->Post("/control/fault", {{"endpoint", c.endpoint},
                                        {"kind", "status"},
                                        {"status", c.status},
                                        {"headers", {{"Location", c.location}}}});
    Scenario(2, {Listing(250), Listing(260), Listing(10)});
    EXPECT_TRUE(Cycle(2).empty()) << c.endpoint << " " << c.status;
    EXPECT_EQ(watches_[1]->currentPrice, 270) << c.endpoint << " " << c.status;
    simulator_->Delete("/control/fault");
  }
  // Any request at all on the plain server means a redirect was followed off HTTPS.
  for (const auto& request : plain.requests()) {
    ADD_FAILURE() << "a redirect left HTTPS: " << request.requestLine;
  }
  // The watch works as usual afterwards.
  EXPECT_EQ(Cycle(2).size(), 1u);
}

}  // namespace
}  // namespace vantrel
