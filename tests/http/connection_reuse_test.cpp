// Kept-alive connections shared by every request of the process: reuse, transparent
// replacement of a connection the server closed, and a misbehaving server costing one
// request only, through both request routines.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "common/fake_transfer_seam.h"
#include "common/routine_table.h"
#include "support/test_server.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::kRoutines;
using testing::Outcome;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::Routine;
using testing::TestServer;
using Code = RequestError::Code;

void answer(const ReceivedRequest& request, Peer& peer) {
  peer.write(Response(200, "OK", "answer to " + request.body));
}

// Every pair of routines, one after the other, on the same host.
TEST(ConnectionReuse, SecondRequestToTheSameHostReusesTheConnection) {
  for (const Routine& first : kRoutines) {
    for (const Routine& second : kRoutines) {
      SCOPED_TRACE(std::string(first.name) + " then " + second.name);
      TestServer server(answer, /*tls=*/true);
      EXPECT_EQ(first.call(server.url("/a"), {}).error.code(), Code::None);
      const Outcome outcome = second.call(server.url("/b"), {.method = 1, .body = "b"});
      EXPECT_EQ(outcome.error.code(), Code::None) << outcome.error.message();
      EXPECT_EQ(outcome.body, "answer to b");
      EXPECT_EQ(server.connections(), 1);
      EXPECT_EQ(server.requests().size(), 2u);
    }
  }
}

// The server closes a kept-alive connection after its answer, at once or a little later, or
// drops it when the next request comes: the caller never notices, and a POST body goes out
// whole on the new connection.
TEST(ConnectionReuse, ConnectionTheServerClosedIsReplacedTransparently) {
  enum class Close { AfterAnswer, AfterAPause, OnTheNextRequest };
  for (const Close close : {Close::AfterAnswer, Close::AfterAPause, Close::OnTheNextRequest}) {
    for (const Routine& routine : kRoutines) {
      SCOPED_TRACE(std::string(routine.name) + " " + std::to_string(static_cast<int>(close)));
      TestServer server(
          [&](const ReceivedRequest& request, Peer& peer) {
            if (close == Close::OnTheNextRequest && peer.requestNumber() > 1) {
              peer.close();  // no answer at all
              return;
            }
            answer(request, peer);
            if (close == Close::AfterAnswer) peer.close();
            if (close == Close::AfterAPause) {
              peer.stall(50ms);
              peer.close();
            }
          },
          /*tls=*/true);
      EXPECT_EQ(routine.call(server.url("/"), {.method = 1, .body = "one"}).body, "answer to one");
      std::this_thread::sleep_for(150ms);
      const Outcome outcome = routine.call(server.url("/"), {.method = 1, .body = "two"});
      EXPECT_EQ(outcome.error.code(), Code::None) << outcome.error.message();
      EXPECT_EQ(outcome.body, "answer to two");
      EXPECT_EQ(server.connections(), 2);
      EXPECT_EQ(server.lastRequest().body, "two");
    }
  }
}

// An answer cut off on a reused connection fails exactly as the same answer on a fresh
// connection does, and the next request works.
TEST(ConnectionReuse, AnswerCutOffOnAReusedConnectionFailsAsOnAFreshOne) {
  const struct {
    const char* name;
    std::string answer;
  } cuts[] = {
      {"in the header block", "HTTP/1.1 200 OK\r\nContent-Len"},
      {"in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
      {"garbage", "garbage\r\n\r\n"},
  };
  for (const auto& cut : cuts) {
    for (const Routine& routine : kRoutines) {
      SCOPED_TRACE(std::string(routine.name) + " cut " + cut.name);
      Outcome outcomes[2];
      for (const int cutAt : {1, 2}) {  // the first request on a connection, or the second
        std::atomic<bool> cutting{true};
        TestServer server([&](const ReceivedRequest& request, Peer& peer) {
          if (cutting && peer.requestNumber() == cutAt) {
            peer.write(cut.answer);
            peer.close();
          } else {
            answer(request, peer);
          }
        });
        if (cutAt == 2) {
          ASSERT_EQ(routine.call(server.url("/"), {}).error.code(), Code::None);
        }
        outcomes[cutAt - 1] = routine.call(server.url("/"), {});
        cutting = false;
        EXPECT_EQ(routine.call(server.url("/"), {.method = 1, .body = "next"}).body,
                  "answer to next");
      }
      const Outcome& fresh = outcomes[0];
      const Outcome& reused = outcomes[1];
      EXPECT_NE(fresh.error.code(), Code::None);
      EXPECT_EQ(reused.error.code(), fresh.error.code()) << reused.error.message();
      EXPECT_EQ(reused.body, fresh.body);
      EXPECT_EQ(reused.status, fresh.status);
    }
  }
}

// A server that misbehaves on its kept-alive connections (closes them at random, answers a
// reused connection with garbage, stalls mid-answer) costs the one request it spoils, never
// the next one, and never a thread or a file descriptor.
TEST(ConnectionReuse, MisbehavingServerCostsOneRequestAndNoResources) {
  enum Mode { Good, CloseAfterAnswer, CloseWithoutAnswer, GarbageWhenReused, StallMidAnswer };
  std::atomic<int> mode{Good};
  TestServer server(
      [&](const ReceivedRequest& request, Peer& peer) {
        switch (mode.load()) {
          case CloseAfterAnswer:
            answer(request, peer);
            peer.close();
            break;
          case CloseWithoutAnswer:
            peer.close();
            break;
          case GarbageWhenReused:
            if (peer.requestNumber() > 1) {
              peer.write("\x16\x03 not http at all\r\n\r\n");
              peer.close();
            } else {
              answer(request, peer);
            }
            break;
          case StallMidAnswer:
            peer.write("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhalf");
            peer.stall(20s);
            peer.close();
            break;
          default:
            answer(request, peer);
        }
      },
      /*tls=*/true);
  const RequestLimits limits{.totalDeadline = 150ms};
  std::mt19937 random(12345);
  auto round = [&](int i) {
    const Routine& routine = kRoutines[i % 2];
    mode = static_cast<int>(CloseAfterAnswer + random() % 4);
    routine.call(server.url("/bad"), {.limits = &limits});
    mode = Good;
    const std::string body = "good " + std::to_string(i);
    const Outcome next = routine.call(server.url("/good"), {.method = 1, .body = body});
    EXPECT_EQ(next.error.code(), Code::None) << i << " " << next.error.message();
    EXPECT_EQ(next.body, "answer to " + body);
  };

  testing::WarmUpTransfers();
  for (int i = 0; i < 10; ++i) round(i);
  // The server has a thread and a descriptor for each connection the client keeps, now
  // as after the rounds below.
  const int threads = testing::ThreadCount();
  const int descriptors = testing::OpenFileDescriptors();
  for (int i = 10; i < 70; ++i) round(i);
  // At most a connection or two more may be cached or still being closed by the server.
  EXPECT_LE(testing::ThreadCountSettled(threads + 2), threads + 2);
  EXPECT_LE(testing::OpenFileDescriptorsSettled(descriptors + 4), descriptors + 4);
}

}  // namespace
}  // namespace vantrel
