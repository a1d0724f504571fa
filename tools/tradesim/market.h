#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::tradesim {

using Json = nlohmann::ordered_json;
using MarketClock = std::chrono::steady_clock;

// One of the seven searches that Vantrel watches, as the service sees it.
struct WatchInfo {
  int number;                  // 1..7
  std::string_view queryBody;  // the exact UTF-8 body that Vantrel posts
  int priceLimit;              // a price strictly below it is a hit for Vantrel
  std::string_view itemName;   // unique item name, or empty
  std::vector<std::string_view> typeLines;
  std::string_view propertyName;
};

const std::array<WatchInfo, 7>& Watches();

// The watch whose query body is exactly `body` (1..7), or 0.
int WatchOfBody(std::string_view body);

// A listing of the simulated market: what a fetch answers for one id.
struct Listing {
  std::string id;
  Json amount;  // the asking price, usually a number
  std::string typeLine;
  std::string itemName;
  std::string propertyName = "数量";
  std::string propertyValue;
  std::optional<std::string> note;  // absent: the listing has no note
  std::string itemId;
  std::string seller;
  int level = 1;
  std::string indexed;
  std::optional<Json> raw;  // when set, answered verbatim instead of the fields above
};

// A fixed answer for one watch, set through the control interface: the listings in search
// order (nullopt = answered as null by the fetch) and the number of ids the search gives.
struct Scenario {
  std::vector<std::optional<Listing>> listings;
  std::size_t idCount = 0;
  // When set, every other fetch of the watch answers each whole-number price one lower, so
  // that each fetch changes the price Vantrel sees.
  bool alternate = false;
  std::uint64_t fetches = 0;  // fetches of this watch answered so far
};

struct SearchAnswer {
  int watch = 0;  // 1..7, or 0 for another query
  Json body;      // {"id": ..., "result": [...], "total": n}
};

// The simulated market: for each watch (and for up to 64 other queries) a book of a dozen
// listings whose prices move every few seconds, sometimes below the watch's limit. Listings
// are sold and replaced over time; the search keeps listing a sold listing for a moment
// (kSearchLag), and the fetch answers null for it, as for any listing it does not know.
// Time is passed in, so that tests can drive it. Thread-safe: every call takes the lock.
class Market {
 public:
  static constexpr std::size_t kBookSize = 12;
  static constexpr std::size_t kResultIds = 10;
  static constexpr std::size_t kMaxOtherQueries = 64;
  static constexpr std::size_t kRememberedSearches = 4096;
  // How long the search still lists a sold listing.
  static constexpr auto kSearchLag = std::chrono::milliseconds(1000);

  Market(std::uint64_t seed, MarketClock::duration step, MarketClock::time_point start);

  // The search answer for a query body: nullopt when the body is not a JSON object with a
  // "query" object.
  std::optional<SearchAnswer> Search(std::string_view body, MarketClock::time_point now);
  // The fetch answer {"result": [...]} for the ids of a search, and the watch of the search
  // (0 when unknown).
  Json Fetch(const std::vector<std::string>& ids, std::string_view searchId,
             MarketClock::time_point now, int* watch = nullptr);
  // The watch whose search gave `searchId`, or 0.
  int WatchOfSearch(std::string_view searchId);

  // Parses a scenario from its JSON form (see the README); false with `error` on bad input.
  bool SetScenario(int watch, const Json& settings, std::string& error);
  void ClearScenario(int watch);  // 0 clears all
  Json ScenarioState();
  // The fetches answered for the watches that have a scenario, since it was set.
  std::uint64_t ScenarioFetches();

  // Prices of the listings of a watch's book in search order (for tests and the README).
  std::vector<double> BookPrices(int watch, MarketClock::time_point now);
  // The JSON form of a listing, as the fetch answers it.
  static Json ListingJson(const Listing& listing);

  void Reset(MarketClock::time_point now);

 private:
  struct Book {
    const WatchInfo* watch = nullptr;  // null for another query
    int priceLimit = 100;
    std::string itemName;
    std::vector<std::string> typeLines;
    std::string propertyName = "数量";
    std::vector<Listing> listings;  // kept sorted by price
    // Listings sold a moment ago: the search index still lists them, the fetch answers null.
    std::vector<std::pair<Listing, MarketClock::time_point>> sold;
    MarketClock::time_point nextStep;
    std::size_t total = 0;
    // The going price swings slowly around 1.15 times the limit (± 15 %), each book at its
    // own pace, so that each watch's third price spends about a third of the time below.
    double periodSeconds = 180;
    double phase = 0;
  };

  void InitBook(Book& book, MarketClock::time_point now);
  void Advance(Book& book, MarketClock::time_point now);
  Listing NewListing(const Book& book, MarketClock::time_point when);
  Json NewPrice(const Book& book, MarketClock::time_point when);
  std::string HexId(std::size_t length);
  Book* BookFor(int watch);
  Listing DefaultScenarioListing(int watch, std::size_t slot);

  std::mutex mutex_;
  std::mt19937_64 random_;
  MarketClock::duration step_;
  MarketClock::time_point start_;
  std::array<Book, 7> books_;
  std::map<std::string, Book> others_;  // by query body
  std::array<std::optional<Scenario>, 7> scenarios_;
  std::unordered_map<std::string, int> searches_;  // search id -> watch
  std::deque<std::string> searchOrder_;
  std::uint64_t listingCounter_ = 0;
};

}  // namespace vantrel::tradesim
