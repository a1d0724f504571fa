// The simulator as a far service: every answer outside /control/ held a while after its
// request was read, on every connection at once.
#include <algorithm>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tradesim_process.h"

namespace vantrel::tradesim::testing {
namespace {

class TradesimServerLatency : public TradesimServer {};

// Held at least the latency; then answered as without it, faults and limiter included.
TEST_F(TradesimServerLatency, HoldsEveryServiceAnswerThenAnswersAsUsual) {
  Simulator sim({"--latency-ms", "400"});
  EXPECT_EQ(sim.Control("GET", "/control/status")["latency"],
            json::parse(R"({"latency_ms":400,"jitter_ms":0})"));
  Reply search = sim.Search(kWatches[0].body);
  ASSERT_EQ(search.status, 200);
  EXPECT_GE(search.seconds, 0.4);
  Reply fetch = sim.Fetch(search.Json());
  EXPECT_EQ(fetch.status, 200);
  EXPECT_EQ(fetch.Json()["result"].size(), 3u);
  EXPECT_GE(fetch.seconds, 0.4);

  sim.Control("POST", "/control/fault",
              json{{"endpoint", "search"}, {"kind", "status"}, {"status", 503}, {"times", 1}});
  Reply faulted = sim.Search(kWatches[0].body);
  EXPECT_EQ(faulted.status, 503);
  EXPECT_GE(faulted.seconds, 0.4);
  sim.Control("POST", "/control/limiter",
              json::parse(R"({"enabled":true,"search":{"budget":1,"window_s":60}})"));
  EXPECT_EQ(sim.Search(kWatches[0].body).status, 200);
  Reply limited = sim.Search(kWatches[0].body);
  EXPECT_EQ(limited.status, 429);
  EXPECT_GE(limited.seconds, 0.4);

  const json log = sim.Log();
  ASSERT_EQ(log.size(), 5u);
  for (const json& entry : log) EXPECT_GE(entry["elapsed_ms"].get<double>(), 400) << entry;
}

TEST_F(TradesimServerLatency, SetAtRunTimeAndResetToTheCommandLine) {
  Simulator sim({"--latency-ms", "200", "--jitter-ms", "50"});
  json answer = sim.Control("POST", "/control/latency", json{{"latency_ms", 60000}});
  EXPECT_EQ(answer["http_status"], 200);
  EXPECT_EQ(answer["latency_ms"], 60000);
  EXPECT_EQ(answer["jitter_ms"], 50);  // left out, kept
  // The control interface is never held; the service now is.
  EXPECT_EQ(sim.Control("GET", "/control/status")["latency"]["latency_ms"], 60000);
  EXPECT_EQ(sim.Search(kWatches[0].body, 500).code, CURLE_OPERATION_TIMEDOUT);

  for (const char* bad : {R"({"latency_ms":-5})", R"({"jitter_ms":"10"})", "[1]", "{"}) {
    EXPECT_EQ(sim.Send({.method = "POST", .path = "/control/latency", .body = bad}).status, 400)
        << bad;
  }
  EXPECT_EQ(sim.Control("GET", "/control/latency")["latency_ms"], 60000);

  sim.Control("POST", "/control/latency", json{{"latency_ms", 0}, {"jitter_ms", 0}});
  EXPECT_EQ(sim.Search(kWatches[0].body, 5000).status, 200);
  sim.Control("POST", "/control/reset");
  const json reset = sim.Control("GET", "/control/latency");
  EXPECT_EQ(reset["latency_ms"], 200);
  EXPECT_EQ(reset["jitter_ms"], 50);
}

// Two connections held at once end together, not one hold after the other: held one after
// the other they would end about a whole hold apart.
TEST_F(TradesimServerLatency, HoldsOnTwoConnectionsRunAtTheSameTime) {
  constexpr double kHold = 1.5;
  Simulator sim({"--latency-ms", "1500"});
  std::latch start(2);
  Clock::time_point ends[2];
  Reply replies[2];
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[i] = sim.Search(kWatches[i].body);
      ends[i] = Clock::now();
    });
  }
  for (auto& client : clients) client.join();
  for (const Reply& reply : replies) {
    EXPECT_EQ(reply.status, 200);
    EXPECT_GE(reply.seconds, kHold);
  }
  EXPECT_LT(std::chrono::duration<double>(ends[0] - ends[1]).count(), kHold / 2);
  EXPECT_LT(std::chrono::duration<double>(ends[1] - ends[0]).count(), kHold / 2);
  EXPECT_EQ(sim.Control("GET", "/control/status")["max_in_flight"], 2);
}

// A hold ends as soon as its client leaves (its thread ends, the log says nothing was sent)
// or the server stops (the process ends at once).
TEST_F(TradesimServerLatency, HoldEndsWhenTheClientLeavesOrTheServerStops) {
  Simulator sim({"--latency-ms", "60000"});
  const std::size_t idle = sim.Threads();
  ASSERT_GT(idle, 0u);
  EXPECT_EQ(sim.Search(kWatches[0].body, 300).code, CURLE_OPERATION_TIMEDOUT);
  json log;
  EXPECT_TRUE(WaitUntil([&] {
    log = sim.Log();
    return log.size() == 1 && log[0]["status"] == -1;
  })) << log;
  EXPECT_EQ(sim.Control("GET", "/control/status")["in_flight"], 0);
  EXPECT_TRUE(WaitUntil([&] { return sim.Threads() == idle; })) << sim.Threads() << " threads";

  std::thread client([&] { EXPECT_NE(sim.Search(kWatches[0].body, 30000).code, CURLE_OK); });
  EXPECT_TRUE(WaitUntil([&] { return sim.Control("GET", "/control/status")["in_flight"] == 1; }));
  double seconds = 0;
  EXPECT_EQ(sim.Stop(&seconds), 0);
  EXPECT_LT(seconds, 1.0);
  client.join();
}

// A hundred clients, each keeping its connection as Vantrel does, two search-and-fetch
// cycles each with every answer held 400 ms: every request is answered, on the connection
// it was kept on, none before its hold. (Answered one after the other, they would take
// 160 s and time out.)
TEST_F(TradesimServerLatency, HundredKeptConnectionsAreAllAnsweredAfterTheirHold) {
  constexpr int kClients = 100;
  constexpr int kCycles = 2;
  Simulator sim({"--latency-ms", "400"});
  std::latch start(kClients);
  std::vector<std::vector<Reply>> replies(kClients);
  std::vector<std::thread> clients;
  const auto began = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      KeptConnection connection(sim.port());
      const Request search{.method = "POST",
                           .path = kSearchPath,
                           .body = kWatches[i % 7].body,
                           .headers = {"Content-Type: application/json"}};
      start.arrive_and_wait();
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        Reply found = connection.Send(search);
        const json answer = found.Json();
        const bool answered = found.status == 200 && answer.is_object();
        replies[i].push_back(std::move(found));
        if (!answered) return;
        std::string path = "/api/trade/fetch/" + answer["result"][0].get<std::string>() +
                           "?query=" + answer["id"].get<std::string>();
        replies[i].push_back(connection.Send({.path = path}));
      }
    });
  }
  for (auto& client : clients) client.join();
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();

  double slowest = 0;
  for (int i = 0; i < kClients; ++i) {
    SCOPED_TRACE("client " + std::to_string(i));
    ASSERT_EQ(replies[i].size(), 2u * kCycles);
    for (std::size_t n = 0; n < replies[i].size(); ++n) {
      const Reply& reply = replies[i][n];
      ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
      EXPECT_EQ(reply.status, 200);
      EXPECT_GE(reply.seconds, 0.4);
      if (n > 0) {
        EXPECT_EQ(reply.connects, 0) << "request " << n << " needed a new connection";
      }
      slowest = std::max(slowest, reply.seconds);
    }
  }
  const json status = sim.Control("GET", "/control/status");
  std::printf(
      "%d kept connections, %d requests each held 400 ms: slowest %.3f s, all in %.3f s, "
      "at most %d held at once\n",
      kClients, 2 * kCycles, slowest, wall, status["max_in_flight"].get<int>());
}

}  // namespace
}  // namespace vantrel::tradesim::testing
