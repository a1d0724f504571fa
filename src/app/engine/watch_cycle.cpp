#include "app/engine/watch_cycle.h"

#include <cmath>

#include "app/engine/date_time_text.h"
#include "script/json_document.h"
#include "text/cell_text.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

const Text kRootName = "da"_t;
const Text kResult = "result"_t;
const Text kId = "id"_t;

Text ListingPath(int index, const char* member) {
  return "result["_t + integerToText(index) + Text::fromBytes(member);
}

// The price at `path` when it is a JSON number whose whole part fits in 32 bits.
std::optional<double> AmountAt(const JsonDocument& document, const Text& path) {
  if (document.GetType(path) != JsonDocument::kNumberKind) return std::nullopt;
  const double amount = document.GetNumber(path);
  const double whole = std::trunc(amount);
  // NaN and the infinities fail both comparisons.
  if (!(whole >= INT32_MIN && whole <= INT32_MAX)) return std::nullopt;
  return amount;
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

WatchCycle::WatchCycle(WatchSettings settings, std::int32_t previousPrice,
                       std::int32_t currentPrice)
    : settings_(std::move(settings)), previousPrice_(previousPrice) {
  result_.price = currentPrice;
}

template <typename Body>
bool WatchCycle::Usable(const ServiceAnswer<Body>& answer) {
  result_.status = answer.status;
  switch (answer.fault) {
    case AnswerFault::Unreachable:
      result_.outcome = CycleOutcome::Unreachable;
      return false;
    case AnswerFault::Certificate:
      result_.outcome = CycleOutcome::Certificate;
      return false;
    case AnswerFault::Stopped:
      result_.outcome = CycleOutcome::Stopped;
      return false;
    case AnswerFault::Broken:
    case AnswerFault::None:
      break;
  }
  if (answer.status < 200 || answer.status > 299) {
    result_.outcome = answer.status == 0 ? CycleOutcome::Unreachable : CycleOutcome::Refused;
    return false;
  }
  if (answer.failed || answer.fault == AnswerFault::Broken) {
    result_.outcome = CycleOutcome::Broken;
    return false;
  }
  return true;
}

std::optional<Text> WatchCycle::Searched(const ServiceAnswer<Bytes>& answer) {
  JsonDocument document(kRootName);
  // The service answers in UTF-8; the document works in code page 936. A document may
  // evaluate its text as script, so only a well-formed JSON text goes in: a broken or
  // hostile answer reads as no answer at all.
  if (!Usable(answer)) return std::nullopt;
  if (!document.ParseJson(answer.body.view()).has_value()) {
    result_.outcome = CycleOutcome::Broken;
    return std::nullopt;
  }
  if (document.GetCount(kResult) < 3) {
    result_.outcome = CycleOutcome::FewResults;
    return std::nullopt;
  }
  const Text id0 = document.GetText("result[0]"_t);
  const Text id1 = document.GetText("result[1]"_t);
  const Text id2 = document.GetText("result[2]"_t);
  const Text searchId = document.GetText(kId);
  result_.outcome = CycleOutcome::Stopped;  // until the fetch answer is read
  return FetchPath(id0, id1, id2, searchId);
}

void WatchCycle::Fetched(const ServiceAnswer<Text>& answer, const std::function<std::tm()>& now) {
  JsonDocument document(kRootName);
  // The service answers in UTF-8; the document and the list work in code page 936.
  if (!Usable(answer)) return;
  if (!document.ParseJson(answer.body.view()).has_value()) {
    result_.outcome = CycleOutcome::Broken;
    return;
  }
  result_.outcome = CycleOutcome::Checked;
  result_.fetched = true;

  Text itemName;
  Text propertyValue;
  Text note;
  const int count = document.GetCount(kResult);
  for (int i = 0; i < count; ++i) {
    // A listing sold between the search and the fetch comes as null, and a price that is
    // no number or out of range is none either: neither counts as a price of 0. Nor does
    // a price in another currency than the one the watch names.
    const std::optional<double> amount =
        AmountAt(document, ListingPath(i, "].listing.price.amount"));
    if (!amount) continue;
    if (!settings_.currency.empty() &&
        document.GetText(ListingPath(i, "].listing.price.currency")) != settings_.currency) {
      continue;
    }
    itemName = document.GetText(ListingPath(i, "].item.typeLine"));
    propertyValue = document.GetText(ListingPath(i, "].item.properties[0].values[0][0]"));
    note = document.GetText(ListingPath(i, "].item.note"));
    result_.amount = amount;
    result_.price = static_cast<std::int32_t>(std::trunc(*amount));
  }

  const bool hit = result_.price != previousPrice_ && result_.price < settings_.priceLimit;
  if (!hit) return;
  result_.row = ListRow{Text{},
                        CapCellText(settings_.categoryLabel),
                        CapCellText(itemName),
                        CapCellText(propertyValue + settings_.valueSuffix),
                        CapCellText("\""_t + note + "\""_t),
                        DateTimeText(now())};
}

namespace {

// The fetch step of a blocking cycle: the request, then the cycle's reading of it, told
// to the services.
void FetchStep(Watch& watch, WatchCycle& cycle, const Text& fetchPath,
               const TradeEndpoints& endpoints, const WatchServices& services) {
  const ServiceAnswer<Text> answer = services.fetch(endpoints.fetchUrl + fetchPath);
  if (services.answered) services.answered(answer.status, answer.headers);
  cycle.Fetched(answer, services.localNow);
  const CycleResult& result = cycle.result();
  if (!result.fetched) return;
  watch.currentPrice = result.price;
  if (services.priceChecked) {
    std::optional<std::int32_t> whole;
    if (result.amount) whole = result.price;
    services.priceChecked(watch, whole);
  }
  if (!result.row) return;
  services.playAlert();
  services.appendRow(watch, *result.row);
}

}  // namespace

void WatchSearch(Watch& watch, const TradeEndpoints& endpoints, const WatchServices& services) {
  WatchCycle cycle(watch, watch.previousPrice, watch.currentPrice);
  std::optional<Text> fetchPath;
  {
    // The answer lives only until the document holds its own copy, so the listings are
    // read with one copy of the body in memory.
    const ServiceAnswer<Bytes> answer = services.search(endpoints.searchUrl, watch.queryBody);
    if (services.answered) services.answered(answer.status, answer.headers);
    fetchPath = cycle.Searched(answer);
  }
  if (!fetchPath) return;
  if (services.mayContinue && !services.mayContinue()) return;
  FetchStep(watch, cycle, *fetchPath, endpoints, services);
  watch.previousPrice = watch.currentPrice;
}

void WatchFetch(Watch& watch, const Text& fetchPath, const TradeEndpoints& endpoints,
                const WatchServices& services) {
  WatchCycle cycle(watch, watch.previousPrice, watch.currentPrice);
  FetchStep(watch, cycle, fetchPath, endpoints, services);
}

}  // namespace vantrel
