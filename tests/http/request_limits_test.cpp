// The limits a caller may set on a request (a total deadline, a body cap) and the stop signal
// of the calling thread, through both request routines.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/stop_signal.h"
#include "http/object_http_request.h"
#include "http/request_limits.h"
#include "http/session_http_request.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::SilentListener;
using testing::TestServer;

using Clock = std::chrono::steady_clock;
using Code = RequestError::Code;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Outcome {
  RequestError error;
  std::string body;
};

// One of the two routines, called with only a URL and the limits.
struct Routine {
  const char* name;
  std::function<Outcome(const std::string& url, const RequestLimits* limits)> call;
};

const Routine kRoutines[] = {
    {"Object",
     [](const std::string& url, const RequestLimits* limits) {
       Outcome outcome;
       const Bytes body =
           ObjectHttpRequest({.url = fromUtf8(url), .limits = limits, .error = &outcome.error});
       outcome.body = std::string(body.view());
       return outcome;
     }},
    {"Session",
     [](const std::string& url, const RequestLimits* limits) {
       Outcome outcome;
       const Text body =
           SessionHttpRequest({.url = fromUtf8(url), .limits = limits, .error = &outcome.error});
       outcome.body = body.bytes();
       return outcome;
     }},
};

class RequestLimitsTest : public ::testing::TestWithParam<Routine> {
 protected:
  Outcome call(const std::string& url, const RequestLimits* limits = nullptr) const {
    return GetParam().call(url, limits);
  }
};

// Writes `bytes` one at a time, `gap` apart, until done, the client leaves or the server
// stops.
void trickle(Peer& peer, std::string_view bytes, std::chrono::milliseconds gap) {
  for (char byte : bytes) {
    if (peer.stopping() || !peer.write(std::string_view(&byte, 1))) return;
    peer.stall(gap);
  }
}

// Each byte resets a stall limit, so only a deadline for the whole request ends these.
TEST_P(RequestLimitsTest, TrickledAnswerEndsAtTheDeadline) {
  const std::string endlessHeaders = "HTTP/1.1 200 OK\r\n" + std::string(200, 'X');
  const std::string endlessChunks = [] {
    std::string chunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 100; ++i) chunks += "1\r\nx\r\n";
    return chunks;
  }();
  const struct {
    const char* name;
    std::string answer;
    std::size_t fastBytes;  // sent at once, the rest a byte per 100 ms
  } cases[] = {
      {"header lines", endlessHeaders, 17},
      {"chunked body", endlessChunks, endlessChunks.find("\r\n\r\n") + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const ReceivedRequest&, Peer& peer) {
      peer.write(std::string_view(c.answer).substr(0, c.fastBytes));
      trickle(peer, std::string_view(c.answer).substr(c.fastBytes), 100ms);
    });
    const RequestLimits limits{.totalDeadline = 800ms};
    const auto start = Clock::now();
    const Outcome outcome = call(server.url("/"), &limits);
    const double took = secondsSince(start);
    EXPECT_EQ(outcome.error.code(), Code::DeadlineExceeded) << outcome.error.message();
    EXPECT_GE(took, 0.75);
    EXPECT_LT(took, 1.3);
  }
}

TEST_P(RequestLimitsTest, BodyOverTheCapFailsAndABodyAtTheCapArrives) {
  const std::string body(10000, 'b');
  TestServer server(
      [&](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", body)); });
  const struct {
    std::size_t cap;
    Code code;
  } cases[] = {
      {4096, Code::BodyTooLarge}, {body.size() - 1, Code::BodyTooLarge}, {body.size(), Code::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cap);
    const RequestLimits limits{.maxBodyBytes = c.cap};
    const Outcome outcome = call(server.url("/"), &limits);
    EXPECT_EQ(outcome.error.code(), c.code) << outcome.error.message();
    EXPECT_LE(outcome.body.size(), c.cap);
    if (c.code == Code::None) {
      EXPECT_EQ(outcome.body, body);
    }
  }
}

// Without limits a slow answer arrives whole, however long it takes in all, as before.
TEST_P(RequestLimitsTest, AbsentLimitsLeaveASlowAnswerWhole) {
  const std::string body = "0123456789";
  TestServer server([&](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    trickle(peer, body, 120ms);
  });
  const Outcome outcome = call(server.url("/"));
  EXPECT_EQ(outcome.error.code(), Code::None) << outcome.error.message();
  EXPECT_EQ(outcome.body, body);
}

// A stop request reaches a request hanging in any phase and ends it at once, quietly.
TEST_P(RequestLimitsTest, StopRequestEndsAHangingRequest) {
  TestServer silent([](const ReceivedRequest&, Peer& peer) { peer.stall(20s); });
  SilentListener handshake;  // takes the TLS hello and never answers it
  const struct {
    const char* name;
    std::string url;
  } cases[] = {
      {"no answer", silent.url("/")},
      {"stalled handshake", "https://127.0.0.1:" + std::to_string(handshake.port()) + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome;
    std::jthread worker([&](std::stop_token stop) {
      ScopedStopToken scope(std::move(stop));
      outcome = call(c.url);
    });
    std::this_thread::sleep_for(300ms);
    const auto stopAt = Clock::now();
    worker.request_stop();
    worker.join();
    EXPECT_LT(secondsSince(stopAt), 0.3);
    EXPECT_EQ(outcome.error.code(), Code::Cancelled) << outcome.error.message();
    EXPECT_TRUE(outcome.body.empty());
  }
}

TEST_P(RequestLimitsTest, StopRequestedBeforeTheCallSendsNothing) {
  TestServer server([](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK")); });
  std::stop_source source;
  source.request_stop();
  ScopedStopToken scope(source.get_token());
  EXPECT_EQ(call(server.url("/")).error.code(), Code::Cancelled);
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(BothRoutines, RequestLimitsTest, ::testing::ValuesIn(kRoutines),
                         [](const ::testing::TestParamInfo<Routine>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vantrel
