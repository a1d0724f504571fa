#include "app/engine/trade_services.h"

#include <chrono>

#include "app/desktop/alert_sound.h"
#include "app/engine/date_time_text.h"
#include "http/object_http_request.h"
#include "http/request_error.h"
#include "http/request_limits.h"
#include "http/session_http_request.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kPost = 1;
constexpr int kGet = 0;

// A real search answer is about 1 KB and a fetch answer tens of KB: a body above 2 MiB is
// no answer, which keeps seven watches far below what the general routines allow.
constexpr std::size_t kMaxAnswerBytes = std::size_t{2} << 20;
// Each request of the cycle ends within its timeout as a whole, however slowly the
// service trickles its answer.
const RequestLimits kSearchLimits{std::chrono::seconds(15), kMaxAnswerBytes};
const RequestLimits kFetchLimits{std::chrono::seconds(30), kMaxAnswerBytes};

ServiceAnswer<Bytes> Search(const Text& url, const Text& body) {
  ServiceAnswer<Bytes> answer;
  Text headers = "Content-Type: application/json"_t;
  RequestError error;
  answer.body = ObjectHttpRequest({.url = url,
                                   .method = kPost,
                                   .body = body,
                                   .headers = &headers,
                                   .responseHeaders = &answer.headers,
                                   .status = &answer.status,
                                   .limits = &kSearchLimits,
                                   .error = &error});
  answer.failed = static_cast<bool>(error);
  return answer;
}

ServiceAnswer<Text> Fetch(const Text& url) {
  ServiceAnswer<Text> answer;
  Text statusText;
  RequestError error;
  answer.body = SessionHttpRequest({.url = url,
                                    .method = kGet,
                                    .responseHeaders = &answer.headers,
                                    .statusText = &statusText,
                                    .limits = &kFetchLimits,
                                    .error = &error});
  // The status text is "200 OK" for an answer; a failed step leaves no response headers.
  if (!answer.headers.empty()) answer.status = textToInteger(statusText);
  answer.failed = static_cast<bool>(error);
  return answer;
}

}  // namespace

WatchServices MakeTradeServices(WindowPort& window) {
  WatchServices services;
  services.search = Search;
  services.fetch = Fetch;
  services.playAlert = [] { PlayAlert(AlertFileName()); };
  // The row keeps its watch's query, so the watch's price history can be opened from it.
  services.appendRow = [&window](const Watch& watch, const ListRow& row) {
    window.appendWatchRow(row, watch.queryBody);
  };
  services.localNow = LocalNow;
  return services;
}

}  // namespace vantrel
