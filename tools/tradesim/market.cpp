/*
 * Keeps the simulated market's books, answers searches and fetches from them, and holds the
 * scenarios set for single watches. Each public method takes the one mutex. Books are moved
 * forward to the given time with Advance before they are read, so prices, sales and replacements
 * happen only when asked for. A search records its generated id against its watch in searches_. A
 * fetch uses that id to pick the scenario, if any, and looks each id up first in the scenarios,
 * then in the live books. All randomness comes from one generator seeded in the constructor.
 */
#include "market.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vantrel::tradesim {
namespace {

// Bounds the steps replayed in one Advance, so a book left untouched for a long time does not
// replay every missed step; the rest are skipped.
constexpr int kMaxCatchUpSteps = 64;

const std::string_view kDescription =
    "一段很长的物品描述文字。一段很长的物品描述文字。一段很长的物品描述文字。";

// A price that is not a number counts as 0, so it sorts before every numeric price.
double AmountValue(const Json& amount) { return amount.is_number() ? amount.get<double>() : 0.0; }

// Integers print without a fraction and other numbers as JSON (115.5 as "115.5"); a string price
// is used as its text, anything else as its JSON form.
std::string FormatAmount(const Json& amount) {
  if (amount.is_number_integer()) return std::to_string(amount.get<long long>());
  if (amount.is_number()) return amount.dump();
  return amount.is_string() ? amount.get<std::string>() : amount.dump();
}

// Formats as UTC with gmtime_r, which, unlike gmtime, does not share a static buffer between
// connection threads.
std::string IsoTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Stable, so listings at the same price keep their order from one sort to the next.
void SortBook(std::vector<Listing>& listings) {
  std::stable_sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) {
    return AmountValue(a.amount) < AmountValue(b.amount);
  });
}

}  // namespace

// WatchOfBody compares these bodies byte for byte, so a posted body that differs in any byte,
// spacing or key order included, matches no watch and is served as another query.
const std::array<WatchInfo, 7>& Watches() {
  static const std::array<WatchInfo, 7> watches = {{
      {1,
       R"({"query":{"status":{"option":"online"},"type":"崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       140,
       "",
       {"崇高石"},
       "数量"},
      {2,
       R"({"query":{"status":{"option":"online"},"name":"恐惧之环","type":"蓝玉戒指","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       300,
       "恐惧之环",
       {"蓝玉戒指"},
       "物品等级"},
      {3,
       R"({"query":{"status":{"option":"online"},"name":"瓶中信仰","type":"硫磺药剂","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       21,
       "瓶中信仰",
       {"硫磺药剂"},
       "品质"},
      {4,
       R"({"query":{"status":{"option":"online"},"type":"三相珠宝","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       300,
       "",
       {"三相珠宝"},
       "范围"},
      {5,
       R"({"query":{"status":{"option":"online"},"name":"卡斯普里怨恨","type":"宝饰细剑","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       100,
       "卡斯普里怨恨",
       {"宝饰细剑"},
       "物理伤害"},
      {6,
       R"({"query":{"status":{"option":"online"},"type":"猎人的崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})",
       300,
       "",
       {"猎人的崇高石"},
       "数量"},
      {7,
       R"({"query":{"status":{"option":"online"},"stats":[{"type":"and","filters":[]}],"filters":{"type_filters":{"filters":{"category":{"option":"weapon.oneaxe"}}}}},"sort":{"price":"asc"}})",
       95,
       "",
       {"铁斧", "战斧", "钢斧", "双刃斧"},
       "物理伤害"},
  }};
  return watches;
}

int WatchOfBody(std::string_view body) {
  for (const auto& watch : Watches()) {
    if (watch.queryBody == body) return watch.number;
  }
  return 0;
}

// Each book points into the static table from Watches(), which lives for the whole program, and
// copies its limit, names and type lines before Reset fills it.
Market::Market(std::uint64_t seed, MarketClock::duration step, MarketClock::time_point start)
    : random_(seed), step_(step), start_(start) {
  for (std::size_t i = 0; i < books_.size(); ++i) {
    const WatchInfo& info = Watches()[i];
    Book& book = books_[i];
    book.watch = &info;
    book.priceLimit = info.priceLimit;
    book.itemName = info.itemName;
    book.typeLines.assign(info.typeLines.begin(), info.typeLines.end());
    book.propertyName = info.propertyName;
  }
  Reset(start);
}

// Draws new periods, phases and listings for the seven books and forgets other queries, scenarios
// and search ids; listingCounter_ keeps counting.
void Market::Reset(MarketClock::time_point now) {
  std::lock_guard lock(mutex_);
  for (Book& book : books_) InitBook(book, now);
  others_.clear();
  for (auto& scenario : scenarios_) scenario.reset();
  searches_.clear();
  searchOrder_.clear();
}

// Each 64-bit draw yields 16 hex digits, lowest nibble first, so a 64-character id takes four
// draws.
std::string Market::HexId(std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  while (id.size() < length) {
    std::uint64_t bits = random_();
    for (int i = 0; i < 16 && id.size() < length; ++i, bits >>= 4) id += kDigits[bits & 15];
  }
  return id;
}

Json Market::NewPrice(const Book& book, MarketClock::time_point when) {
  // Asking prices lie between 0.85 and 1.25 times the going price; one in ten has a half.
  const double seconds = std::chrono::duration<double>(when - start_).count();
  // The sine keeps the going level between 1.0 and 1.3 times the limit over one period; with limit
  // 100 at sin 0 the level is 115, and a factor of 0.9 then asks 104 (103.5 rounded).
  const double level =
      book.priceLimit *
      (1.15 + 0.15 * std::sin(6.283185307 * seconds / book.periodSeconds + book.phase));
  std::uniform_real_distribution<double> factor(0.85, 1.25);
  // Never below 1. The half case returns a double and the rest a long long, so whole prices stay
  // JSON integers, which the alternate scenario in Fetch relies on.
  double price = std::max(1.0, std::round(level * factor(random_)));
  if (std::uniform_int_distribution<int>(0, 9)(random_) == 0) return price + 0.5;
  return static_cast<long long>(price);
}

Listing Market::NewListing(const Book& book, MarketClock::time_point when) {
  Listing listing;
  ++listingCounter_;
  listing.id = HexId(64);
  listing.itemId = HexId(64);
  listing.amount = NewPrice(book, when);
  listing.typeLine = book.typeLines[random_() % book.typeLines.size()];
  listing.itemName = book.itemName;
  listing.propertyName = book.propertyName;
  // Seller numbers cycle through 1 to 997 as the counter grows.
  listing.seller = "卖家" + std::to_string(listingCounter_ % 997 + 1) + "号";
  // Level is 45 to 84; the indexed time is up to a day before the wall clock, not the market
  // clock.
  listing.level = static_cast<int>(random_() % 40) + 45;
  listing.indexed = IsoTime(std::time(nullptr) - static_cast<std::time_t>(random_() % 86400));
  // Books of other queries have no watch and take the default property value.
  const int number = book.watch ? book.watch->number : 0;
  switch (number) {
    case 2:
      listing.propertyValue = std::to_string(listing.level);
      break;
    case 3:
      listing.propertyValue = "+" + std::to_string(random_() % 21) + "%";
      break;
    case 4:
      listing.propertyValue = std::array{"小", "中", "大"}[random_() % 3];
      break;
    case 5:
    // Low is 10 to 29 and high is twice low plus 0 to 29; low 15 with a draw of 12 gives "15-42".
    case 7: {
      int low = static_cast<int>(random_() % 20) + 10;
      listing.propertyValue = std::to_string(low) + "-" + std::to_string(low * 2 + random_() % 30);
      break;
    }
    case 6:
      listing.propertyValue = std::to_string(random_() % 10 + 1) + "/10";
      break;
    default:
      listing.propertyValue = std::to_string(random_() % 20 + 1) + "/20";
      break;
  }
  // Most sellers put the price in the note; some leave no note at all.
  if (random_() % 100 >= 15) listing.note = "~价格 " + FormatAmount(listing.amount) + " 金币";
  return listing;
}

void Market::InitBook(Book& book, MarketClock::time_point now) {
  // Period 120 to 299 seconds and a random phase, so each book swings on its own cycle.
  book.periodSeconds = 120 + static_cast<double>(random_() % 180);
  book.phase = std::uniform_real_distribution<double>(0, 6.283185307)(random_);
  book.listings.clear();
  book.sold.clear();
  for (std::size_t i = 0; i < kBookSize; ++i) book.listings.push_back(NewListing(book, now));
  SortBook(book.listings);
  // The listed total starts at 40 to 3039 and drifts by at most two per step.
  book.total = 40 + random_() % 3000;
  // Books move at different moments, so that the watches do not change in step.
  book.nextStep = now + step_ / 2 + std::chrono::milliseconds(random_() % 1000);
}

void Market::Advance(Book& book, MarketClock::time_point now) {
  // Replays each missed step at its own time, stepTime, so a sale is stamped when it happened;
  // each step lands step_ plus up to a second after the last.
  for (int steps = 0; now >= book.nextStep; ++steps) {
    // After 64 steps in one call the remaining backlog is dropped and the next step is set a full
    // step from now.
    if (steps == kMaxCatchUpSteps) {
      book.nextStep = now + step_;
      break;
    }
    const MarketClock::time_point stepTime = book.nextStep;
    book.nextStep += step_ + std::chrono::milliseconds(random_() % 1000);
    for (int change = 0; change < 2; ++change) {
      std::size_t pick = random_() % book.listings.size();
      // Of twenty outcomes, seven sell, seven reprice and six change nothing.
      switch (random_() % 20) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
          // Sold, most often one of the cheapest, and a new listing arrives.
          if (random_() % 10 < 6) pick = random_() % 3;
          book.sold.emplace_back(std::move(book.listings[pick]), stepTime);
          // The moved-from slot is refilled at once, so the book keeps its size.
          book.listings[pick] = NewListing(book, stepTime);
          break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
          // The seller asks a new price.
          Listing& listing = book.listings[pick];
          listing.amount = NewPrice(book, stepTime);
          // Only a listing that had a note gets it rewritten; one without stays without.
          if (listing.note) listing.note = "~价格 " + FormatAmount(listing.amount) + " 金币";
          break;
        }
        default:  // nothing happens
          break;
      }
      // Sorting after each change keeps the cheapest-first pick of the next change right.
      SortBook(book.listings);
    }
    SortBook(book.listings);
    // Moves the total by -2 to +2; since total never drops below 3, the unsigned sum stays
    // positive, and max keeps the floor at 3.
    book.total = std::max<std::size_t>(3, book.total + random_() % 5 - 2);
  }
  // Sales older than kSearchLag at the caller's time leave the search; a sale replayed from an old
  // step may be dropped at once.
  std::erase_if(book.sold, [&](const auto& entry) { return now - entry.second >= kSearchLag; });
}

// Only watches 1 to 7 have a fixed book; anything else, 0 included, gives null.
Market::Book* Market::BookFor(int watch) {
  return watch >= 1 && watch <= 7 ? &books_[watch - 1] : nullptr;
}

std::optional<SearchAnswer> Market::Search(std::string_view body, MarketClock::time_point now) {
  SearchAnswer answer;
  answer.watch = WatchOfBody(body);
  Json query;
  // Known watch bodies skip parsing; other bodies must parse as an object with a "query" object,
  // or no search id is made.
  if (answer.watch == 0) {
    query = Json::parse(body, nullptr, false);
    if (query.is_discarded() || !query.is_object() || !query.contains("query") ||
        !query["query"].is_object()) {
      return std::nullopt;
    }
  }

  std::lock_guard lock(mutex_);
  // Search ids are nine characters from 62, redrawn on a clash with a remembered id.
  static constexpr char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string searchId;
  do {
    searchId.clear();
    for (int i = 0; i < 9; ++i) searchId += kAlphabet[random_() % 62];
  } while (searches_.count(searchId));
  searches_[searchId] = answer.watch;
  searchOrder_.push_back(searchId);
  // At most 4096 ids are remembered, oldest forgotten first; a fetch with a forgotten id finds no
  // watch and no scenario.
  if (searchOrder_.size() > kRememberedSearches) {
    searches_.erase(searchOrder_.front());
    searchOrder_.pop_front();
  }

  Json ids = Json::array();
  std::size_t total = 0;
  // A scenario replaces the book: idCount ids, a filled slot's listing id, and a made-up
  // 64-character id past the listings or for a null slot, e.g. watch 3, slot 2 gives 58 zeros then
  // 103002, found by no lookup unless a listing was given that id.
  if (answer.watch && scenarios_[answer.watch - 1]) {
    const Scenario& scenario = *scenarios_[answer.watch - 1];
    for (std::size_t i = 0; i < scenario.idCount; ++i) {
      ids.push_back(i < scenario.listings.size() && scenario.listings[i]
                        ? scenario.listings[i]->id
                        : std::string(58, '0') + std::to_string(100000 + answer.watch * 1000 + i));
    }
    total = scenario.idCount;
  } else {
    Book* book = BookFor(answer.watch);
    if (!book) {
      std::string key(body);
      auto found = others_.find(key);
      if (found == others_.end()) {
        // When 64 other queries are kept, the one whose body sorts first is dropped, not the
        // oldest.
        if (others_.size() >= kMaxOtherQueries) others_.erase(others_.begin());
        Book fresh;
        const Json& q = query["query"];
        // An unknown query gets a book with the default limit 100, the query's name and type, or a
        // placeholder type when it has none.
        fresh.itemName =
            q.contains("name") && q["name"].is_string() ? q["name"].get<std::string>() : "";
        fresh.typeLines = {q.contains("type") && q["type"].is_string()
                               ? q["type"].get<std::string>()
                               : "测试物品"};
        InitBook(fresh, now);
        found = others_.emplace(key, std::move(fresh)).first;
      }
      book = &found->second;
    }
    // Advanced before reading, so sales due by now are applied.
    Advance(*book, now);
    std::vector<const Listing*> listed;
    for (const Listing& listing : book->listings) listed.push_back(&listing);
    // Recent sales are merged back in, so the search still lists them; stable sorting puts them
    // after current listings at the same price, and only the first ten ids are answered.
    for (const auto& [listing, when] : book->sold) listed.push_back(&listing);
    std::stable_sort(listed.begin(), listed.end(), [](const Listing* a, const Listing* b) {
      return AmountValue(a->amount) < AmountValue(b->amount);
    });
    for (std::size_t i = 0; i < std::min(kResultIds, listed.size()); ++i) {
      ids.push_back(listed[i]->id);
    }
    // total is the book's drifting count, not the number of ids.
    total = book->total;
  }
  answer.body = Json{{"id", searchId}, {"result", std::move(ids)}, {"total", total}};
  return answer;
}

int Market::WatchOfSearch(std::string_view searchId) {
  std::lock_guard lock(mutex_);
  auto found = searches_.find(std::string(searchId));
  return found == searches_.end() ? 0 : found->second;
}

Json Market::Fetch(const std::vector<std::string>& ids, std::string_view searchId,
                   MarketClock::time_point now, int* watch) {
  std::lock_guard lock(mutex_);
  auto found = searches_.find(std::string(searchId));
  // The watch is reported before any advancing; 0 when the id was never given or has been
  // forgotten.
  if (watch) *watch = found == searches_.end() ? 0 : found->second;
  // Every book is advanced, since the ids may come from any of them; a listing sold by now is
  // found nowhere and answers null.
  for (Book& book : books_) Advance(book, now);
  for (auto& [key, book] : others_) Advance(book, now);

  // Scenario listings are checked first, then live listings of the watch books, then other
  // queries; sold listings are not searched.
  auto lookup = [&](const std::string& id) -> const Listing* {
    for (const auto& scenario : scenarios_) {
      if (!scenario) continue;
      for (const auto& listing : scenario->listings) {
        if (listing && listing->id == id) return &*listing;
      }
    }
    for (const Book& book : books_) {
      for (const Listing& listing : book.listings) {
        if (listing.id == id) return &listing;
      }
    }
    for (const auto& [key, book] : others_) {
      for (const Listing& listing : book.listings) {
        if (listing.id == id) return &listing;
      }
    }
    return nullptr;
  };

  Scenario* scenario = found != searches_.end() && found->second >= 1 && found->second <= 7 &&
                               scenarios_[found->second - 1]
                           ? &*scenarios_[found->second - 1]
                           : nullptr;
  // Read before the increment, so with alternate the first fetch is plain, the second one lower,
  // and so on.
  const bool lower = scenario && scenario->alternate && scenario->fetches % 2 == 1;
  if (scenario) ++scenario->fetches;

  Json result = Json::array();
  for (const std::string& id : ids) {
    const Listing* listing = lookup(id);
    Json entry = listing ? ListingJson(*listing) : Json(nullptr);
    // Only integer prices of listings without raw JSON are lowered, e.g. 139 shows as 138; halves
    // and strings are left as they are.
    if (lower && listing && !listing->raw && listing->amount.is_number_integer()) {
      entry["listing"]["price"]["amount"] = listing->amount.get<long long>() - 1;
    }
    result.push_back(std::move(entry));
  }
  return Json{{"result", std::move(result)}};
}

Json Market::ListingJson(const Listing& listing) {
  // Raw JSON replaces the whole entry, its id included.
  if (listing.raw) return *listing.raw;
  Json item = {{"id", listing.itemId},
               {"name", listing.itemName},
               {"typeLine", listing.typeLine},
               {"baseType", listing.typeLine},
               {"level", listing.level}};
  if (listing.note) item["note"] = *listing.note;
  // A single property whose value pair carries the value and 0.
  item["properties"] =
      Json::array({Json{{"name", listing.propertyName},
                        {"values", Json::array({Json::array({listing.propertyValue, 0})})},
                        {"kind", 1}}});
  item["mods"] = {"随机属性增加 5%", "随机属性增加 10%", "随机属性增加 15%"};
  item["description"] = kDescription;
  const std::string amount = FormatAmount(listing.amount);
  Json price = {{"type", "fixed"}, {"amount", listing.amount}, {"currency", "gold"}};
  // The message repeats the type line and the formatted price, the same price text the note uses.
  Json entry = {
      {"indexed", listing.indexed},
      {"account", {{"name", listing.seller}, {"online", true}}},
      {"message", "你好，我想购买你的 " + listing.typeLine + "，价格 " + amount + "，请回复。"},
      {"price", std::move(price)}};
  return Json{{"id", listing.id}, {"listing", std::move(entry)}, {"item", std::move(item)}};
}

// Expects watch 1 to 7, which SetScenario checks first. The price is one below the limit, e.g. 139
// for watch 1 with limit 140.
Listing Market::DefaultScenarioListing(int watch, std::size_t slot) {
  const WatchInfo& info = Watches()[watch - 1];
  Listing listing;
  listing.id = HexId(64);
  listing.itemId = HexId(64);
  listing.amount = info.priceLimit - 1;
  listing.typeLine = info.typeLines.front();
  listing.itemName = info.itemName;
  listing.propertyName = info.propertyName;
  listing.propertyValue = "1";
  listing.note = "~价格 " + std::to_string(info.priceLimit - 1) + " 金币";
  listing.seller = "卖家" + std::to_string(slot + 1) + "号";
  listing.level = 60;
  listing.indexed = IsoTime(std::time(nullptr));
  return listing;
}

bool Market::SetScenario(int watch, const Json& settings, std::string& error) {
  if (watch < 1 || watch > 7) {
    error = "watch must be 1 to 7";
    return false;
  }
  // Shape is checked before locking; listing errors are found under the lock, and since scenarios_
  // is written only at the end, any failure leaves the previous scenario in place.
  if (!settings.is_object() || !settings.contains("listings") || !settings["listings"].is_array()) {
    error = "a scenario needs a \"listings\" array";
    return false;
  }
  std::lock_guard lock(mutex_);
  Scenario scenario;
  const Json& listings = settings["listings"];
  for (std::size_t slot = 0; slot < listings.size(); ++slot) {
    const Json& entry = listings[slot];
    if (entry.is_null()) {
      scenario.listings.emplace_back();
      continue;
    }
    if (!entry.is_object()) {
      error = "each listing is an object or null";
      return false;
    }
    Listing listing = DefaultScenarioListing(watch, slot);
    auto text = [&](const char* key, std::string& field) {
      if (!entry.contains(key)) return true;
      if (!entry[key].is_string()) return false;
      field = entry[key].get<std::string>();
      return true;
    };
    // Each key is optional, but a present non-string fails the whole scenario.
    if (!text("typeLine", listing.typeLine) || !text("name", listing.itemName) ||
        !text("value", listing.propertyValue) || !text("id", listing.id)) {
      error = "typeLine, name, value and id are strings";
      return false;
    }
    // Any JSON value is taken as a price; it also rewrites the default note, which a "note" key
    // read next may replace or remove.
    if (entry.contains("price")) {
      listing.amount = entry["price"];
      listing.note = "~价格 " + FormatAmount(listing.amount) + " 金币";
    }
    if (entry.contains("note")) {
      if (entry["note"].is_null()) {
        listing.note.reset();
      } else if (entry["note"].is_string()) {
        listing.note = entry["note"].get<std::string>();
      } else {
        error = "note is a string or null";
        return false;
      }
    }
    if (entry.contains("raw")) listing.raw = entry["raw"];
    scenario.listings.push_back(std::move(listing));
  }
  // Without "ids" the search gives one id per slot; with it, a smaller count cuts slots off and a
  // larger one adds made-up ids.
  scenario.idCount = scenario.listings.size();
  if (settings.contains("alternate")) {
    if (!settings["alternate"].is_boolean()) {
      error = "alternate is true or false";
      return false;
    }
    scenario.alternate = settings["alternate"].get<bool>();
  }
  if (settings.contains("ids")) {
    // A negative or fractional count fails is_number_unsigned.
    if (!settings["ids"].is_number_unsigned() || settings["ids"].get<std::size_t>() > 100) {
      error = "ids is a count from 0 to 100";
      return false;
    }
    scenario.idCount = settings["ids"].get<std::size_t>();
  }
  // A new scenario starts with zero fetches, replacing any earlier count.
  scenarios_[watch - 1] = std::move(scenario);
  return true;
}

void Market::ClearScenario(int watch) {
  std::lock_guard lock(mutex_);
  // 0 clears all; a number outside 1 to 7 clears nothing.
  for (int i = 1; i <= 7; ++i) {
    if (watch == 0 || watch == i) scenarios_[i - 1].reset();
  }
}

Json Market::ScenarioState() {
  std::lock_guard lock(mutex_);
  Json state = Json::object();
  for (int i = 1; i <= 7; ++i) {
    const auto& scenario = scenarios_[i - 1];
    if (!scenario) continue;
    Json listings = Json::array();
    for (const auto& listing : scenario->listings) {
      listings.push_back(listing ? ListingJson(*listing) : Json(nullptr));
    }
    // Keyed by the watch number as text, only for watches with a scenario; null slots show as
    // null.
    state[std::to_string(i)] = Json{{"ids", scenario->idCount},
                                    {"alternate", scenario->alternate},
                                    {"fetches", scenario->fetches},
                                    {"listings", std::move(listings)}};
  }
  return state;
}

std::uint64_t Market::ScenarioFetches() {
  std::lock_guard lock(mutex_);
  std::uint64_t fetches = 0;
  // Cleared scenarios no longer count, so the sum can fall.
  for (const auto& scenario : scenarios_) {
    if (scenario) fetches += scenario->fetches;
  }
  return fetches;
}

std::vector<double> Market::BookPrices(int watch, MarketClock::time_point now) {
  std::lock_guard lock(mutex_);
  std::vector<double> prices;
  // Watches outside 1 to 7 give an empty list; the book is advanced first, so the prices are those
  // at `now`.
  if (Book* book = BookFor(watch)) {
    Advance(*book, now);
    for (const Listing& listing : book->listings) prices.push_back(AmountValue(listing.amount));
  }
  return prices;
}

}  // namespace vantrel::tradesim
