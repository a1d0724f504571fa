// The simulator's market, rate limiter, latency and command line, driven in-process with a clock
// of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "latency.h"
#include "market.h"
#include "rate_limiter.h"
#include "simulator.h"

namespace vantrel::tradesim {
namespace {

using namespace std::chrono_literals;

// Vantrel's reading of a price: the integer part of the text the engine writes.
int IntegerPrice(const Json& amount) {
  // Anything that is not a JSON number, such as the string "x" or null, reads as 0; numbers are
  // cut toward zero, so 2.9 gives 2 and 289.7 gives 289.
  return amount.is_number() ? static_cast<int>(std::trunc(amount.get<double>())) : 0;
}

// The outcome of one search followed by one fetch for a watch; fetched stays false when the search
// fails or names fewer than three ids.
struct CycleResult {
  bool fetched = false;
  std::optional<int> lastPrice;  // nullopt: the last listing was null
};

// Searches with the watch's exact body, where watch is 1-based, so watch 3 reads Watches()[2]. It
// then fetches the first three ids 5 ms later under the search's id and reads the price of the
// third result only.
CycleResult RunCycle(Market& market, int watch, MarketClock::time_point now) {
  CycleResult cycle;
  auto search = market.Search(Watches()[watch - 1].queryBody, now);
  // An empty optional or a short result list ends the cycle before any fetch, and the caller then
  // sees fetched == false.
  if (!search || search->body["result"].size() < 3) return cycle;
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(search->body["result"][i].get<std::string>());
  Json answer = market.Fetch(ids, search->body["id"].get<std::string>(), now + 5ms);
  cycle.fetched = true;
  const Json& last = answer["result"][2];
  // A null third entry leaves lastPrice empty, which tells a missing listing apart from a price
  // that reads as 0.
  if (!last.is_null()) cycle.lastPrice = IntegerPrice(last["listing"]["price"]["amount"]);
  return cycle;
}

// Matching is on the exact bytes: inserting a space after the first byte keeps the JSON equal but
// must give 0, meaning no watch.
TEST(TradesimMarket, SevenBodiesAreRecognisedByteForByte) {
  for (const WatchInfo& watch : Watches()) {
    EXPECT_EQ(WatchOfBody(watch.queryBody), watch.number);
    std::string spaced(watch.queryBody);
    spaced.insert(1, " ");  // the same JSON, other bytes
    EXPECT_EQ(WatchOfBody(spaced), 0);
  }
  // The limits of the first, third and last watch are pinned, because the later tests compare
  // prices against them.
  EXPECT_EQ(Watches()[0].priceLimit, 140);
  EXPECT_EQ(Watches()[2].priceLimit, 21);
  EXPECT_EQ(Watches()[6].priceLimit, 95);
}

// A newcomer sees an alert within a minute: with Vantrel's rule (the last of three prices
// changed and below the limit, starting from 0), some watch hits within 60 cycles, whatever
// the seed; and listings sold between search and fetch come back null now and then.
TEST(TradesimMarket, SomeWatchHitsWithinAMinute) {
  // Counted over all ten seeds together, so the test asks only that some seed saw a null.
  int nullListings = 0;
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    const auto start = MarketClock::time_point() + 1h;
    Market market(seed, 3000ms, start);
    // Starts at 0 for every watch, so a first readable price counts as a change unless it is
    // itself 0.
    std::array<int, 7> previous{};
    std::optional<int> firstHitSecond;
    for (int second = 0; second < 60; ++second) {
      for (int watch = 1; watch <= 7; ++watch) {
        // Within each second the seven watches are polled 20 ms apart, watch 1 at +20 ms and watch
        // 7 at +140 ms, each fetch 5 ms after its search.
        auto now = start + std::chrono::seconds(second) + std::chrono::milliseconds(20 * watch);
        CycleResult cycle = RunCycle(market, watch, now);
        // Every cycle must reach its fetch: a search that fails or returns fewer than three ids
        // stops the test.
        ASSERT_TRUE(cycle.fetched);
        // A null skips the comparison and keeps the previous price, so the next readable price is
        // compared with the one before the null.
        if (!cycle.lastPrice) {
          ++nullListings;
          continue;
        }
        // The rule traced for watch 1 (limit 140): a previous 150 then 130 is a hit. 130 again in
        // the next cycle is not, since it is unchanged, and 145 is not, since it is not below the
        // limit.
        if (*cycle.lastPrice != previous[watch - 1] &&
            *cycle.lastPrice < Watches()[watch - 1].priceLimit) {
          if (!firstHitSecond) firstHitSecond = second;
        }
        previous[watch - 1] = *cycle.lastPrice;
      }
    }
    // Each seed on its own must produce a hit within the 60 simulated seconds.
    EXPECT_TRUE(firstHitSecond.has_value()) << "seed " << seed;
  }
  EXPECT_GT(nullListings, 0);
}

// Over ten minutes every watch's third price is sometimes below its limit and sometimes not.
TEST(TradesimMarket, EveryWatchCrossesItsLimit) {
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    const auto start = MarketClock::time_point() + 1h;
    Market market(seed, 3000ms, start);
    for (int watch = 1; watch <= 7; ++watch) {
      std::set<bool> below;
      std::set<double> prices;
      for (int second = 0; second < 600; ++second) {
        // Reads the book directly at one-second steps over 600 seconds, with no search or fetch in
        // between.
        auto book = market.BookPrices(watch, start + std::chrono::seconds(second));
        ASSERT_EQ(book.size(), Market::kBookSize);
        // The set ends up holding both true and false only when the third price was below the
        // limit at some second and at or above it at another.
        below.insert(book[2] < Watches()[watch - 1].priceLimit);
        prices.insert(book[2]);
      }
      EXPECT_EQ(below.size(), 2u) << "seed " << seed << " watch " << watch;
      // More than five distinct values shows the price keeps moving rather than flipping between
      // two levels.
      EXPECT_GT(prices.size(), 5u) << "seed " << seed << " watch " << watch;
    }
  }
}

TEST(TradesimMarket, ScenarioFixesTheAnswerOfOneWatch) {
  Market market(1, 3000ms, MarketClock::now());
  std::string error;
  // Watch 3 gets four fixed listings. The first is a plain price and the second a fractional price
  // with its note removed. The third is null, and the fourth gives its own type line, property
  // value and note.
  ASSERT_TRUE(market.SetScenario(
      3, Json::parse(R"({"listings":[{"price":120},{"price":2.9,"note":null},null,
                                  {"price":20,"typeLine":"测试","value":"9","note":"便宜"}]})"),
      error))
      << error;
  auto search = market.Search(Watches()[2].queryBody, MarketClock::now());
  ASSERT_TRUE(search);
  // One id per scenario listing, the null one included.
  ASSERT_EQ(search->body["result"].size(), 4u);
  std::vector<std::string> ids;
  for (const auto& id : search->body["result"]) ids.push_back(id.get<std::string>());
  Json answer = market.Fetch(ids, search->body["id"].get<std::string>(), MarketClock::now());
  const Json& result = answer["result"];
  EXPECT_EQ(result[0]["listing"]["price"]["amount"], 120);
  // With no note given, the listing carries a generated note containing its price, 120.
  EXPECT_EQ(result[0]["item"]["note"], "~价格 120 金币");
  EXPECT_EQ(result[1]["listing"]["price"]["amount"], 2.9);
  // A note set to null drops the key entirely rather than writing a null note.
  EXPECT_FALSE(result[1]["item"].contains("note"));
  // A null scenario listing comes back as a null result.
  EXPECT_TRUE(result[2].is_null());
  EXPECT_EQ(result[3]["item"]["typeLine"], "测试");
  // The scenario's "value" lands in the first value of the first property.
  EXPECT_EQ(result[3]["item"]["properties"][0]["values"][0][0], "9");
  EXPECT_EQ(result[3]["item"]["note"], "便宜");
  // Other watches keep their moving market.
  EXPECT_EQ(market.Search(Watches()[0].queryBody, MarketClock::now())->body["result"].size(), 10u);

  // Refused bodies: listings that are not an array, a listing that is neither an object nor null,
  // a note that is not a string, and ids set to -1.
  for (const char* bad : {R"({"listings":5})", R"({"listings":[7]})",
                          R"({"listings":[{"note":3}]})", R"({"listings":[],"ids":-1})"}) {
    EXPECT_FALSE(market.SetScenario(1, Json::parse(bad), error)) << bad;
  }
  // Watches are numbered 1 to 7, so 8 is refused.
  EXPECT_FALSE(market.SetScenario(8, Json::parse(R"({"listings":[]})"), error));
}

TEST(TradesimMarket, AlternatingScenarioChangesThePriceOnEveryFetch) {
  Market market(1, 3000ms, MarketClock::now());
  std::string error;
  // With alternate on, whole-number prices drop by one on every second fetch, so 290 reads 290,
  // 289, 290, 289; the fractional 2.5 and the string "x" never change.
  ASSERT_TRUE(market.SetScenario(
      2,
      Json::parse(R"({"alternate":true,"listings":[{"price":290},{"price":2.5},{"price":"x"}]})"),
      error))
      << error;
  std::vector<Json> seen;
  for (int fetch = 0; fetch < 4; ++fetch) {
    auto search = market.Search(Watches()[1].queryBody, MarketClock::now());
    ASSERT_TRUE(search);
    std::vector<std::string> ids;
    for (const auto& id : search->body["result"]) ids.push_back(id.get<std::string>());
    const Json answer =
        market.Fetch(ids, search->body["id"].get<std::string>(), MarketClock::now());
    Json prices = Json::array();
    for (const auto& listing : answer["result"])
      prices.push_back(listing["listing"]["price"]["amount"]);
    seen.push_back(prices);
  }
  // Whole numbers alternate; other prices stay as they are.
  EXPECT_EQ(seen[0], Json::parse(R"([290, 2.5, "x"])"));
  EXPECT_EQ(seen[1], Json::parse(R"([289, 2.5, "x"])"));
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(seen[3], seen[1]);
  // Four fetches on the scenario watch give a count of four.
  EXPECT_EQ(market.ScenarioFetches(), 4u);
  // alternate must be a boolean, so 1 is refused.
  EXPECT_FALSE(market.SetScenario(2, Json::parse(R"({"listings":[],"alternate":1})"), error));
}

// Budget 3 per second, grace 100 ms, penalty 5 s; times in ms from the first request.
TEST(TradesimLimiter, BudgetRetryAfterAndPenalty) {
  // One request per row with the answer the limiter must give; the rows run in order on one
  // limiter, so each depends on those before it.
  struct Step {
    int atMs;
    Endpoint endpoint;
    const char* client;
    bool allowed;
    int retryAfter;
    bool penaltyStarted;
  };
  // Retry-After rounds up to whole seconds. At 300 ms, 700 ms remain until the window frees,
  // giving 1. At 1500 the penalty runs to 6500, 5000 ms away, giving 5. At 2000 the 4500 ms left
  // also give 5, and at 6499 the 1 ms left gives 1. The request at 1500 comes more than the 100 ms
  // grace after the refusal at 1303, so it starts the penalty.
  const Step steps[] = {
      {0, Endpoint::kSearch, "a", true, 0, false},
      {100, Endpoint::kSearch, "a", true, 0, false},
      {200, Endpoint::kSearch, "a", true, 0, false},
      {300, Endpoint::kSearch, "a", false, 1, false},  // over budget: room again at 1000 ms
      {350, Endpoint::kSearch, "a", false, 1, false},  // in flight within the grace
      {350, Endpoint::kFetch, "a", true, 0, false},    // the fetch has its own budget
      {350, Endpoint::kSearch, "b", true, 0, false},   // so has every other client
      {1300, Endpoint::kSearch, "a", true, 0, false},  // waited Retry-After: welcome back
      {1301, Endpoint::kSearch, "a", true, 0, false},
      {1302, Endpoint::kSearch, "a", true, 0, false},
      {1303, Endpoint::kSearch, "a", false, 1, false},  // over budget again
      {1500, Endpoint::kSearch, "a", false, 5, true},   // kept sending after the grace
      {2000, Endpoint::kSearch, "a", false, 5, false},  // the penalty runs until 6500
      {2000, Endpoint::kFetch, "a", true, 0, false},    // on the search endpoint only
      {6499, Endpoint::kSearch, "a", false, 1, false},
      {6500, Endpoint::kSearch, "a", true, 0, false},
  };
  RateLimiter::Config config;
  config.enabled = true;
  config.search = {3, 1s};
  config.fetch = {3, 1s};
  config.grace = 100ms;
  config.penalty = 5s;
  RateLimiter limiter(config);
  const auto start = LimiterClock::time_point() + 1h;
  for (const Step& step : steps) {
    auto d =
        limiter.Check(step.client, step.endpoint, start + std::chrono::milliseconds(step.atMs));
    EXPECT_EQ(d.allowed, step.allowed) << "at " << step.atMs;
    EXPECT_EQ(d.retryAfterSeconds, step.retryAfter) << "at " << step.atMs;
    EXPECT_EQ(d.penaltyStarted, step.penaltyStarted) << "at " << step.atMs;
  }
  // Only the row at 1500 started a penalty.
  EXPECT_EQ(limiter.penalties(), 1);
  // Dumped and parsed again, so the counters are compared as they appear in JSON text.
  const Json state = Json::parse(limiter.ToJson(start + 2s).dump());
  EXPECT_EQ(state["penalties"], 1);
  // Six rows were refused: those at 300, 350, 1303, 1500, 2000 and 6499.
  EXPECT_EQ(state["refused"], 6);
}

TEST(TradesimLimiter, OffByDefaultAndReconfigurable) {
  // A default limiter is off and lets a hundred searches at one instant through.
  RateLimiter limiter;
  const auto now = LimiterClock::time_point() + 1h;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(limiter.Check("a", Endpoint::kSearch, now).allowed);

  RateLimiter::Config config = limiter.config();
  std::string error;
  // FromJson changes only the keys present in the body; fetch keeps its earlier budget of 5, and
  // the other settings keep their values.
  ASSERT_TRUE(RateLimiter::Config::FromJson(
      nlohmann::json::parse(
          R"({"enabled":true,"search":{"budget":1,"window_s":0.5},"penalty_s":2})"),
      config, error))
      << error;
  EXPECT_EQ(config.search.budget, 1);
  EXPECT_EQ(config.fetch.budget, 5);  // untouched
  limiter.Configure(config);
  // With a budget of 1 per half second, a second search at the same instant is refused, and one
  // second later the window has emptied.
  EXPECT_TRUE(limiter.Check("a", Endpoint::kSearch, now).allowed);
  EXPECT_FALSE(limiter.Check("a", Endpoint::kSearch, now).allowed);
  EXPECT_TRUE(limiter.Check("a", Endpoint::kSearch, now + 1s).allowed);

  // Refused: enabled that is not a boolean, a zero budget, a zero window, a negative penalty, and
  // a body that is not an object.
  for (const char* bad : {R"({"enabled":1})", R"({"search":{"budget":0}})",
                          R"({"fetch":{"window_s":0}})", R"({"penalty_s":-1})", "[]"}) {
    EXPECT_FALSE(RateLimiter::Config::FromJson(nlohmann::json::parse(bad), config, error)) << bad;
  }
}

TEST(TradesimCommandLine, FlagsAndErrors) {
  SimulatorConfig config;
  std::string message;
  bool help = false;
  const char* good[] = {"tradesim",
                        "--port",
                        "0",
                        "--fault",
                        "search=status,status=503,header=Retry-After:7",
                        "--fault",
                        "fetch=hang,times=2,watch=3",
                        "--limit-search",
                        "2/1.5",
                        "--penalty",
                        "30",
                        "--latency-ms",
                        "400",
                        "--jitter-ms",
                        "50",
                        "--cert-kind",
                        "untrusted-ca",
                        "--cert-out",
                        "/tmp/trust.pem"};
  ASSERT_TRUE(ParseCommandLine(std::size(good), good, config, message, help)) << message;
  EXPECT_EQ(config.port, 0);
  ASSERT_EQ(config.faults.size(), 2u);
  EXPECT_EQ(config.faults[0].status, 503);
  // header=Name:Value becomes one header pair, split at the colon.
  EXPECT_EQ(config.faults[0].headers.at(0),
            (std::pair<std::string, std::string>{"Retry-After", "7"}));
  EXPECT_EQ(config.faults[1].kind, Fault::Kind::kHang);
  EXPECT_EQ(config.faults[1].times, 2);
  EXPECT_EQ(config.faults[1].watch, 3);
  // Switched on by --limit-search alone, with no --limit flag.
  EXPECT_TRUE(config.limiter.enabled);
  EXPECT_EQ(config.limiter.search.budget, 2);
  // 2/1.5 reads the window as 1.5 seconds.
  EXPECT_EQ(config.limiter.search.window, std::chrono::milliseconds(1500));
  EXPECT_EQ(config.limiter.penalty, std::chrono::seconds(30));
  EXPECT_EQ(config.latency.base, std::chrono::milliseconds(400));
  EXPECT_EQ(config.latency.jitter, std::chrono::milliseconds(50));
  EXPECT_EQ(config.certificate, CertificateKind::kUntrustedCa);
  EXPECT_EQ(config.certificateOut, "/tmp/trust.pem");

  // Each case is refused for one reason. The reasons are a port out of range, a missing value, an
  // unknown fault kind or endpoint, or a fault item with no '='. They also cover a rule with no
  // slash or a zero budget, and a latency below zero or above its maximum. The rest are a
  // fractional jitter, an unknown certificate kind, an empty or missing file name, and an unknown
  // option.
  const std::vector<std::vector<const char*>> bad = {{"tradesim", "--port", "70000"},
                                                     {"tradesim", "--port"},
                                                     {"tradesim", "--fault", "search=explode"},
                                                     {"tradesim", "--fault", "disk=slow"},
                                                     {"tradesim", "--fault", "fetch=slow,delay_ms"},
                                                     {"tradesim", "--limit-fetch", "5"},
                                                     {"tradesim", "--limit-fetch", "0/10"},
                                                     {"tradesim", "--latency-ms", "-1"},
                                                     {"tradesim", "--latency-ms", "3600001"},
                                                     {"tradesim", "--jitter-ms", "1.5"},
                                                     {"tradesim", "--cert-kind", "self-signed"},
                                                     {"tradesim", "--cert-out", ""},
                                                     {"tradesim", "--cert-out"},
                                                     {"tradesim", "--bogus"}};
  for (const auto& args : bad) {
    // A fresh config for each case, so one failed parse cannot leak into the next.
    SimulatorConfig other;
    EXPECT_FALSE(ParseCommandLine(static_cast<int>(args.size()), args.data(), other, message, help))
        << args.back();
    // A refusal must never be reported as a help request.
    EXPECT_FALSE(help);
  }
  const char* none[] = {"tradesim"};
  SimulatorConfig plain;
  ASSERT_TRUE(ParseCommandLine(1, none, plain, message, help));
  // With no options there is no added latency, the good certificate is used, and no file name is
  // set.
  EXPECT_EQ(plain.latency.base.count() + plain.latency.jitter.count(), 0);
  EXPECT_EQ(plain.certificate, CertificateKind::kGood);
  EXPECT_TRUE(plain.certificateOut.empty());

  const char* helpArgs[] = {"tradesim", "--help"};
  // --help returns false like an error; only the help flag tells the two apart.
  EXPECT_FALSE(ParseCommandLine(2, helpArgs, config, message, help));
  EXPECT_TRUE(help);
}

// Holds are drawn uniformly from base - jitter to base + jitter, cut at zero, and follow
// the settings as they change.
TEST(TradesimLatency, DrawsWithinTheJitterAndNeverBelowZero) {
  // The expected bounds per case: 400 ± 0 is always 400, and 400 ± 100 spans 300 to 500. 50 ± 100
  // would span -50 to 150, which is cut to 0 to 150.
  struct Case {
    int base, jitter;
    int low, high;  // the range every draw must fall in, and each end must come near
  };
  const Case cases[] = {{400, 0, 400, 400}, {400, 100, 300, 500}, {50, 100, 0, 150}};
  Latency latency(7, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " +- " + std::to_string(c.jitter));
    latency.Configure(
        {.base = std::chrono::milliseconds(c.base), .jitter = std::chrono::milliseconds(c.jitter)});
    // Each tracker starts at the opposite end of the range, so the first draw sets both.
    int lowest = c.high, highest = c.low, zeros = 0;
    for (int i = 0; i < 2000; ++i) {
      const int hold = static_cast<int>(latency.Draw().count());
      ASSERT_GE(hold, c.low);
      ASSERT_LE(hold, c.high);
      lowest = std::min(lowest, hold);
      highest = std::max(highest, hold);
      zeros += hold == 0;
    }
    // Each end must be reached within a tenth of the jitter over 2000 draws: for 400 ± 100 the
    // lowest draw must be at most 310 and the highest at least 490, and with no jitter both must
    // be 400.
    EXPECT_LE(lowest, c.low + c.jitter / 10);
    EXPECT_GE(highest, c.high - c.jitter / 10);
    // Below zero is cut to zero, not drawn again: about a quarter of the draws here.
    if (c.base < c.jitter) {
      // Draws from -50 to 0 cover 50 of the 200 ms span, a quarter of 2000 or about 500 zeros, and
      // the threshold of 300 leaves room for chance.
      EXPECT_GT(zeros, 300);
    }
  }
}

TEST(TradesimLatency, SettingsFromTheControlBody) {
  using std::chrono::milliseconds;
  // The settings every case starts from; a refused body must leave them exactly as they are.
  const Latency::Settings start{.base = milliseconds(200), .jitter = milliseconds(30)};
  struct Case {
    const char* body;
    std::optional<std::pair<int, int>> result;  // nullopt: refused, the settings kept
  };
  // 3600000 is accepted and 3600001 refused, so the bound is inclusive. A too-large integer, a
  // fraction, a string, a null and a non-object are all refused.
  const Case cases[] = {
      {R"({"latency_ms": 400, "jitter_ms": 50})", std::pair{400, 50}},
      {R"({"latency_ms": 0})", std::pair{0, 30}},  // a key left out keeps its value
      {R"({"jitter_ms": 3600000})", std::pair{200, 3600000}},
      {R"({})", std::pair{200, 30}},
      {R"({"latency_ms": -1})", std::nullopt},
      {R"({"latency_ms": 3600001})", std::nullopt},
      {R"({"latency_ms": 18446744073709551615})", std::nullopt},
      {R"({"latency_ms": 1.5})", std::nullopt},
      {R"({"latency_ms": "400"})", std::nullopt},
      {R"({"latency_ms": 400, "jitter_ms": null})", std::nullopt},
      {R"([400])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Latency::Settings settings = start;
    std::string error;
    const bool read = Latency::Settings::FromJson(nlohmann::json::parse(c.body), settings, error);
    ASSERT_EQ(read, c.result.has_value()) << error;
    // Refused cases expect the starting 200 and 30, which shows a body is applied whole or not at
    // all: the 400 beside a null jitter is not kept.
    const auto [base, jitter] = c.result.value_or(std::pair{200, 30});
    EXPECT_EQ(settings.base, milliseconds(base));
    EXPECT_EQ(settings.jitter, milliseconds(jitter));
    if (!read) {
      EXPECT_FALSE(error.empty());
    }
  }
  // ToJson writes the same key names that FromJson reads.
  EXPECT_EQ(start.ToJson(), nlohmann::json::parse(R"({"latency_ms":200,"jitter_ms":30})"));
}

TEST(TradesimPaths, PercentDecodingAndQueryParameters) {
  // Upper- and lower-case hex escapes decode alike.
  EXPECT_EQ(PercentDecode("/api/trade/search/S11%E8%B5%9B%E5%AD%A3"), kSearchPath);
  EXPECT_EQ(PercentDecode("/api/trade/search/S11%e8%b5%9b%e5%ad%a3"), kSearchPath);
  // A '%' not followed by two hex digits is left as written rather than refused.
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(QueryParameter("a=1&query=Q9", "query"), "Q9");
  // A key present with no value gives an empty string, unlike a missing key.
  EXPECT_EQ(QueryParameter("query=", "query"), "");
  // Names must match whole, so queryx is not query.
  EXPECT_EQ(QueryParameter("queryx=1", "query"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::tradesim
