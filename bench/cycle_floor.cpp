// The floor of a watch cycle: a search and a fetch of the trade service over HTTPS on
// connections kept alive between cycles, and a plain JSON parse of each answer, in a
// program of its own. Prints the CPU time one cycle takes, so the whole program's cost
// per cycle can be set beside it; PAUSE_MS and PER_TICK pace the cycles (paced_cycles.h).
// Usage: vantrel-cycle-floor HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]

#include <curl/curl.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "base/unique_handle.h"
#include "paced_cycles.h"

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One handle per endpoint, reused, so each keeps its connection open.
std::string Request(CURL* curl, const std::string& url, const std::string* postBody) {
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  if (postBody) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
  curl_easy_perform(curl);
  return answer;
}

}  // namespace

int main(int argc, char* argv[]) {
  vantrel::bench::CycleOptions options;
  if (!vantrel::bench::ReadCycleOptions(argc, argv, "vantrel-cycle-floor", options)) return 2;
  const std::string& host = options.host;
  const std::string query =
      R"({"query":{"status":{"option":"online"},"type":"崇高石","stats":[{"type":"and","filters":[]}]},"sort":{"price":"asc"}})";
  const std::string searchUrl = "https://" + host + "/api/trade/search/S11%E8%B5%9B%E5%AD%A3";

  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    using Easy = vantrel::unique_handle<CURL, curl_easy_cleanup>;
    Easy search(curl_easy_init());
    Easy fetch(curl_easy_init());
    using List = vantrel::unique_handle<curl_slist, curl_slist_free_all>;
    List headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    curl_easy_setopt(search.get(), CURLOPT_HTTPHEADER, headers.get());

    const auto cpu = vantrel::bench::MeasureCycles(options, [&](int) {
      const auto found =
          nlohmann::json::parse(Request(search.get(), searchUrl, &query), nullptr, false);
      if (!found.is_object() || !found.contains("result") || found["result"].size() < 3) {
        return false;
      }
      const auto& ids = found["result"];
      const std::string fetchUrl = "https://" + host + "/api/trade/fetch/" +
                                   ids[0].get<std::string>() + "," + ids[1].get<std::string>() +
                                   "," + ids[2].get<std::string>() +
                                   "?query=" + found["id"].get<std::string>();
      const auto listings =
          nlohmann::json::parse(Request(fetch.get(), fetchUrl, nullptr), nullptr, false);
      return listings.is_object();
    });
    std::printf("floor_cpu_ms_per_cycle %.3f\nfloor_user_cpu_ms_per_cycle %.3f\ncycles %d\n",
                cpu.allMs, cpu.userMs, cpu.counted);
  }
  curl_global_cleanup();
  return 0;
}
