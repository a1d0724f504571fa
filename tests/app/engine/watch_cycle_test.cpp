/*
 * Runs single watch cycles, WatchSearch, against a fake service that returns fixed search and
 * fetch answers and records each fetch URL, checked price, row and alert. A cycle searches,
 * fetches the listings whose ids the search returns and takes the price of the last usable
 * listing. It remembers that price in the watch's price pair and, on a hit, appends a row and
 * plays the alert. Further tests cover the percent-encoding of ids and the league, the built-in
 * watch table and the time text of a row.
 */
#include "app/engine/watch_cycle.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/date_time_text.h"
#include "app/watches/watch_table.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// One listing of a fetch answer. Its fields are pasted into the JSON as they are, so the price can
// be any JSON token, and a name or note must hold no quote for the answer to stay valid JSON.
struct Listing {
  std::string price;  // a JSON token: 135, 2.9, "150", or the whole listing null when "null"
  std::string name = "崇高石";
  std::string value = "1/10";
  std::string note = "~价格";  // empty: the item has no note
  std::string currency = "gold";
};

// Builds a search answer with query id Q9 and `ids` ids named id0, id1 and so on. Three ids let
// the cycle go on to fetch, while two or none stop it.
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
    std::string note = l.note.empty() ? "" : R"(,"note":")" + l.note + "\"";
    // The quantity is the first value of the 数量 property. The row shows it with the watch's
    // suffix, so 3/10 becomes 3/10崇高.
    out += R"({"id":"x","listing":{"price":{"type":"fixed","amount":)" + l.price +
           R"(,"currency":")" + l.currency + R"("}},"item":{"typeLine":")" + l.name + "\"" + note +
           R"(,"properties":[{"name":"数量","values":[[")" + l.value + R"(",0]]}]}})";
  }
  return out + "]}";
}

// Fake service that answers every cycle with the given search and fetch answers and
// records what the cycle did.
struct FakeService {
  std::string searchAnswer = SearchAnswer(3);
  std::string fetchAnswer;
  int searchStatus = 200;
  int fetchStatus = 200;
  // The last field of each answer. True marks a transfer that was cut short, which the cycle
  // ignores even with status 200.
  bool searchFailed = false;
  bool fetchFailed = false;
  std::vector<std::string> fetchedUrls;
  std::vector<ListRow> rows;
  // One entry per priceChecked call. An empty optional means a fetch was used but held no
  // countable price.
  std::vector<std::optional<std::int32_t>> checkedPrices;
  std::vector<const Watch*> rowWatches;
  int alerts = 0;

  WatchServices services() {
    WatchServices s;
    s.search = [this](const Text&, const Text&) {
      return ServiceAnswer<Bytes>{Bytes(searchAnswer), searchStatus, {}, searchFailed};
    };
    s.fetch = [this](const Text& url) {
      fetchedUrls.push_back(url.bytes());
      return ServiceAnswer<Text>{Text::fromBytes(fetchAnswer), fetchStatus, {}, fetchFailed};
    };
    s.priceChecked = [this](const Watch&, std::optional<std::int32_t> price) {
      checkedPrices.push_back(price);
    };
    s.playAlert = [this] { ++alerts; };
    s.appendRow = [this](const Watch& watch, const ListRow& row) {
      rows.push_back(row);
      rowWatches.push_back(&watch);
    };
    // A fixed local time, so the row's last cell is known. tm_year counts from 1900 and tm_mon
    // from zero, so tm_mon 4 shows as 5月.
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

const TradeEndpoints kEndpoints = MakeTradeEndpoints("trade.test:8443", BuiltInLeague());

// A watch configured as watch `number` of the table, with a price pair of its own.
struct TestWatch : Watch {
  // Copies only the query and the limit settings of built-in watch `number`, counted from 1. Each
  // test sets the price pair itself.
  explicit TestWatch(int number) {
    const WatchList builtIn = BuiltInWatches();  // holds the watch while it is copied
    const Watch& original = *builtIn[number - 1];
    queryBody = original.queryBody;
    categoryLabel = original.categoryLabel;
    valueSuffix = original.valueSuffix;
    priceLimit = original.priceLimit;
  }
};

// A hit needs the last listing's price to differ from the remembered one and to be below the
// watch's limit. The price is remembered whether or not it hits. For watch 1 (limit 140), starting
// at 135, the prices 135, 139, 140, 139, 139 give: no hit, a hit, no hit (at the limit), a hit
// (139 differs from the remembered 140), and no hit.
TEST(WatchCycle, PriceSequencesDecideHits) {
  struct Case {
    const char* name;
    int watch;
    std::int32_t previous;
    std::vector<std::string> lastPrices;  // one cycle each
    std::vector<bool> hits;
  };
  const Case cases[] = {
      {"watch 1: 135 135 139 140 139 139",
       1,
       135,
       {"135", "139", "140", "139", "139"},
       {false, true, false, true, false}},
      {"watch 3 first cycle at 20", 3, 0, {"20"}, {true}},
      {"watch 3 first cycle at 0", 3, 0, {"0"}, {false}},
      {"2.9 reads as 2", 3, 0, {"2.9"}, {true}},
      {"a price at the limit", 7, 0, {"95"}, {false}},
  };
  for (const auto& c : cases) {
    TestWatch watch(c.watch);
    watch.previousPrice = watch.currentPrice = c.previous;
    for (size_t k = 0; k < c.lastPrices.size(); ++k) {
      FakeService fake;
      // Only the last of the three listings decides; the 120 and 130 before it never count.
      fake.fetchAnswer = FetchAnswer({{"120"}, {"130"}, {c.lastPrices[k]}});
      WatchSearch(watch, kEndpoints, fake.services());
      EXPECT_EQ(fake.rows.size(), c.hits[k] ? 1u : 0u) << c.name << " cycle " << k;
      EXPECT_EQ(fake.alerts, c.hits[k] ? 1 : 0) << c.name << " cycle " << k;
      EXPECT_EQ(watch.previousPrice, watch.currentPrice) << c.name;
    }
  }
  // The fraction of 2.9 is dropped, so the remembered price is 2.
  TestWatch watch(3);
  FakeService fake;
  fake.fetchAnswer = FetchAnswer({{"2.9"}});
  WatchSearch(watch, kEndpoints, fake.services());
  EXPECT_EQ(watch.currentPrice, 2);
}

// The row's cells come from the last listing: an empty cell, the watch's category label, the item
// name, the quantity with the watch's suffix, the note in quotes, and the time text.
TEST(WatchCycle, RowHoldsTheLastListing) {
  TestWatch watch(1);
  FakeService fake;
  fake.fetchAnswer =
      FetchAnswer({{"120", "甲", "1"}, {"130", "乙", "2"}, {"135", "丙", "3/10", "便宜卖"}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  const ListRow expected = {Text{},       "通货"_t,       "丙"_t,
                            "3/10崇高"_t, "\"便宜卖\""_t, "2020年5月8日9时5分7秒"_t};
  EXPECT_EQ(fake.rows[0], expected);
  EXPECT_EQ(fake.rowWatches, std::vector<const Watch*>{&watch});  // the row knows its watch
  EXPECT_EQ(watch.currentPrice, 135);
  EXPECT_EQ(watch.previousPrice, 135);
  ASSERT_EQ(fake.fetchedUrls.size(), 1u);
  // The fetch URL joins the search's ids with commas and adds the search's query id, Q9.
  EXPECT_EQ(fake.fetchedUrls[0], "https://trade.test:8443/api/trade/fetch/id0,id1,id2?query=Q9");
}

TEST(WatchCycle, ListingWithoutNoteShowsTwoQuotes) {
  TestWatch watch(1);
  FakeService fake;
  fake.fetchAnswer = FetchAnswer({{"100", "x", "1", ""}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  // Cell 4 wraps the note in quotes, so a missing note becomes an empty pair of quotes.
  EXPECT_EQ(fake.rows[0][4], "\"\""_t);
}

// Every case would be a hit for watch 1 at 135, since price 10 is new and below 140. Yet none may
// add a row, sound an alert or move the pair. The field fetches says whether the cycle reached the
// fetch before giving up.
TEST(WatchCycle, AnswersThatLeaveThePairAlone) {
  struct Case {
    const char* name;
    std::string search;
    std::string fetch;
    bool fetches;
    int searchStatus = 200;
    int fetchStatus = 200;
    bool searchFailed = false;
    bool fetchFailed = false;
  };
  // Answers that would be a hit if they counted.
  const std::string hitSearch = SearchAnswer(3);
  const std::string hitFetch = FetchAnswer({{"10"}});
  // The search stops before the fetch on two ids or none, a missing result member, or status 0,
  // 302 or 500. The fetch counts nothing on status 199, 404 or 500, a missing result, only a null
  // listing, or a number beyond a double.
  const Case cases[] = {
      {"two ids", SearchAnswer(2), hitFetch, false},
      {"no ids", SearchAnswer(0), hitFetch, false},
      {"no result member", R"({"id":"Q9"})", hitFetch, false},
      {"search not JSON", "<html>busy</html>", hitFetch, false},
      {"search is script", "(function(){while(1){}})()", hitFetch, false},
      // Valid script that reads like an answer, but not JSON: the JSON check must stop it.
      {"search is a script object", R"({id:"Q9",result:["a","b","c"]})", hitFetch, false},
      {"fetch is a script object", hitSearch,
       R"({result:[{item:{typeLine:"x",note:"n"},listing:{price:{amount:10}}}]})", true},
      {"fetch not JSON", hitSearch, "{\"result\":[", true},
      {"fetch without result", hitSearch, "{}", true},
      {"fetch listing null", hitSearch, FetchAnswer({{"null"}}), true},
      {"fetch empty", hitSearch, "", true},
      {"fetch number beyond a double", hitSearch, FetchAnswer({{"1e400"}}), true},
      {"search 500 with ids", hitSearch, hitFetch, false, 500},
      {"search 302 with ids", hitSearch, hitFetch, false, 302},
      {"search without status", hitSearch, hitFetch, false, 0},
      {"search cut short", hitSearch, hitFetch, false, 200, 200, true},
      {"fetch 500 with listings", hitSearch, hitFetch, true, 200, 500},
      {"fetch 404 with listings", hitSearch, hitFetch, true, 200, 404},
      {"fetch 199 with listings", hitSearch, hitFetch, true, 200, 199},
      {"fetch cut short", hitSearch, hitFetch, true, 200, 200, false, true},
  };
  for (const auto& c : cases) {
    TestWatch watch(1);
    watch.previousPrice = watch.currentPrice = 135;
    FakeService fake;
    fake.searchAnswer = c.search;
    fake.fetchAnswer = c.fetch;
    fake.searchStatus = c.searchStatus;
    fake.fetchStatus = c.fetchStatus;
    fake.searchFailed = c.searchFailed;
    fake.fetchFailed = c.fetchFailed;
    WatchSearch(watch, kEndpoints, fake.services());
    EXPECT_EQ(fake.fetchedUrls.size(), c.fetches ? 1u : 0u) << c.name;
    EXPECT_TRUE(fake.rows.empty()) << c.name;
    EXPECT_EQ(fake.alerts, 0) << c.name;
    EXPECT_EQ(watch.previousPrice, 135) << c.name;
    EXPECT_EQ(watch.currentPrice, 135) << c.name;
  }
}

// A price must be a JSON number. Its fraction is dropped toward zero, and what remains must fit in
// 32 bits: 2147483647.9 gives 2147483647 and -0.5 gives 0. Quoted numbers, objects, arrays,
// booleans and null give no price.
TEST(WatchCycle, OnlyJsonNumbersInThe32BitRangeArePrices) {
  struct Case {
    const char* amount;                 // the JSON token of the only listing's price
    std::optional<std::int32_t> price;  // nullopt: no price
  };
  const Case cases[] = {
      {"100", 100},
      {"1e2", 100},
      {"2.9", 2},
      {"-0.5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483647.9", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"1e30", std::nullopt},
      {"-1e30", std::nullopt},
      {"\"abc\"", std::nullopt},
      {"\"139\"", std::nullopt},
      {"\"NaN\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"{\"v\":5}", std::nullopt},
      {"[5]", std::nullopt},
      {"true", std::nullopt},
      {"false", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    TestWatch watch(1);  // limit 140
    watch.previousPrice = watch.currentPrice = 135;
    FakeService fake;
    fake.fetchAnswer = FetchAnswer({{c.amount}});
    WatchSearch(watch, kEndpoints, fake.services());
    ASSERT_EQ(fake.checkedPrices.size(), 1u) << c.amount;
    EXPECT_EQ(fake.checkedPrices[0], c.price) << c.amount;
    const std::int32_t remembered = c.price.value_or(135);
    EXPECT_EQ(watch.currentPrice, remembered) << c.amount;
    EXPECT_EQ(watch.previousPrice, remembered) << c.amount;
    // The hit rule: a price exists, differs from 135, and is below watch 1's limit of 140.
    const bool hit = c.price && *c.price != 135 && *c.price < 140;
    EXPECT_EQ(fake.rows.size(), hit ? 1u : 0u) << c.amount;
    EXPECT_EQ(fake.alerts, hit ? 1 : 0) << c.amount;
  }

  // A listing without a price does not hide the last one that has one.
  TestWatch watch(1);
  watch.previousPrice = watch.currentPrice = 135;
  FakeService fake;
  // The last two listings have no countable price (one is quoted, one is beyond 32 bits), so 甲 at
  // 120 is the listing used and the only price checked.
  fake.fetchAnswer = FetchAnswer({{"120", "甲"}, {"\"abc\"", "乙"}, {"1e30", "丙"}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  EXPECT_EQ(fake.rows[0][2], "甲"_t);
  EXPECT_EQ(fake.checkedPrices, std::vector<std::optional<std::int32_t>>{120});
}

// priceChecked is called once for a cycle whose fetch answer was used, with an empty optional when
// no listing has a price. It is not called when the fetch is refused, is not JSON, or never
// happens. Here {{}} is one empty optional and {} means no call.
TEST(WatchCycle, PriceCheckedOnlyForFetchesThatWereUsed) {
  struct Case {
    const char* name;
    std::string search;
    std::string fetch;
    int fetchStatus;
    std::vector<std::optional<std::int32_t>> checked;
  };
  const Case cases[] = {
      {"a priced listing", SearchAnswer(3), FetchAnswer({{"120"}, {"150"}}), 200, {150}},
      {"sold listings only", SearchAnswer(3), FetchAnswer({{"null"}, {"null"}}), 200, {{}}},
      {"empty result", SearchAnswer(3), R"({"result":[]})", 200, {{}}},
      {"fetch refused", SearchAnswer(3), FetchAnswer({{"120"}}), 503, {}},
      {"fetch not JSON", SearchAnswer(3), "<html>", 200, {}},
      {"no fetch", SearchAnswer(2), FetchAnswer({{"120"}}), 200, {}},
  };
  for (const auto& c : cases) {
    TestWatch watch(1);
    FakeService fake;
    fake.searchAnswer = c.search;
    fake.fetchAnswer = c.fetch;
    fake.fetchStatus = c.fetchStatus;
    WatchSearch(watch, kEndpoints, fake.services());
    EXPECT_EQ(fake.checkedPrices, c.checked) << c.name;
  }
}

// A text from the answer is cut to 999 bytes plus an ellipsis. For the note, the opening quote
// counts among those bytes: the quote, the ~ and 997 n make 999, and no closing quote follows.
TEST(WatchCycle, LongTextsFromTheAnswerAreCutToACell) {
  TestWatch watch(1);
  FakeService fake;
  const std::string longNote = "~" + std::string(8 << 20, 'n');
  const std::string longName(1 << 20, 'x');
  fake.fetchAnswer = FetchAnswer({{"100", longName, "1/10", longNote}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  const ListRow& row = fake.rows[0];
  EXPECT_EQ(row[2], Text::fromBytes(std::string(999, 'x')) + "…"_t);
  EXPECT_EQ(row[3], "1/10崇高"_t);
  EXPECT_EQ(row[4], Text::fromBytes("\"~" + std::string(997, 'n')) + "…"_t);
}

TEST(WatchCycle, NullListingKeepsTheLastRealOne) {
  TestWatch watch(1);
  watch.previousPrice = watch.currentPrice = 135;
  FakeService fake;
  // Null listings after a real one are skipped, so 甲 at 120 is used and is a hit, being new and
  // below 140.
  fake.fetchAnswer = FetchAnswer({{"120", "甲"}, {"null"}, {"null"}});
  WatchSearch(watch, kEndpoints, fake.services());
  ASSERT_EQ(fake.rows.size(), 1u);
  EXPECT_EQ(fake.rows[0][2], "甲"_t);
  EXPECT_EQ(watch.currentPrice, 120);
}

// A watch that names the currency of its limit counts only listings in that currency, as
// if the others had no price; a watch that names none counts every listing.
TEST(WatchCycle, ACurrencyOfTheLimitCountsOnlyListingsInIt) {
  struct Case {
    const char* currency;
    std::optional<std::int32_t> checked;
    const char* rowItem;  // empty: no hit
  };
  // With no currency, the last priced listing is used: 乙 at 130 in chaos. Gold keeps only 甲 at
  // 120, the Listing default currency, and chaos keeps only 乙. Divine keeps none, so the check
  // gets an empty optional and the pair stays at 135.
  const Case cases[] = {
      {"", 130, "乙"},
      {"gold", 120, "甲"},
      {"chaos", 130, "乙"},
      {"divine", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    TestWatch watch(1);  // limit 140
    watch.currency = Text::fromBytes(c.currency);
    watch.previousPrice = watch.currentPrice = 135;
    FakeService fake;
    fake.fetchAnswer = FetchAnswer({{.price = "120", .name = "甲"},
                                    {.price = "130", .name = "乙", .currency = "chaos"},
                                    {.price = "null"}});
    WatchSearch(watch, kEndpoints, fake.services());
    EXPECT_EQ(fake.checkedPrices, std::vector<std::optional<std::int32_t>>{c.checked})
        << c.currency;
    EXPECT_EQ(watch.previousPrice, c.checked.value_or(135)) << c.currency;
    ASSERT_EQ(fake.rows.size(), std::string(c.rowItem).empty() ? 0u : 1u) << c.currency;
    if (!fake.rows.empty()) {
      EXPECT_EQ(fake.rows[0][2], fromUtf8(c.rowItem)) << c.currency;
    }
  }
}

// Each byte outside letters, digits and -_.~ becomes % and two upper-case hex digits, so 崇高
// becomes six escapes. A % itself becomes %25, so escapes already present in an id are escaped
// again.
TEST(WatchCycle, FetchPathEncodesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string id;
    const char* encoded;
  };
  const Case cases[] = {
      {"a1", "a1"},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"../../../control/reset", "..%2F..%2F..%2Fcontrol%2Freset"},
      {"a?x=1", "a%3Fx%3D1"},
      {"b#frag", "b%23frag"},
      {"100%", "100%25"},
      {"a,b", "a%2Cb"},
      {"a b&c", "a%20b%26c"},
      {"é", "%C3%A9"},
      {"崇高", "%E5%B4%87%E9%AB%98"},
  };
  for (const auto& c : cases) {
    const Text id = fromUtf8(c.id);
    const std::string encoded = c.encoded;
    EXPECT_EQ(FetchPath(id, "b2"_t, "c3"_t, "Q9"_t).bytes(), encoded + ",b2,c3?query=Q9") << c.id;
    EXPECT_EQ(FetchPath("a1"_t, "b2"_t, id, id).bytes(), "a1,b2," + encoded + "?query=" + encoded)
        << c.id;
  }
  EXPECT_EQ(kEndpoints.searchUrl,
            "https://trade.test:8443/api/trade/search/S11%E8%B5%9B%E5%AD%A3"_t);
  EXPECT_EQ(kEndpoints.fetchUrl + FetchPath("a1"_t, "b2"_t, "c3"_t, "Q9"_t),
            "https://trade.test:8443/api/trade/fetch/a1,b2,c3?query=Q9"_t);
}

// The ids and the query id come from the search answer and are encoded into the fetch path. A NUL
// ends an id there, so Q9 followed by NUL and x is sent as Q9. The emoji arrives as one ? and is
// sent as %3F.
TEST(WatchCycle, HostileIdsNeverBendTheFetchUrl) {
  const std::string prefix = "https://trade.test:8443/api/trade/fetch/";
  struct Case {
    const char* name;
    std::string search;
    std::string path;  // what follows the prefix
  };
  const Case cases[] = {
      {"dot segments", R"({"id":"..","result":["..","../../control/reset","."]})",
       "..,..%2F..%2Fcontrol%2Freset,.?query=.."},
      {"query and fragment", R"({"id":"Q9&x=1#f","result":["a?x=1","b#frag","c%2F"]})",
       "a%3Fx%3D1,b%23frag,c%252F?query=Q9%26x%3D1%23f"},
      {"NUL ends an id", R"({"id":"Q9\u0000x","result":["a\u0000/../b","b","c"]})",
       "a,b,c?query=Q9"},
      {"non-ASCII", R"({"id":"崇","result":["\u00e9","中","\ud83d\ude00"]})",
       "%C3%A9,%E4%B8%AD,%3F?query=%E5%B4%87"},
      {"line breaks", R"({"id":"Q9","result":["a\r\nHost: x","b","c"]})",
       "a%0D%0AHost%3A%20x,b,c?query=Q9"},
  };
  for (const auto& c : cases) {
    TestWatch watch(1);
    FakeService fake;
    fake.searchAnswer = c.search;
    fake.fetchAnswer = FetchAnswer({{"100"}});
    WatchSearch(watch, kEndpoints, fake.services());
    ASSERT_EQ(fake.fetchedUrls.size(), 1u) << c.name;
    EXPECT_EQ(fake.fetchedUrls[0], prefix + c.path) << c.name;
    // The watch goes on as usual with the answer it got.
    EXPECT_EQ(fake.rows.size(), 1u) << c.name;
  }
}

// The league uses the same encoding in the search path: a space becomes %20 and + becomes %2B. An
// empty league leaves the path ending at search/.
TEST(WatchCycle, LeagueIsPercentEncodedAsUtf8IntoTheSearchPath) {
  struct Case {
    const char* league;
    const char* path;
  };
  const Case cases[] = {
      {"S11赛季", "S11%E8%B5%9B%E5%AD%A3"},
      {"Standard", "Standard"},
      {"Hard core-2.x_~", "Hard%20core-2.x_~"},
      {"a/b?c#d%e&f+", "a%2Fb%3Fc%23d%25e%26f%2B"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeTradeEndpoints("h:1", fromUtf8(c.league)).searchUrl,
              Text::fromBytes(std::string("https://h:1/api/trade/search/") + c.path))
        << c.league;
  }
  EXPECT_EQ(MakeTradeEndpoints("h:1", "x"_t).fetchUrl, "https://h:1/api/trade/fetch/"_t);
}

// Each call builds new watch objects, so changing one watch leaves the next list untouched. The
// limits 140 and 95 are the ones the cycle tests above rely on.
TEST(WatchTable, BuiltInWatchesAreSevenFreshObjects) {
  const WatchList first = BuiltInWatches();
  const WatchList second = BuiltInWatches();
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), 7u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NE(first[i], second[i]);
    EXPECT_EQ(first[i]->queryBody, second[i]->queryBody);
  }
  EXPECT_EQ(first[0]->priceLimit, 140);
  EXPECT_EQ(first[6]->priceLimit, 95);
  EXPECT_EQ(toUtf8(BuiltInLeague()), "S11赛季");
}

// Zero fields are dropped only from the end. 9:05:00 drops the seconds and midnight leaves the
// date alone, but 0:00:03 keeps the zero hour and minute before the seconds.
TEST(DateTimeText, LeavesOutTrailingZeros) {
  struct Case {
    int hour, minute, second;
    const char* expected;
  };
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
