#include "app/engine/watch_cycle.h"

#include <cmath>

#include "app/engine/date_time_text.h"
#include "app/ui/cell_text.h"
#include "script/json_document.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

const Text kRootName = "da"_t;
const Text kResult = "result"_t;
const Text kId = "id"_t;

// An answer counts only when the service said yes and all of it arrived.
template <typename Body>
bool IsWholeSuccess(const ServiceAnswer<Body>& answer) {
  return !answer.failed && answer.status >= 200 && answer.status <= 299;
}

Text ListingPath(int index, const char* member) {
  return "result["_t + integerToText(index) + Text::fromBytes(member);
}

// The price at `path` when it is a JSON number whose whole part fits in 32 bits.
std::optional<std::int32_t> PriceAt(const JsonDocument& document, const Text& path) {
  if (document.GetType(path) != JsonDocument::kNumberKind) return std::nullopt;
  const double amount = std::trunc(document.GetNumber(path));
  // NaN and the infinities fail both comparisons.
  if (!(amount >= INT32_MIN && amount <= INT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(amount);
}

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// The text as UTF-8, with every byte outside the unreserved set percent-encoded.
Text PercentEncoded(const Text& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = toUtf8(id);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return Text::fromBytes(out);
}

}  // namespace

TradeEndpoints MakeTradeEndpoints(const std::string& host, const Text& league) {
  const Text base = Text::fromBytes("https://" + host);
  return {base + "/api/trade/search/"_t + PercentEncoded(league), base + "/api/trade/fetch/"_t};
}

Text FetchPath(const Text& id0, const Text& id1, const Text& id2, const Text& searchId) {
  const Text comma = ","_t;
  return PercentEncoded(id0) + comma + PercentEncoded(id1) + comma + PercentEncoded(id2) +
         "?query="_t + PercentEncoded(searchId);
}

void WatchSearch(Watch& watch, const TradeEndpoints& endpoints, const WatchServices& services) {
  JsonDocument document(kRootName);
  {
    // The answer lives only until the document holds its own copy, so the listings are
    // read with one copy of the body in memory.
    const ServiceAnswer<Bytes> answer = services.search(endpoints.searchUrl, watch.queryBody);
    if (services.answered) services.answered(answer.status, answer.headers);
    // The service answers in UTF-8; the document works in code page 936. A document
    // may evaluate its text as script, so only a well-formed JSON text goes in: a broken
    // or hostile answer reads as no answer at all.
    if (!IsWholeSuccess(answer) || !document.ParseJson(answer.body.view()).has_value()) return;
  }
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
  {
    const ServiceAnswer<Text> answer = services.fetch(endpoints.fetchUrl + fetchPath);
    if (services.answered) services.answered(answer.status, answer.headers);
    // The service answers in UTF-8; the document and the list work in code page 936.
    if (!IsWholeSuccess(answer) || !document.ParseJson(answer.body.view()).has_value()) return;
  }

  Text itemName;
  Text propertyValue;
  Text note;
  std::optional<std::int32_t> checkedPrice;
  const int count = document.GetCount(kResult);
  for (int i = 0; i < count; ++i) {
    // A listing sold between the search and the fetch comes as null, and a price that is
    // no number or out of range is none either: neither counts as a price of 0.
    const std::optional<std::int32_t> price =
        PriceAt(document, ListingPath(i, "].listing.price.amount"));
    if (!price) continue;
    itemName = document.GetText(ListingPath(i, "].item.typeLine"));
    propertyValue = document.GetText(ListingPath(i, "].item.properties[0].values[0][0]"));
    note = document.GetText(ListingPath(i, "].item.note"));
    checkedPrice = price;
    watch.currentPrice = *price;
  }
  if (services.priceChecked) services.priceChecked(watch, checkedPrice);

  const bool hit =
      watch.currentPrice != watch.previousPrice && watch.currentPrice < watch.priceLimit;
  if (!hit) return;
  services.playAlert();
  services.appendRow(
      watch, ListRow{Text{}, watch.categoryLabel, CapCellText(itemName),
                     CapCellText(propertyValue + watch.valueSuffix),
                     CapCellText("\""_t + note + "\""_t), DateTimeText(services.localNow())});
}

}  // namespace vantrel
