// A transfer loop driven by a thread that owns it: transfers started without blocking run
// side by side and end on the driving thread; a cancelled one ends at once; the bodies in
// flight together stay within a shared budget; a caller blocked in run() on the same loop
// is served too.

#include "http/transfer_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/body_budget.h"
#include "http/curl_easy.h"
#include "http/transfer.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::TestServer;

TransferRequest Get(const std::string& url) {
  TransferRequest request;
  request.url = url;
  return request;
}

// Transfers started on a loop, each with a handle of its own, and their results.
struct Started {
  std::vector<CurlEasy> handles;
  std::vector<TransferResult> results;
  std::thread::id endedOn;

  std::uint64_t Start(TransferLoop& loop, TransferRequest request) {
    handles.push_back(makeEasyHandle());
    return startTransfer(loop, handles.back().get(), std::move(request),
                         [this](TransferResult result) {
                           results.push_back(std::move(result));
                           endedOn = std::this_thread::get_id();
                         });
  }

  // Drives the loop on this thread until `count` transfers have ended.
  bool DriveUntil(TransferLoop& loop, std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (results.size() < count && std::chrono::steady_clock::now() < giveUp) {
      loop.drive(std::chrono::steady_clock::now() + 100ms);
    }
    return results.size() >= count;
  }
};

// Twenty requests to a server that answers each after 300 ms: the one driving thread has
// them all in flight at once, and hears every end itself.
TEST(TransferLoop, AnOwnerRunsManyTransfersSideBySide) {
  std::atomic<int> inFlight{0};
  std::atomic<int> most{0};
  TestServer server([&](const ReceivedRequest&, Peer& peer) {
    const int now = ++inFlight;
    int seen = most;
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    peer.stall(300ms);
    --inFlight;
    peer.write(Response(200, "OK", "answer"));
  });
  TransferLoop loop;
  Started started;
  for (int i = 0; i < 20; ++i) EXPECT_NE(started.Start(loop, Get(server.url("/"))), 0u);
  ASSERT_TRUE(started.DriveUntil(loop, 20));
  EXPECT_EQ(most, 20);
  for (const TransferResult& result : started.results) {
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_EQ(result.body, "answer");
  }
  EXPECT_EQ(started.endedOn, std::this_thread::get_id());
  EXPECT_EQ(loop.active(), 0u);
}

// A cancelled transfer ends as cancelled in the next round; the others go on.
TEST(TransferLoop, ACancelledTransferEndsAtOnce) {
  TestServer server([&](const ReceivedRequest& request, Peer& peer) {
    if (request.requestLine.find("/hang") != std::string::npos) {
      peer.stall(30s);
      return;
    }
    peer.write(Response(200, "OK", "quick"));
  });
  TransferLoop loop;
  Started started;
  const std::uint64_t hanging = started.Start(loop, Get(server.url("/hang")));
  loop.drive(std::chrono::steady_clock::now() + 50ms);
  started.Start(loop, Get(server.url("/quick")));
  loop.cancel(hanging);
  ASSERT_TRUE(started.DriveUntil(loop, 2));
  std::vector<RequestError::Code> codes;
  for (const TransferResult& result : started.results) codes.push_back(result.error.code());
  EXPECT_NE(std::find(codes.begin(), codes.end(), RequestError::Code::Cancelled), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), RequestError::Code::None), codes.end());
}

// Two bodies of 700 KiB in flight at once with a shared budget of 1 MiB: the second piece
// that would take them over fails its transfer as a body over its cap, while each alone
// is within its own cap; once the first has ended, its bytes are free again.
TEST(TransferLoop, BodiesInFlightStayWithinTheSharedBudget) {
  constexpr std::size_t kBody = 700 * 1024;
  std::atomic<bool> release{false};
  TestServer server([&](const ReceivedRequest& request, Peer& peer) {
    const bool held = request.requestLine.find("/held") != std::string::npos;
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody + 1) + "\r\n\r\n");
    peer.write(std::string(kBody, 'x'));
    if (held) {
      while (!release && !peer.stopping()) std::this_thread::sleep_for(10ms);
    }
    peer.write("y");
  });
  BodyBudget budget(1024 * 1024);
  TransferLoop loop;
  Started started;
  TransferRequest held = Get(server.url("/held"));
  held.limits.sharedBodies = &budget;
  started.Start(loop, held);
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while (budget.held() < kBody && std::chrono::steady_clock::now() < giveUp) {
    loop.drive(std::chrono::steady_clock::now() + 20ms);
  }
  ASSERT_EQ(budget.held(), kBody);

  TransferRequest second = Get(server.url("/second"));
  second.limits.sharedBodies = &budget;
  started.Start(loop, second);
  ASSERT_TRUE(started.DriveUntil(loop, 1));
  EXPECT_EQ(started.results[0].error.code(), RequestError::Code::BodyTooLarge);
  EXPECT_EQ(budget.held(), kBody);

  release = true;
  ASSERT_TRUE(started.DriveUntil(loop, 2));
  EXPECT_FALSE(started.results[1].error) << started.results[1].error.message();
  EXPECT_EQ(started.results[1].body.size(), kBody + 1);
  EXPECT_EQ(budget.held(), 0u);

  // Within the budget again, the same request goes through.
  started.Start(loop, second);
  ASSERT_TRUE(started.DriveUntil(loop, 3));
  EXPECT_FALSE(started.results[2].error) << started.results[2].error.message();
}

// A caller blocked in run() on a loop that its owner drives is served by the owner's
// rounds, and the owner is never held up by it.
TEST(TransferLoop, ABlockedCallerIsServedByTheOwnersRounds) {
  TestServer server([&](const ReceivedRequest&, Peer& peer) {
    peer.stall(200ms);
    peer.write(Response(200, "OK", "both"));
  });
  TransferLoop loop;
  std::atomic<bool> blockedDone{false};
  TransferResult blocked;
  std::thread caller([&] {
    CurlEasy easy = makeEasyHandle();
    blocked = performTransfer(loop, easy.get(), Get(server.url("/blocked")));
    blockedDone = true;
  });
  Started started;
  started.Start(loop, Get(server.url("/owned")));
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  while ((!blockedDone || started.results.empty()) && std::chrono::steady_clock::now() < giveUp) {
    loop.drive(std::chrono::steady_clock::now() + 50ms);
  }
  caller.join();
  ASSERT_EQ(started.results.size(), 1u);
  EXPECT_EQ(started.results[0].body, "both");
  EXPECT_EQ(blocked.body, "both");
}

}  // namespace
}  // namespace vantrel
