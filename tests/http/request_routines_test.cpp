// What both request routines share, run through each of them: per-phase stall limits, the
// limits a caller may set (a total deadline, a body cap), the stop signal of the calling
// thread, and the redirect rule.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/stop_signal.h"
#include "common/fake_transfer_seam.h"
#include "common/routine_table.h"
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
using testing::Outcome;
using testing::Routine;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class RequestRoutinesTest : public ::testing::TestWithParam<Routine> {
 protected:
  Outcome call(const std::string& url, const RequestLimits* limits = nullptr) const {
    return GetParam().call(url, {.limits = limits});
  }
  Outcome call(const std::string& url, const testing::Options& options) const {
    return GetParam().call(url, options);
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
TEST_P(RequestRoutinesTest, TrickledAnswerEndsAtTheDeadline) {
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

TEST_P(RequestRoutinesTest, BodyOverTheCapFailsAndABodyAtTheCapArrives) {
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
TEST_P(RequestRoutinesTest, AbsentLimitsLeaveASlowAnswerWhole) {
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
TEST_P(RequestRoutinesTest, StopRequestEndsAHangingRequest) {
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

TEST_P(RequestRoutinesTest, StopRequestedBeforeTheCallSendsNothing) {
  TestServer server([](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK")); });
  std::stop_source source;
  source.request_stop();
  ScopedStopToken scope(source.get_token());
  EXPECT_EQ(call(server.url("/")).error.code(), Code::Cancelled);
  EXPECT_TRUE(server.requests().empty());
}

TEST_P(RequestRoutinesTest, TimeoutsPerPhase) {
  TestServer server([](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK")); });
  const Routine& routine = GetParam();
  const int d = routine.defaultTimeoutMs;
  const struct {
    std::optional<int> seconds;
    PhaseTimeouts expected;
  } cases[] = {
      {std::nullopt, {d, d, d, d}},
      {0, {d, d, d, d}},
      {-5, {d, d, d, d}},
      {20, {20000, 20000, 20000, 20000}},
      {-1, routine.minusOneTimeouts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds.value_or(-100));
    call(server.url("/"), {.timeoutSeconds = c.seconds});
    const PhaseTimeouts t = testing::LastRunRequest().timeouts;
    EXPECT_EQ(t.resolveMs, c.expected.resolveMs);
    EXPECT_EQ(t.connectMs, c.expected.connectMs);
    EXPECT_EQ(t.sendMs, c.expected.sendMs);
    EXPECT_EQ(t.receiveMs, c.expected.receiveMs);
  }
}

// A phase that stalls ends after its limit; a slow but steady answer is never cut. The
// requests run side by side, each on a thread of its own, so the test takes about as long
// as the slowest of them.
TEST_P(RequestRoutinesTest, OneSecondLimitPerPhase) {
  SilentListener silent;  // takes the request or the TLS hello and never answers
  TestServer headersThenStall([](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    peer.stall(20s);
  });
  TestServer slow([](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    trickle(peer, "xxxxx", 600ms);
  });
  struct Case {
    const char* name;
    std::string url;
    Code code;
    std::string body;  // what the routine keeps of it
    double atLeast;    // seconds
    double below;
    Outcome outcome;
    double took = 0;
  };
  const bool partial = GetParam().keepsPartialBody;
  Case cases[] = {
      {"no answer", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", Code::Timeout, "",
       0.95, 5},
      {"stalled handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       Code::Timeout, "", 0.95, 5},
      {"stalled body", headersThenStall.url("/"), Code::Timeout, partial ? "abc" : "", 0.95, 5},
      // Four pauses of 0.6 s between five bytes: never a second without a byte, more than
      // two in all.
      {"slow but steady", slow.url("/"), Code::None, "xxxxx", 2.0, 20},
  };
  {
    std::vector<std::jthread> requests;
    for (Case& c : cases) {
      requests.emplace_back([&c, this] {
        const auto start = Clock::now();
        c.outcome = call(c.url, {.timeoutSeconds = 1});
        c.took = secondsSince(start);
      });
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.error.code(), c.code) << c.outcome.error.message();
    EXPECT_EQ(c.outcome.body, c.body);
    EXPECT_GE(c.took, c.atLeast);
    EXPECT_LT(c.took, c.below);
  }
}

TEST_P(RequestRoutinesTest, BodyOverTheDefaultCapIsAFailedRead) {
  const std::size_t size = kMaxResponseBodyBytes + 1;
  TestServer server([&](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    const std::string chunk(1 << 20, 'z');
    for (std::size_t sent = 0; sent < size && !peer.stopping();) {
      const std::size_t n = std::min(chunk.size(), size - sent);
      if (!peer.write(std::string_view(chunk).substr(0, n))) break;
      sent += n;
    }
  });
  const Outcome outcome = call(server.url("/"));
  EXPECT_EQ(outcome.error.code(), Code::BodyTooLarge);
  EXPECT_LE(outcome.body.size(), kMaxResponseBodyBytes);
}

// An answer whose status line has no three-digit code, or with a carriage return inside a
// line, is a malformed answer: a failure with nothing of it kept, never a success.
TEST_P(RequestRoutinesTest, MalformedStatusOrHeaderLineFails) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"no status code", "HTTP/ked\r\n\r\nzz"},
      {"two-digit code", "HTTP/1.1 20 Short\r\nContent-Length: 2\r\n\r\nzz"},
      {"code below 100", "HTTP/1.1 099 Early\r\nContent-Length: 2\r\n\r\nzz"},
      {"bare CR in a header line",
       "HTTP/1.1 200 OK\r\nX-Note: a\rSet-Cookie: b=c\r\nContent-Length: 2\r\n\r\nzz"},
      {"bare CR in the status line", "HTTP/1.1 200 OK\rX: y\r\nContent-Length: 2\r\n\r\nzz"},
      {"bare CR after 100 Continue",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nX: a\rb\r\nContent-Length: 2\r\n\r\nzz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([&](const ReceivedRequest&, Peer& peer) { peer.write(c.answer); });
    const Outcome outcome = call(server.url("/"));
    EXPECT_EQ(outcome.error.code(), Code::MalformedResponse) << outcome.error.message();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.body.empty());
    if (std::string_view(GetParam().name) == "Session") {
      EXPECT_EQ(outcome.statusText, "712 服务器未响应!");
    }
  }
}

// A request that starts on HTTPS is never redirected down to plain HTTP; HTTPS to HTTPS and
// plain to plain are followed.
TEST_P(RequestRoutinesTest, RedirectsNeverLeaveHttps) {
  auto arrived = [](const ReceivedRequest&, Peer& peer) {
    peer.write(Response(200, "OK", "arrived"));
  };
  TestServer plain(arrived);
  TestServer secure(arrived, /*tls=*/true);
  const struct {
    int status;
    std::string target;
    const TestServer* reached;  // null: refused
  } cases[] = {
      {302, plain.url("/to"), nullptr},
      {307, plain.url("/to"), nullptr},
      {302, secure.url("/to"), &secure},
      {307, secure.url("/to"), &secure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " to " + c.target);
    TestServer from(
        [&](const ReceivedRequest&, Peer& peer) {
          peer.write(Response(c.status, "Moved", "moved", {"Location: " + c.target}));
        },
        /*tls=*/true);
    const std::size_t plainBefore = plain.requests().size();
    const Outcome outcome = call(from.url("/from"));
    if (c.reached) {
      EXPECT_EQ(outcome.error.code(), Code::None) << outcome.error.message();
      EXPECT_EQ(outcome.status, 200);
      EXPECT_EQ(outcome.body, "arrived");
    } else {
      EXPECT_EQ(outcome.error.code(), Code::RedirectRefused) << outcome.error.message();
      EXPECT_EQ(outcome.status, 0);
      EXPECT_TRUE(outcome.body.empty());
      EXPECT_EQ(plain.requests().size(), plainBefore);
    }
  }
  // Plain HTTP may still be redirected to plain HTTP.
  TestServer plainFrom([&](const ReceivedRequest&, Peer& peer) {
    peer.write(Response(302, "Found", "", {"Location: " + plain.url("/to")}));
  });
  EXPECT_EQ(call(plainFrom.url("/")).body, "arrived");
}

INSTANTIATE_TEST_SUITE_P(BothRoutines, RequestRoutinesTest, ::testing::ValuesIn(testing::kRoutines),
                         [](const ::testing::TestParamInfo<Routine>& testCase) {
                           return std::string(testCase.param.name);
                         });

}  // namespace
}  // namespace vantrel
