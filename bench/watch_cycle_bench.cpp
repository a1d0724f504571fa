// One watch cycle end to end against the trade simulator — search through
// ObjectHttpRequest, fetch through SessionHttpRequest, both answers read through the JSON
// document — next to a baseline doing the same work bare: two libcurl requests on fresh
// handles and a plain JSON parse of both answers.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <nlohmann/json.hpp>

#include "app/engine/trade_services.h"
#include "app/engine/watch_cycle.h"
#include "app/watches/watch_table.h"
#include "support/trade_simulator.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

class NoWindow : public WindowPort {
 public:
  void appendRow(const ListRow&) override {}
  Text editBoxText(int) const override { return {}; }
  void setClipboardText(const Text&) override {}
};

// One simulator for the whole run, stopped when the benchmark program ends.
testing::TradeSimulator& Simulator() {
  static testing::TradeSimulator simulator;
  static const bool configured = [] {
    // Fixed answers for watch 1: three listings, as the service sends them.
    simulator.Post(
        "/control/scenario",
        {{"watch", 1},
         {"listings",
          {{{"price", 120}, {"typeLine", "崇高石"}, {"value", "5/20"}, {"note", "~价格 120"}},
           {{"price", 130}, {"typeLine", "崇高石"}, {"value", "3/20"}, {"note", "~价格 130"}},
           {{"price", 135}, {"typeLine", "崇高石"}, {"value", "1/20"}, {"note", "~价格 135"}}}}});
    return true;
  }();
  (void)configured;
  return simulator;
}

void BM_WatchCycle(benchmark::State& state) {
  NoWindow window;
  WatchServices services = MakeTradeServices(window);
  services.playAlert = [] {};
  const TradeEndpoints endpoints = MakeTradeEndpoints(Simulator().host(), BuiltInLeague());
  const WatchList watches = BuiltInWatches();
  Watch& watch = *watches[0];
  for (auto _ : state) {
    WatchSearch(watch, endpoints, services);
  }
  benchmark::DoNotOptimize(watch.currentPrice);
}
BENCHMARK(BM_WatchCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::string BareRequest(const std::string& url, const std::string* postBody) {
  std::string answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_slist* headers = nullptr;
  if (postBody) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
  }
  curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return answer;
}

void BM_BareBaseline(benchmark::State& state) {
  const std::string host = Simulator().host();
  const std::string query = toUtf8(BuiltInWatches()[0]->queryBody);
  const std::string searchUrl = "https://" + host + "/api/trade/search/S11%E8%B5%9B%E5%AD%A3";
  for (auto _ : state) {
    const auto search = nlohmann::json::parse(BareRequest(searchUrl, &query));
    const auto& ids = search["result"];
    const std::string fetchUrl = "https://" + host + "/api/trade/fetch/" +
                                 ids[0].get<std::string>() + "," + ids[1].get<std::string>() + "," +
                                 ids[2].get<std::string>() +
                                 "?query=" + search["id"].get<std::string>();
    const auto fetch = nlohmann::json::parse(BareRequest(fetchUrl, nullptr));
    benchmark::DoNotOptimize(fetch["result"][2]["listing"]["price"]["amount"]);
  }
}
BENCHMARK(BM_BareBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace vantrel
