// Cost of one HTTPS GET to a loopback server through each request routine, with the
// connection kept alive between requests (the server keeps it open and the program's shared
// connection cache reuses it) and with a fresh connection per request (the server closes
// each connection after its answer, so every request pays a TCP connect and a TLS
// handshake, resumed from the shared TLS session cache). A bare libcurl request doing the same
// work on one reused handle is the floor, all in one run.
//
// The machine is shared and loopback timings drift: run the variants interleaved, e.g.
//   http_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=15
//              --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true
// and compare medians. The CPU column is the calling thread's own work.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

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

TestServer& keptAliveServer() {
  static TestServer instance(
      [](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", kBody)); },
      /*tls=*/true);
  return instance;
}

TestServer& closingServer() {
  static TestServer instance(
      [](const ReceivedRequest&, Peer& peer) {
        peer.write(Response(200, "OK", kBody));
        peer.close();
      },
      /*tls=*/true);
  return instance;
}

TestServer& server(bool keptAlive) { return keptAlive ? keptAliveServer() : closingServer(); }

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The floor: one easy handle reused, so libcurl keeps the connection open between requests.
void BM_BareCurlKeptAlive(benchmark::State& state) {
  const std::string url = keptAliveServer().url("/fetch/a,b,c?query=q");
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
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(easy) != CURLE_OK || body != kBody) state.SkipWithError("failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}

void objectRequest(benchmark::State& state, bool keptAlive) {
  const vantrel::Text url = vantrel::fromUtf8(server(keptAlive).url("/fetch/a,b,c?query=q"));
  for (auto _ : state) {
    const vantrel::Bytes body = vantrel::ObjectHttpRequest({.url = url});
    if (body.size() != kBody.size()) state.SkipWithError("failed");
  }
}

void sessionRequest(benchmark::State& state, bool keptAlive) {
  const vantrel::Text url = vantrel::fromUtf8(server(keptAlive).url("/fetch/a,b,c?query=q"));
  for (auto _ : state) {
    const vantrel::Text body = vantrel::SessionHttpRequest({.url = url, .method = 0});
    if (static_cast<std::size_t>(body.size()) != kBody.size()) state.SkipWithError("failed");
  }
}

void BM_ObjectHttpRequestKeptAlive(benchmark::State& state) { objectRequest(state, true); }
void BM_ObjectHttpRequestFreshConnection(benchmark::State& state) { objectRequest(state, false); }
void BM_SessionHttpRequestKeptAlive(benchmark::State& state) { sessionRequest(state, true); }
void BM_SessionHttpRequestFreshConnection(benchmark::State& state) { sessionRequest(state, false); }

#define VANTREL_HTTP_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMicrosecond)->UseRealTime()

VANTREL_HTTP_BENCH(BM_BareCurlKeptAlive);
VANTREL_HTTP_BENCH(BM_ObjectHttpRequestKeptAlive);
VANTREL_HTTP_BENCH(BM_ObjectHttpRequestFreshConnection);
VANTREL_HTTP_BENCH(BM_SessionHttpRequestKeptAlive);
VANTREL_HTTP_BENCH(BM_SessionHttpRequestFreshConnection);

}  // namespace
