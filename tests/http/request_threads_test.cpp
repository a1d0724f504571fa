// Many threads calling both request routines at once: each call must get its own answer.
// Also run in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/object_http_request.h"
#include "http/session_http_request.h"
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

}  // namespace
}  // namespace vantrel
