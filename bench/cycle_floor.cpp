// The floor of a watch cycle: a search and a fetch of the trade service over HTTPS on
// connections kept alive between cycles, and a plain JSON parse of each answer, in a
// program of its own. Prints the CPU time one cycle takes, so the whole program's cost
// per cycle can be set beside it. With PAUSE_MS the cycles come that far apart instead of
// back to back: a processor that mostly waits runs each cycle slower than one kept busy.
// With PER_TICK as well they come in groups of that many, one group a second, as the
// program's ticks start its watches (seven, 20 ms apart).
// Usage: vantrel-cycle-floor HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]

#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/unique_handle.h"

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// CPU time so far: in user space and in all (user and kernel).
struct Cpu {
  double user;
  double all;
};

Cpu CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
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
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantrel-cycle-floor HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 300;
  const std::chrono::milliseconds pause(argc > 3 ? std::atoi(argv[3]) : 0);
  const int perTick = argc > 4 ? std::atoi(argv[4]) : 0;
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

    Cpu started{0, 0};
    int done = 0;
    auto tick = std::chrono::steady_clock::now();
    for (int i = -21; i < cycles; ++i) {  // the first 21 warm the connections up
      if (i == 0) started = CpuSeconds();
      if (perTick > 0 && (i + 21) % perTick == 0) {
        tick += std::chrono::seconds(1);
        std::this_thread::sleep_until(tick);
      }
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
      const auto found =
          nlohmann::json::parse(Request(search.get(), searchUrl, &query), nullptr, false);
      if (!found.is_object() || !found.contains("result") || found["result"].size() < 3) continue;
      const auto& ids = found["result"];
      const std::string fetchUrl = "https://" + host + "/api/trade/fetch/" +
                                   ids[0].get<std::string>() + "," + ids[1].get<std::string>() +
                                   "," + ids[2].get<std::string>() +
                                   "?query=" + found["id"].get<std::string>();
      const auto listings =
          nlohmann::json::parse(Request(fetch.get(), fetchUrl, nullptr), nullptr, false);
      if (i >= 0 && listings.is_object()) ++done;
    }
    const Cpu ended = CpuSeconds();
    const auto perCycle = [done](double seconds) { return done ? seconds * 1000 / done : 0.0; };
    std::printf("floor_cpu_ms_per_cycle %.3f\nfloor_user_cpu_ms_per_cycle %.3f\ncycles %d\n",
                perCycle(ended.all - started.all), perCycle(ended.user - started.user), done);
  }
  curl_global_cleanup();
  return 0;
}
