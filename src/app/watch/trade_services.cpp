#include "app/watch/trade_services.h"

#include "app/desktop/alert_sound.h"
#include "app/watch/date_time_text.h"
#include "http/object_http_request.h"
#include "http/session_http_request.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kPost = 1;
constexpr int kGet = 0;

ServiceAnswer<Bytes> Search(const Text& url, const Text& body) {
  ServiceAnswer<Bytes> answer;
  Text headers = "Content-Type: application/json"_t;
  answer.body = ObjectHttpRequest({.url = url,
                                   .method = kPost,
                                   .body = body,
                                   .headers = &headers,
                                   .responseHeaders = &answer.headers,
                                   .status = &answer.status});
  return answer;
}

ServiceAnswer<Text> Fetch(const Text& url) {
  ServiceAnswer<Text> answer;
  Text statusText;
  answer.body = SessionHttpRequest(
      {.url = url, .method = kGet, .responseHeaders = &answer.headers, .statusText = &statusText});
  // The status text is "200 OK" for an answer; a failed step leaves no response headers.
  if (!answer.headers.empty()) answer.status = textToInteger(statusText);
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
