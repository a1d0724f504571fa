// Many threads calling both request routines at once: each call must get its own answer.
// Also run in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "http/object_http_request.h"
#include "http/session_http_request.h"
#include "support/child_process.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using testing::OpenFileDescriptors;
using testing::OpenFileDescriptorsSettled;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::TestServer;
using testing::WaitUntil;
using namespace std::chrono_literals;

// Echoes the request target and body, with a cookie named after the target.
void echo(const ReceivedRequest& request, Peer& peer) {
  const std::string target = request.requestLine.substr(request.requestLine.find(' ') + 1);
  const std::string path = target.substr(0, target.find(' '));
  peer.write(Response(200, "OK", path + "|" + request.body,
                      {"Set-Cookie: c=" + path.substr(1) + "; Path=/"}));
}

TEST(RequestThreads, BothRoutinesRunIndependentlyOnManyThreads) {
  TestServer server(echo, /*tls=*/true);
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  std::atomic<int> failures{0};
  auto batch = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          const std::string id = std::to_string(t) + "-" + std::to_string(round);
          Text headers = "Content-Type: application/json"_t;
          Text received;
          int status = 0;
          const Bytes searched = ObjectHttpRequest({.url = fromUtf8(server.url("/o" + id)),
                                                    .method = 1,
                                                    .body = fromUtf8("{\"id\":\"" + id + "\"}"),
                                                    .receivedCookies = &received,
                                                    .headers = &headers,
                                                    .status = &status});
          if (searched != Bytes("/o" + id + "|{\"id\":\"" + id + "\"}") || status != 200 ||
              toUtf8(received) != "c=o" + id) {
            ++failures;
          }
          Text statusText;
          Text cookies;
          const Text fetched = SessionHttpRequest({.url = fromUtf8(server.url("/s" + id)),
                                                   .receivedCookies = &cookies,
                                                   .statusText = &statusText});
          if (toUtf8(fetched) != "/s" + id + "|" || toUtf8(statusText) != "200 OK" ||
              toUtf8(cookies) != "c=s" + id) {
            ++failures;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  batch();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(server.requests().size(), std::size_t{2 * kThreads * kRounds});
  // The connections the first batch left open are reused: a second batch holds no more
  // descriptors than a few connections more at the most.
  const int descriptors = OpenFileDescriptors();
  batch();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(OpenFileDescriptorsSettled(descriptors), descriptors + 2 * kThreads);
}

// The threads waiting for transfers take turns driving them: a request that hangs on one
// thread neither holds up the requests of another nor outlives its own stop, whichever of
// the two came first, and the second takes over when the first has ended.
TEST(RequestThreads, AHangingRequestHoldsUpNoOtherThread) {
  std::atomic<int> stalled{0};
  std::atomic<int> slowSeen{0};
  TestServer server(
      [&](const ReceivedRequest& request, Peer& peer) {
        if (request.requestLine.find("/stall") != std::string::npos) {
          ++stalled;
          peer.stall(20s);
        } else if (request.requestLine.find("/slow") != std::string::npos) {
          ++slowSeen;
          std::this_thread::sleep_for(500ms);
          echo(request, peer);
        } else {
          echo(request, peer);
        }
      },
      /*tls=*/true);
  const auto quick = [&](int round) {
    const std::string path = "/q" + std::to_string(round);
    return ObjectHttpRequest({.url = fromUtf8(server.url(path))}) == Bytes(path + "|");
  };
  for (const bool hangingFirst : {true, false}) {
    SCOPED_TRACE(hangingFirst ? "the hanging request came first" : "the quick ones came first");
    const int stalledBefore = stalled;
    std::atomic<bool> hangingEnded{false};
    Bytes hangingAnswer;
    // A slow answer on this thread first, so that the hanging request joins while this
    // thread drives the loop, and is left to drive it alone when the answer comes.
    std::jthread slow;
    if (!hangingFirst) {
      const int slowBefore = slowSeen;
      slow = std::jthread([&] { ObjectHttpRequest({.url = fromUtf8(server.url("/slow"))}); });
      ASSERT_TRUE(WaitUntil([&] { return slowSeen > slowBefore; }, 10s));
    }
    std::jthread hanging([&](std::stop_token stop) {
      ScopedStopToken scope(std::move(stop));
      hangingAnswer = ObjectHttpRequest({.url = fromUtf8(server.url("/stall"))});
      hangingEnded = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return stalled > stalledBefore; }, 10s));
    if (slow.joinable()) slow.join();
    int answered = 0;
    for (int round = 0; round < 20; ++round) answered += quick(round);
    EXPECT_EQ(answered, 20);
    EXPECT_FALSE(hangingEnded);
    hanging.request_stop();
    ASSERT_TRUE(WaitUntil([&] { return hangingEnded.load(); }, 10s));
    hanging.join();
    EXPECT_TRUE(hangingAnswer.empty());
  }
}

}  // namespace
}  // namespace vantrel
