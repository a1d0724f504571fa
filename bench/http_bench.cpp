// Cost of one HTTPS GET to a loopback server through each request routine, against a bare
// libcurl request doing the same work (a fresh handle each time, HTTP/1.1, the same request
// headers, certificate checks off, the body collected), all in one run. The routines are
// measured with and without the shared TLS-session and name-lookup caches.
//
// The machine is shared and loopback timings drift: run the variants interleaved, e.g.
//   http_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=15
//              --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true
// and compare medians. The CPU column is the calling thread's own work.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "http/curl_handles.h"
#include "http/object_http_request.h"
#include "http/session_http_request.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace {

using vantrel::testing::Peer;
using vantrel::testing::ReceivedRequest;
using vantrel::testing::Response;
using vantrel::testing::TestServer;

const std::string kBody(2048, 'j');

TestServer& server() {
  static TestServer instance(
      [](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", kBody)); },
      /*tls=*/true);
  return instance;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

CURLSH* makeShare() {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return share;
}

void bareCurl(benchmark::State& state, bool shared) {
  const std::string url = server().url("/fetch/a,b,c?query=q");
  CURLSH* share = shared ? makeShare() : nullptr;
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* line :
         {"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
          "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312",
          "Accept-Language: zh-cn", "Cache-Control: no-cache"}) {
      headers = curl_slist_append(headers, line);
    }
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    if (share) curl_easy_setopt(easy, CURLOPT_SHARE, share);
    if (curl_easy_perform(easy) != CURLE_OK || body != kBody) state.SkipWithError("failed");
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  }
  if (share) curl_share_cleanup(share);
}

void BM_BareCurl(benchmark::State& state) { bareCurl(state, false); }
void BM_BareCurlSharedCaches(benchmark::State& state) { bareCurl(state, true); }

void objectRequest(benchmark::State& state, bool shared) {
  vantrel::setSharedCachesEnabled(shared);
  const vantrel::Text url = vantrel::fromUtf8(server().url("/fetch/a,b,c?query=q"));
  for (auto _ : state) {
    const vantrel::Bytes body = vantrel::ObjectHttpRequest({.url = url});
    if (body.size() != kBody.size()) state.SkipWithError("failed");
  }
  vantrel::setSharedCachesEnabled(true);
}

void sessionRequest(benchmark::State& state, bool shared) {
  vantrel::setSharedCachesEnabled(shared);
  const vantrel::Text url = vantrel::fromUtf8(server().url("/fetch/a,b,c?query=q"));
  for (auto _ : state) {
    const vantrel::Text body = vantrel::SessionHttpRequest({.url = url, .method = 0});
    if (static_cast<std::size_t>(body.size()) != kBody.size()) state.SkipWithError("failed");
  }
  vantrel::setSharedCachesEnabled(true);
}

void BM_ObjectHttpRequest(benchmark::State& state) { objectRequest(state, true); }
void BM_ObjectHttpRequestNoSharedCaches(benchmark::State& state) { objectRequest(state, false); }
void BM_SessionHttpRequest(benchmark::State& state) { sessionRequest(state, true); }
void BM_SessionHttpRequestNoSharedCaches(benchmark::State& state) { sessionRequest(state, false); }

#define VANTREL_HTTP_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMicrosecond)->UseRealTime()

VANTREL_HTTP_BENCH(BM_BareCurl);
VANTREL_HTTP_BENCH(BM_ObjectHttpRequestNoSharedCaches);
VANTREL_HTTP_BENCH(BM_SessionHttpRequestNoSharedCaches);
VANTREL_HTTP_BENCH(BM_BareCurlSharedCaches);
VANTREL_HTTP_BENCH(BM_ObjectHttpRequest);
VANTREL_HTTP_BENCH(BM_SessionHttpRequest);

}  // namespace
