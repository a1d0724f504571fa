#pragma once

// One watch cycle: search, fetch, compare, and the row of a hit. The cycle itself is a
// value (WatchCycle) that is handed each answer in turn and ends with a result: the watch
// engine runs it without blocking, one step per answer. WatchSearch and WatchFetch run the
// same steps blocking, over WatchServices, so tests and benchmarks can drive a cycle
// against answers of their own.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

#include "app/engine/list_row.h"
#include "app/engine/watch_settings.h"
#include "text/text.h"

namespace vantrel {

// Why an answer is no answer, beyond its status.
enum class AnswerFault {
  None,
  Unreachable,  // no answer came: no name, no connection, no response within the limits
  Certificate,  // the service's certificate chain or name was refused
  Broken,       // the answer broke off, grew over its cap or made no sense as HTTP
  Stopped,      // the program is ending
};

// What one request of the cycle brought back.
template <typename Body>
struct ServiceAnswer {
  Body body;            // empty when the request failed
  int status = 0;       // HTTP status, 0 when none came
  Text headers;         // the response header lines
  bool failed = false;  // the transfer ended in an error: the body may be cut short
  AnswerFault fault = AnswerFault::None;
};

// How a cycle ended, for the watch's state.
enum class CycleOutcome {
  Checked,     // the fetch answer was read
  FewResults,  // the search listed fewer than three offers: nothing to fetch
  Refused,     // an answer's status was not 2xx (see the status)
  Broken,      // an answer was cut, too large or no JSON
  Unreachable,
  Certificate,
  Stopped,  // ended between its steps (a pause began, or the program ends)
};

struct CycleResult {
  CycleOutcome outcome = CycleOutcome::Stopped;
  int status = 0;  // the status of the answer that ended the cycle
  // The fetch answer was read: the remembered price rolls to `price`.
  bool fetched = false;
  // The price the watch remembers from here on: the last listing's, or the one before.
  std::int32_t price = 0;
  // The last usable listing's price as the service wrote it; none when no listing of the
  // fetch answer had a usable price.
  std::optional<double> amount;
  std::optional<ListRow> row;  // a hit's row, with the time of the hit in column "5"
};

// Base of both endpoints: "https://" + host.
struct TradeEndpoints {
  Text searchUrl;  // https://HOST/api/trade/search/S11%E8%B5%9B%E5%AD%A3 for league "S11赛季"
  Text fetchUrl;   // https://HOST/api/trade/fetch/  (the fetch path follows)
  friend bool operator==(const TradeEndpoints&, const TradeEndpoints&) = default;
};
// The league goes into the search path as UTF-8, every byte but the unreserved URL
// characters (letters, digits, "-._~") percent-encoded.
TradeEndpoints MakeTradeEndpoints(const std::string& host, const Text& league);

// "a1,b2,c3?query=Q9" for the listing ids a1, b2, c3 and the search id Q9. Each id is
// written in UTF-8 with every byte outside letters, digits and "-_.~" percent-encoded,
// so an id from an answer can never leave the fetch endpoint, end the path or drop the
// query.
Text FetchPath(const Text& id0, const Text& id1, const Text& id2, const Text& searchId);

// The steps of one cycle of one watch, on a copy of its settings and the prices it
// remembered. An answer counts only when its status is 2xx, its body arrived whole and is
// well-formed JSON. A listing's price counts only when it is a JSON number within the
// 32-bit range (its fraction dropped for the alert rule), and, when the watch names a
// currency, when the listing is in that currency; anything else is no price, as for a
// sold listing. The row's texts are cut to a cell's length. Belongs to one thread.
class WatchCycle {
 public:
  WatchCycle(WatchSettings settings, std::int32_t previousPrice, std::int32_t currentPrice);

  const WatchSettings& settings() const { return settings_; }

  // Reads the search answer: the fetch path when the answer lists at least three offers
  // (the cycle goes on to fetch them), else nothing (the cycle has ended).
  std::optional<Text> Searched(const ServiceAnswer<Bytes>& answer);

  // Reads the fetch answer and ends the cycle; `now` gives the local time of a hit.
  void Fetched(const ServiceAnswer<Text>& answer, const std::function<std::tm()>& now);

  // Ends a cycle that goes no further than its search.
  void Stop() { result_.outcome = CycleOutcome::Stopped; }

  const CycleResult& result() const { return result_; }

 private:
  // Whether the answer counts; notes why not in the result.
  template <typename Body>
  bool Usable(const ServiceAnswer<Body>& answer);

  WatchSettings settings_;
  std::int32_t previousPrice_;
  CycleResult result_;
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

// The search step, blocking: calls WatchFetch's step when the answer lists at least three
// ids, then rolls the remembered price.
void WatchSearch(Watch& watch, const TradeEndpoints& endpoints, const WatchServices& services);

// The fetch step, the price test, the alert and the row, blocking.
void WatchFetch(Watch& watch, const Text& fetchPath, const TradeEndpoints& endpoints,
                const WatchServices& services);

}  // namespace vantrel
