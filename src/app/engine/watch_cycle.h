#pragma once

// One watch cycle: search, fetch, compare, alert and row. The cycle reaches the network,
// the sound and the window only through WatchServices, so tests can run it against
// answers of their own.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "app/ui/window_port.h"
#include "app/watches/watch_table.h"
#include "text/text.h"

namespace vantrel {

// What one request of the cycle brought back.
template <typename Body>
struct ServiceAnswer {
  Body body;            // empty when the request failed
  int status = 0;       // HTTP status, 0 when none came
  Text headers;         // the response header lines
  bool failed = false;  // the transfer ended in an error: the body may be cut short
};

struct WatchServices {
  // POSTs `body` as JSON to `url` (the search request).
  std::function<ServiceAnswer<Bytes>(const Text& url, const Text& body)> search;
  // GETs `url` (the fetch request).
  std::function<ServiceAnswer<Text>(const Text& url)> fetch;
  std::function<void()> playAlert;
  // Adds a hit's row to the list, with the watch that found it.
  std::function<void(const Watch& watch, const ListRow& row)> appendRow;
  std::function<std::tm()> localNow;
  // Told the status and headers of every answer (rate limiting); may be empty.
  std::function<void(int status, const Text& headers)> answered;
  // Asked between the search and the fetch; false stops the cycle there. May be empty.
  std::function<bool()> mayContinue;
  // Told, once per fetch answer the cycle used, the price the alert rule compares:
  // nullopt when no listing of the answer had a usable price. May be empty.
  std::function<void(const Watch& watch, std::optional<std::int32_t> price)> priceChecked;
};

// Base of both endpoints: "https://" + host.
struct TradeEndpoints {
  Text searchUrl;  // https://HOST/api/trade/search/S11%E8%B5%9B%E5%AD%A3 for league "S11赛季"
  Text fetchUrl;   // https://HOST/api/trade/fetch/  (the fetch path follows)
};
// The league goes into the search path as UTF-8, every byte but the unreserved URL
// characters (letters, digits, "-._~") percent-encoded.
TradeEndpoints MakeTradeEndpoints(const std::string& host, const Text& league);

// "a1,b2,c3?query=Q9" for the listing ids a1, b2, c3 and the search id Q9. Each id is
// written in UTF-8 with every byte outside letters, digits and "-_.~" percent-encoded,
// so an id from an answer can never leave the fetch endpoint, end the path or drop the
// query.
Text FetchPath(const Text& id0, const Text& id1, const Text& id2, const Text& searchId);

// The search step: calls WatchFetch when the answer lists at least three ids, then rolls
// the remembered price. An answer counts only when its status is 2xx, its body arrived
// whole and is well-formed JSON. Runs on the watch's own thread.
void WatchSearch(Watch& watch, const TradeEndpoints& endpoints, const WatchServices& services);

// The fetch step, the price test, the alert and the row. A listing's price counts only
// when it is a JSON number within the 32-bit range (its fraction dropped); anything else
// is no price, as for a sold listing. The row's texts are cut to a cell's length.
void WatchFetch(Watch& watch, const Text& fetchPath, const TradeEndpoints& endpoints,
                const WatchServices& services);

}  // namespace vantrel
