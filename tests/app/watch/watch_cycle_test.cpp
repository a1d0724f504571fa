/*
 * Runs single watch cycles through WatchSearch against a fake service. The service returns canned
 * search and fetch JSON and records fetched URLs, appended rows and alerts. Each test builds a
 * watch from the watch table, feeds it one or more cycles, and checks whether a row and an alert
 * came out and how the previous and current prices moved. The tests also fix the layout of the
 * fetch URL and of the date text that rows carry.
 */
#include "app/watch/watch_cycle.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <string>
#include <vector>

#include "app/watch/date_time_text.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

struct Listing {
  std::string price;  // a JSON token: 135, 2.9, "150", or the whole listing null when "null"
  std::string name = "崇高石";
  std::string value = "1/10";
  std::string note = "~价格";  // empty: the item has no note
};

// Builds a search reply with the ids id0, id1 and so on and the query id Q9; the cycle tests
// expect a fetch only when there are three ids.
std::string SearchAnswer(int ids) {
  std::string result;
  for (int i = 0; i < ids; ++i)
    result += std::string(i ? "," : "") + "\"id" + std::to_string(i) + "\"";
  return R"({"id":"Q9","result":[)" + result + R"(],"total":99})";
}

std::string FetchAnswer(const std::vector<Listing>& listings) {
  std::string out = R"({"result":[)";
  for (size_t i = 0; i < listings.size(); ++i) {
    const Listing& l = listings[i];
    if (i) out += ",";
    if (l.price == "null") {
      out += "null";
      continue;
    }
    // An empty note leaves the note member out of the item entirely, rather than sending an empty
    // string.
    std::string note = l.note.empty() ? "" : R"(,"note":")" + l.note + "\"";
    out += R"({"id":"x","listing":{"price":{"type":"fixed","amount":)" + l.price +
           R"(,"currency":"gold"}},"item":{"typeLine":")" + l.name + "\"" + note +
           R"(,"properties":[{"name":"数量","values":[[")" + l.value + R"(",0]]}]}})";
  }
  return out + "]}";
}

// Fake service that answers every cycle with the given search and fetch answers and
// records what the cycle did.
struct FakeService {
  std::string searchAnswer = SearchAnswer(3);
  std::string fetchAnswer;
  std::vector<std::string> fetchedUrls;
  std::vector<ListRow> rows;
  int alerts = 0;

  WatchServices services() {
    WatchServices s;
    s.search = [this](const Text&, const Text&) {
      return ServiceAnswer<Bytes>{Bytes(searchAnswer), 200, {}};
    };
    s.fetch = [this](const Text& url) {
      fetchedUrls.push_back(url.bytes());
      return ServiceAnswer<Text>{Text::fromBytes(fetchAnswer), 200, {}};
    };
    s.playAlert = [this] { ++alerts; };
    s.appendRow = [this](const ListRow& row) { rows.push_back(row); };
    // A fixed clock, so the time text in expected rows never changes; tm_year counts from 1900 and
    // tm_mon counts from zero.
    s.localNow = [] {
      std::tm t{};
      t.tm_year = 120;
      t.tm_mon = 4;
      t.tm_mday = 8;
      t.tm_hour = 9;
      t.tm_min = 5;
      t.tm_sec = 7;
      return t;
    };
    return s;
  }
};

const TradeEndpoints kEndpoints = MakeTradeEndpoints("trade.test:8443");

// A watch configured as watch `number` of the table, with a price pair of its own.
struct TestWatch : Watch {
  // number is 1-based into Watches(). Only the query and display settings are copied, so the
  // prices are not taken from the table entry.
  explicit TestWatch(int number) {
    const Watch& original = Watches()[number - 1];
    queryBody = original.queryBody;
    categoryLabel = original.categoryLabel;
    valueSuffix = original.valueSuffix;
    priceLimit = original.priceLimit;
  }
};

TEST(WatchCycle, PriceSequencesDecideHits) {
  struct Case {
    const char* name;
    int watch;
    std::int32_t previous;
    std::vector<std::string> lastPrices;  // one cycle each
    std::vector<bool> hits;
  };
  // Only the last of the three fetched listings decides a cycle, because the first two prices stay
  // at 120 and 130 in every case. A quoted price must act like a number.
  const Case cases[] = {
      {"watch 1: 135 135 139 140 139 139",
       1,
       135,
       {"135", "139", "140", "139", "139"},
       {false, true, false, true, false}},
      {"watch 3 first cycle at 20", 3, 0, {"20"}, {true}},
      {"watch 3 first cycle at 0", 3, 0, {"0"}, {false}},
      {"2.9 reads as 2", 3, 0, {"2.9"}, {true}},
      {"a price as a string", 1, 0, {"\"139\""}, {true}},
      {"a price at the limit", 7, 0, {"95"}, {false}},
  };
  for (const auto& c : cases) {
    TestWatch watch(c.watch);
    // Both prices start equal, as if an earlier cycle had already settled.
    watch.previousPrice = watch.currentPrice = c.previous;
    for (size_t k = 0; k < c.lastPrices.size(); ++k) {
      FakeService fake;
      fake.fetchAnswer = FetchAnswer({{"120"}, {"130"}, {c.lastPrices[k]}});
      WatchSearch(watch, kEndpoints, fake.services());
      EXPECT_EQ(fake.rows.size(), c.hits[k] ? 1u : 0u) << c.name << " cycle " << k;
      EXPECT_EQ(fake.alerts, c.hits[k] ? 1 : 0) << c.name << " cycle " << k;
      // Every cycle is expected to end with previousPrice equal to currentPrice, whether it hit or
      // not.
      EXPECT_EQ(watch.previousPrice, watch.currentPrice) << c.name;
    }
  }
  TestWatch watch(3);
  FakeService fake;
  fake.fetchAnswer = FetchAnswer({{"2.9"}});
  WatchSearch(watch, kEndpoints, fake.services());
  // A fractional amount is truncated, so 2.9 becomes 2.
  EXPECT_EQ(watch.currentPrice, 2);
}

TEST(WatchCycle, RowHoldsTheLastListing) {
  TestWatch watch(1);
  FakeService fake;
  fake.fetchAnswer =
      FetchAnswer({{"120", "甲", "1"}, {"130", "乙", "2"}, {"135", "丙", "3/10", "便宜卖"}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  // The expected row holds an empty first cell, the category label, the last listing's name, its
  // value followed by the watch's suffix, its note in quotes, and the clock's time as date text.
  const ListRow expected = {Text{},       "通货"_t,       "丙"_t,
                            "3/10崇高"_t, "\"便宜卖\""_t, "2020年5月8日9时5分7秒"_t};
  EXPECT_EQ(fake.rows[0], expected);
  EXPECT_EQ(watch.currentPrice, 135);
  EXPECT_EQ(watch.previousPrice, 135);
  ASSERT_EQ(fake.fetchedUrls.size(), 1u);
  // The three search ids are joined with commas after the fetch endpoint, and the search's id Q9
  // becomes the query parameter.
  EXPECT_EQ(fake.fetchedUrls[0], "https://trade.test:8443/api/trade/fetch/id0,id1,id2?query=Q9");
}

TEST(WatchCycle, ListingWithoutNoteShowsTwoQuotes) {
  TestWatch watch(1);
  FakeService fake;
  fake.fetchAnswer = FetchAnswer({{"100", "x", "1", ""}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  // A missing note still shows as a pair of quotes, not as an empty cell.
  EXPECT_EQ(fake.rows[0][4], "\"\""_t);
}

TEST(WatchCycle, AnswersThatLeaveThePairAlone) {
  struct Case {
    const char* name;
    std::string search;
    std::string fetch;
    bool fetches;
  };
  // Fewer than three ids, or a search reply that cannot be read, stop the cycle before any fetch.
  // A broken, empty or null fetch reply is fetched once but changes nothing.
  const Case cases[] = {
      {"two ids", SearchAnswer(2), FetchAnswer({{"10"}}), false},
      {"no ids", SearchAnswer(0), FetchAnswer({{"10"}}), false},
      {"no result member", R"({"id":"Q9"})", FetchAnswer({{"10"}}), false},
      {"search not JSON", "<html>busy</html>", FetchAnswer({{"10"}}), false},
      {"search is script", "(function(){while(1){}})()", FetchAnswer({{"10"}}), false},
      {"fetch not JSON", SearchAnswer(3), "{\"result\":[", true},
      {"fetch without result", SearchAnswer(3), "{}", true},
      {"fetch listing null", SearchAnswer(3), FetchAnswer({{"null"}}), true},
      {"fetch empty", SearchAnswer(3), "", true},
  };
  for (const auto& c : cases) {
    TestWatch watch(1);
    watch.previousPrice = watch.currentPrice = 135;
    FakeService fake;
    fake.searchAnswer = c.search;
    fake.fetchAnswer = c.fetch;
    WatchSearch(watch, kEndpoints, fake.services());
    EXPECT_EQ(fake.fetchedUrls.size(), c.fetches ? 1u : 0u) << c.name;
    EXPECT_TRUE(fake.rows.empty()) << c.name;
    EXPECT_EQ(fake.alerts, 0) << c.name;
    EXPECT_EQ(watch.previousPrice, 135) << c.name;
    EXPECT_EQ(watch.currentPrice, 135) << c.name;
  }
}

TEST(WatchCycle, NullListingKeepsTheLastRealOne) {
  TestWatch watch(1);
  watch.previousPrice = watch.currentPrice = 135;
  FakeService fake;
  // Trailing null entries are skipped, so the row and the price come from the last non-null
  // listing, here 120.
  fake.fetchAnswer = FetchAnswer({{"120", "甲"}, {"null"}, {"null"}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  EXPECT_EQ(fake.rows[0][2], "甲"_t);
  EXPECT_EQ(watch.currentPrice, 120);
}

TEST(WatchCycle, FetchPathJoinsIdsUnencoded) {
  // The ids and the query id are joined raw, while the non-ASCII part of the search URL's path is
  // percent-encoded as UTF-8.
  EXPECT_EQ(FetchPath("a1"_t, "b2"_t, "c3"_t, "Q9"_t), "a1,b2,c3?query=Q9"_t);
  EXPECT_EQ(kEndpoints.searchUrl,
            "https://trade.test:8443/api/trade/search/S11%E8%B5%9B%E5%AD%A3"_t);
  EXPECT_EQ(kEndpoints.fetchUrl + FetchPath("a1"_t, "b2"_t, "c3"_t, "Q9"_t),
            "https://trade.test:8443/api/trade/fetch/a1,b2,c3?query=Q9"_t);
}

TEST(DateTimeText, LeavesOutTrailingZeros) {
  struct Case {
    int hour, minute, second;
    const char* expected;
  };
  // Zero parts are dropped from the end, but a zero that comes before a nonzero part stays, as in
  // 0时0分3秒.
  const Case cases[] = {
      {9, 5, 7, "2020年5月8日9时5分7秒"}, {9, 5, 0, "2020年5月8日9时5分"},
      {9, 0, 0, "2020年5月8日9时"},       {0, 0, 0, "2020年5月8日"},
      {0, 0, 3, "2020年5月8日0时0分3秒"}, {23, 0, 9, "2020年5月8日23时0分9秒"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_year = 120;
    t.tm_mon = 4;
    t.tm_mday = 8;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(toUtf8(DateTimeText(t)), c.expected);
  }
}

}  // namespace
}  // namespace vantrel
