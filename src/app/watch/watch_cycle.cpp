#include "app/watch/watch_cycle.h"

#include <nlohmann/json.hpp>

#include "app/watch/date_time_text.h"
#include "script/json_document.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

const Text kRootName = "da"_t;
const Text kResult = "result"_t;
const Text kId = "id"_t;

// The service's answers are evaluated as script by the document, so only a well-formed
// JSON text goes in: a broken or hostile answer reads as no answer at all.
bool IsWellFormedJson(std::string_view answer) {
  return !answer.empty() && nlohmann::json::accept(answer);
}

Text ListingPath(int index, const char* member) {
  return "result["_t + integerToText(index) + Text::fromBytes(member);
}

}  // namespace

TradeEndpoints MakeTradeEndpoints(const std::string& host) {
  const Text base = Text::fromBytes("https://" + host);
  return {base + "/api/trade/search/S11%E8%B5%9B%E5%AD%A3"_t, base + "/api/trade/fetch/"_t};
}

Text FetchPath(const Text& id0, const Text& id1, const Text& id2, const Text& searchId) {
  const Text comma = ","_t;
  return id0 + comma + id1 + comma + id2 + "?query="_t + searchId;
}

void WatchSearch(Watch& watch, const TradeEndpoints& endpoints, const WatchServices& services) {
  JsonDocument document(kRootName);
  const ServiceAnswer<Bytes> answer = services.search(endpoints.searchUrl, watch.queryBody);
  if (services.answered) services.answered(answer.status, answer.headers);

  const Text text = bytesToText(answer.body);
  if (!IsWellFormedJson(text.view())) return;
  document.Parse(text);
  if (document.GetCount(kResult) < 3) return;

  const Text id0 = document.GetText("result[0]"_t);
  const Text id1 = document.GetText("result[1]"_t);
  const Text id2 = document.GetText("result[2]"_t);
  const Text searchId = document.GetText(kId);
  if (services.mayContinue && !services.mayContinue()) return;
  WatchFetch(watch, FetchPath(id0, id1, id2, searchId), endpoints, services);
  watch.previousPrice = watch.currentPrice;
}

void WatchFetch(Watch& watch, const Text& fetchPath, const TradeEndpoints& endpoints,
                const WatchServices& services) {
  JsonDocument document(kRootName);
  const ServiceAnswer<Text> answer = services.fetch(endpoints.fetchUrl + fetchPath);
  if (services.answered) services.answered(answer.status, answer.headers);

  // The service answers in UTF-8; the document and the list work in code page 936.
  if (!IsWellFormedJson(answer.body.view())) return;
  document.Parse(fromUtf8(answer.body.view()));

  Text itemName;
  Text propertyValue;
  Text quotedNote;
  const int count = document.GetCount(kResult);
  for (int i = 0; i < count; ++i) {
    // A listing sold between the search and the fetch comes as null: it has no price
    // and must not count as one of 0.
    const Text price = document.GetText(ListingPath(i, "].listing.price.amount"));
    if (price.empty()) continue;
    itemName = document.GetText(ListingPath(i, "].item.typeLine"));
    propertyValue = document.GetText(ListingPath(i, "].item.properties[0].values[0][0]"));
    quotedNote = "\""_t + document.GetText(ListingPath(i, "].item.note")) + "\""_t;
    watch.currentPrice = textToInteger(price);
  }

  const bool hit =
      watch.currentPrice != watch.previousPrice && watch.currentPrice < watch.priceLimit;
  if (!hit) return;
  services.playAlert();
  services.appendRow(ListRow{Text{}, watch.categoryLabel, itemName,
                             propertyValue + watch.valueSuffix, quotedNote,
                             DateTimeText(services.localNow())});
}

}  // namespace vantrel
