/*
 * Drives RequestObject against local test servers and a test proxy, then checks both sides: what
 * the server or proxy received and what Status, StatusText, ResponseBody, GetAllResponseHeaders
 * and LastError report afterwards. Each test creates an object, calls Open with a method and URL,
 * may set headers, credentials, a proxy, options or per-phase timeouts, and only then calls Send.
 * A failed Send returns false and leaves status zero and the body and headers empty. A non-2xx
 * status is still a success. Each test owns its servers, so no state carries from one test to the
 * next.
 */
#include "http/request_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/fake_transfer_seam.h"
#include "http/http_syntax.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::SilentListener;
using testing::TestProxy;
using testing::TestServer;

using Clock = std::chrono::steady_clock;

// Elapsed time on the steady clock as a double, so timing bounds can be written as fractions such
// as 0.7 seconds.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Raw bytes of a Text, so results compare directly with std::string literals.
std::string text(const Text& value) { return value.bytes(); }

// Default handler: a 200 with body "hello" and two extra headers. Tests expect Content-Length
// after these, so the Response helper appends it.
void answer(const ReceivedRequest&, Peer& peer) {
  peer.write(Response(200, "OK", "hello", {"X-One: 1", "Set-Cookie: a=1; Path=/"}));
}

// Both steps are checked with EXPECT, not ASSERT, so the test goes on after a failure. Setting the
// ignore flags to 0x3300 is what lets these objects reach the TLS test server, which a bare Create
// object rejects with TlsFailed.
std::shared_ptr<RequestObject> openObject(const std::string& method, const std::string& url) {
  auto object = RequestObject::Create();
  EXPECT_TRUE(object);
  EXPECT_TRUE(object->Open(fromUtf8(method), fromUtf8(url)));
  object->Option(RequestObject::kOptionSslErrorIgnoreFlags, 0x3300);
  return object;
}

TEST(RequestObject, SendsHeadersInOrderAndReadsTheResponse) {
  TestServer server(answer);
  auto object = openObject("POST", server.url("/p?q=1"));
  EXPECT_TRUE(object->SetRequestHeader("Content-Type"_t, "application/json"_t));
  EXPECT_TRUE(object->SetRequestHeader("Zeta"_t, "1"_t));
  EXPECT_TRUE(object->SetRequestHeader("Accept"_t, "*/*"_t));
  EXPECT_TRUE(object->SetRequestHeader("Alpha"_t, "中文"_t));
  EXPECT_TRUE(object->SetRequestHeader({}, "ignored"_t));  // an empty name adds nothing
  ASSERT_TRUE(object->Send("{\"名\":1}"_t));

  const ReceivedRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "POST /p?q=1 HTTP/1.1");
  // Host comes first, then the headers in the order they were set, then Content-Length; the call
  // with an empty name left no trace.
  const std::vector<std::string> expected = {"Host",   "Content-Type", "Zeta",
                                             "Accept", "Alpha",        "Content-Length"};
  EXPECT_EQ(request.headerNames(), expected);
  EXPECT_EQ(request.header("Alpha"), "中文");
  EXPECT_EQ(request.body, "{\"名\":1}");  // UTF-8 on the wire

  EXPECT_EQ(object->Status(), 200);
  EXPECT_EQ(object->ResponseBody(), Bytes(std::string_view("hello")));
  // Only header lines come back, each ended by CR LF, in the order the server sent them; the
  // status line is not included.
  EXPECT_EQ(text(object->GetAllResponseHeaders()),
            "X-One: 1\r\nSet-Cookie: a=1; Path=/\r\nContent-Length: 5\r\n");
  EXPECT_EQ(text(object->StatusText()), "OK");
}

TEST(RequestObject, ByteBodyGoesOutUnchangedAndEmptyCookieHeaderIsSent) {
  TestServer server(answer);
  auto object = openObject("PUT", server.url("/"));
  // An empty value still puts the header on the wire, as checked below.
  object->SetRequestHeader("Cookie"_t, {});
  // The length 9 is given explicitly because the literal starts with a NUL, which would otherwise
  // yield an empty string.
  const std::string raw("\x00\xff\xfe\x80 body", 9);
  ASSERT_TRUE(object->Send(Bytes(raw)));
  const ReceivedRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "PUT / HTTP/1.1");
  EXPECT_EQ(request.body, raw);
  EXPECT_TRUE(request.hasHeader("Cookie"));
  EXPECT_EQ(request.header("Cookie"), "");
  // libcurl's own additions are held back: the request carries what was set.
  EXPECT_FALSE(request.hasHeader("Content-Type"));
  EXPECT_FALSE(request.hasHeader("Accept"));
  EXPECT_FALSE(request.hasHeader("Expect"));
}

TEST(RequestObject, RefusesHeadersThatWouldSplitTheRequest) {
  TestServer server(answer);
  auto object = openObject("GET", server.url("/"));
  // A newline inside a value or a space inside a name makes the call return false with
  // InvalidHeader, and nothing is added to the request.
  EXPECT_FALSE(object->SetRequestHeader("X-A"_t, Text::fromBytes("1\nInjected: yes")));
  EXPECT_FALSE(object->SetRequestHeader(Text::fromBytes("Bad Name"), "1"_t));
  EXPECT_EQ(object->LastError().code(), RequestError::Code::InvalidHeader);
  // Send still works after the refusals and goes out without the injected line.
  ASSERT_TRUE(object->Send());
  EXPECT_FALSE(server.lastRequest().hasHeader("Injected"));
}

TEST(RequestObject, ResponseBodyKeepsNulBytesAndErrorStatusIsNoFailure) {
  // The explicit length keeps both embedded NUL bytes in the body.
  const std::string body("a\0b\0", 4);
  TestServer server(
      [&](const ReceivedRequest&, Peer& peer) { peer.write(Response(404, "Not Found", body)); });
  auto object = openObject("GET", server.url("/missing"));
  // A 404 is no failure: Send returns true and Status reports the code.
  ASSERT_TRUE(object->Send());
  EXPECT_EQ(object->Status(), 404);
  EXPECT_EQ(object->ResponseBody(), Bytes(body));
}

TEST(RequestObject, FollowsRedirectsUnlessSwitchedOffAndKeepsOnlyTheFinalHeaders) {
  TestServer server([](const ReceivedRequest& request, Peer& peer) {
    if (request.requestLine.starts_with("GET /from ")) {
      peer.write(Response(302, "Found", "moved", {"Location: /to", "X-First: 1"}));
    } else {
      peer.write(Response(200, "OK", "arrived", {"X-Final: 1"}));
    }
  });
  auto follow = openObject("GET", server.url("/from"));
  ASSERT_TRUE(follow->Send());
  EXPECT_EQ(follow->Status(), 200);
  EXPECT_EQ(follow->ResponseBody(), Bytes(std::string_view("arrived")));
  // The 302's own body and X-First header are dropped; only the final response's headers are
  // reported.
  EXPECT_EQ(text(follow->GetAllResponseHeaders()), "X-Final: 1\r\nContent-Length: 7\r\n");

  auto stay = openObject("GET", server.url("/from"));
  // With redirects off, the 302 and its body become the result instead of being followed.
  stay->Option(RequestObject::kOptionEnableRedirects, 0);
  ASSERT_TRUE(stay->Send());
  EXPECT_EQ(stay->Status(), 302);
  EXPECT_EQ(stay->ResponseBody(), Bytes(std::string_view("moved")));
}

TEST(RequestObject, SuppliesAMissingReasonPhrase) {
  TestServer server([](const ReceivedRequest&, Peer& peer) {
    // A status line with a code but no reason phrase.
    peer.write("HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n");
  });
  auto object = openObject("GET", server.url("/"));
  ASSERT_TRUE(object->Send());
  EXPECT_EQ(object->Status(), 404);
  // StatusText is filled in from the code when the server sends no phrase.
  EXPECT_EQ(text(object->StatusText()), "Not Found");
}

// Answers of unusual shape: only the final response's header lines come back, each ended
// by CR LF, and the body as sent.
TEST(RequestObject, AnswerShapes) {
  const struct {
    const char* name;
    std::string answer;
    bool closeAfter;
    int status;  // 0: the request fails
    std::string headers;
    std::string body;
  } cases[] = {
      {"bare LF line ends", "HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\n\nok", false, 200,
       "X-A: 1\r\nContent-Length: 2\r\n", "ok"},
      {"HTTP/1.0, body up to the close", "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\nbody", true, 200,
       "X-A: 1\r\n", "body"},
      {"chunked with a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: "
       "t\r\n\r\n",
       false, 200, "Transfer-Encoding: chunked\r\n", "ok"},
      {"interim response first",
       "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: "
       "1\r\n\r\nx",
       false, 201, "Content-Length: 1\r\n", "x"},
      {"broken chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", true, 0,
       "", ""},
      {"status line only, then close", "HTTP/1.1 200 OK\r\n", true, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case. closeAfter closes the connection, which ends an HTTP/1.0 body
    // delimited by close and cuts off the two failing cases.
    TestServer server([&](const ReceivedRequest&, Peer& peer) {
      peer.write(c.answer);
      if (c.closeAfter) peer.close();
    });
    auto object = openObject("GET", server.url("/"));
    // Send succeeds exactly when a nonzero status is expected. The trailer and the interim 100
    // response add no header lines.
    EXPECT_EQ(object->Send(), c.status != 0) << object->LastError().message();
    EXPECT_EQ(object->Status(), c.status);
    EXPECT_EQ(text(object->GetAllResponseHeaders()), c.headers);
    EXPECT_EQ(object->ResponseBody(), Bytes(c.body));
  }
}

TEST(RequestObject, ToleratesTheFourCertificateErrorsOnlyWhenAskedTo) {
  TestServer server(answer, /*tls=*/true);
  auto tolerant = openObject("GET", server.url("/"));
  EXPECT_TRUE(tolerant->Send());
  EXPECT_EQ(tolerant->Status(), 200);

  // No ignore flags are set here, so the test server's certificate is checked and rejected.
  auto strict = RequestObject::Create();
  ASSERT_TRUE(strict->Open("GET"_t, fromUtf8(server.url("/"))));
  EXPECT_FALSE(strict->Send());
  EXPECT_EQ(strict->LastError().code(), RequestError::Code::TlsFailed);
  EXPECT_EQ(strict->Status(), 0);
  EXPECT_TRUE(strict->ResponseBody().empty());
}

TEST(RequestObject, ServerCredentialsGoOutAsBasic) {
  TestServer server(answer);
  auto object = openObject("GET", server.url("/"));
  object->SetCredentials("user"_t, "pass"_t, RequestObject::kCredentialsForServer);
  ASSERT_TRUE(object->Send());
  // The credentials go out in the first request as a Basic Authorization header, with no challenge
  // needed from the server.
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Basic dXNlcjpwYXNz");
}

TEST(RequestObject, ProxyCredentialsReachTheProxyButNeverTheServerThroughATunnel) {
  TestServer origin(answer, /*tls=*/true);
  TestProxy proxy;
  auto object = openObject("GET", origin.url("/secret"));
  object->SetProxy(RequestObject::kProxySettingNamed, fromUtf8(proxy.address()));
  object->SetRequestHeader("Proxy-Authorization"_t, "Basic dTpw"_t);
  object->SetRequestHeader("X-Origin"_t, "1"_t);
  ASSERT_TRUE(object->Send());
  EXPECT_EQ(object->Status(), 200);

  // The proxy sees a single request, the CONNECT that opens the tunnel, because the GET travels
  // encrypted inside it.
  ASSERT_EQ(proxy.requests().size(), 1u);
  const ReceivedRequest connect = proxy.requests()[0];
  EXPECT_EQ(connect.requestLine,
            "CONNECT 127.0.0.1:" + std::to_string(origin.port()) + " HTTP/1.1");
  // The Proxy-Authorization set on the object rides on the CONNECT, while ordinary headers such as
  // X-Origin stay with the origin request.
  EXPECT_EQ(connect.header("Proxy-Authorization"), "Basic dTpw");
  EXPECT_FALSE(connect.hasHeader("X-Origin"));
  const ReceivedRequest request = origin.lastRequest();
  EXPECT_EQ(request.requestLine, "GET /secret HTTP/1.1");
  EXPECT_FALSE(request.hasHeader("Proxy-Authorization"));
  EXPECT_EQ(request.header("X-Origin"), "1");
}

TEST(RequestObject, PlainRequestsGoThroughTheProxyInAbsoluteForm) {
  TestServer origin(answer);
  TestProxy proxy;
  auto object = openObject("GET", origin.url("/x"));
  object->SetProxy(RequestObject::kProxySettingNamed, fromUtf8(proxy.address()));
  object->SetRequestHeader("Proxy-Authorization"_t, "Basic dTpw"_t);
  ASSERT_TRUE(object->Send());
  EXPECT_EQ(object->ResponseBody(), Bytes(std::string_view("hello")));
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Without TLS there is no tunnel. The proxy receives the full URL in the request line and the
  // Proxy-Authorization header directly.
  EXPECT_EQ(proxy.requests()[0].requestLine, "GET " + origin.url("/x") + " HTTP/1.1");
  EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic dTpw");
}

TEST(RequestObject, ProxyListOfThePlainFormServesPlainHttpOnly) {
  // The second argument selects secure requests. An http= entry serves plain requests only, a bare
  // host serves both, an https= entry serves secure ones, a host without a port gets :80, and an
  // empty list yields no proxy.
  EXPECT_EQ(proxyForScheme("http=127.0.0.1:8080", false), "127.0.0.1:8080");
  EXPECT_EQ(proxyForScheme("http=127.0.0.1:8080", true), "");
  EXPECT_EQ(proxyForScheme("127.0.0.1:8080", true), "127.0.0.1:8080");
  EXPECT_EQ(proxyForScheme("http=a:1;https=b:2", true), "b:2");
  EXPECT_EQ(proxyForScheme("proxyhost", false), "proxyhost:80");
  EXPECT_EQ(proxyForScheme("", false), "");
}

TEST(RequestObject, OpenRefusesWhatIsNoHttpUrl) {
  auto object = RequestObject::Create();
  // The same object is reused for every URL. Each failed Open leaves Send failing and Status at
  // zero.
  for (const char* url : {"ftp://127.0.0.1/", "file:///etc/passwd", "not a url", "http://", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(object->Open("GET"_t, fromUtf8(url)));
    EXPECT_FALSE(object->Send());
    EXPECT_EQ(object->Status(), 0);
  }
}

TEST(RequestObject, FailuresLeaveEveryReadEmpty) {
  // A port that refuses, a name that does not resolve, a server that closes at once, and
  // a reply that is no HTTP.
  int refusedPort;
  {
    // The server ends with this block, so its port is free by the time the case runs and the
    // connection is refused.
    TestServer closed(answer);
    refusedPort = closed.port();
  }
  TestServer hangUp([](const ReceivedRequest&, Peer& peer) { peer.close(); });
  TestServer garbage([](const ReceivedRequest&, Peer& peer) {
    peer.write("garbage\r\n\r\n");
    peer.close();
  });
  TestServer truncated([](const ReceivedRequest&, Peer& peer) {
    // Promises 100 bytes, sends 5, then closes; the short body is a receive failure, not a
    // success.
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
    peer.close();
  });
  TestServer plain(answer);
  struct Case {
    std::string url;
    RequestError::Code code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(refusedPort) + "/", RequestError::Code::ConnectFailed},
      {"http://no-such-host.invalid/", RequestError::Code::ResolveFailed},
      {hangUp.url("/"), RequestError::Code::ReceiveFailed},
      {garbage.url("/"), RequestError::Code::MalformedResponse},
      {truncated.url("/"), RequestError::Code::ReceiveFailed},
      {"https://127.0.0.1:" + std::to_string(plain.port()) + "/", RequestError::Code::TlsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto object = openObject("GET", c.url);
    EXPECT_FALSE(object->Send());
    EXPECT_EQ(object->LastError().code(), c.code) << object->LastError().message();
    EXPECT_EQ(object->Status(), 0);
    EXPECT_TRUE(object->ResponseBody().empty());
    EXPECT_TRUE(object->GetAllResponseHeaders().empty());
  }
}

TEST(RequestObject, HugeHeaderBlockFails) {
  TestServer server([](const ReceivedRequest&, Peer& peer) {
    std::string huge = "HTTP/1.1 200 OK\r\n";
    // 4000 filler lines of about 117 bytes each, well over 400 KB of headers, which makes Send
    // fail with no status.
    for (int i = 0; i < 4000; ++i)
      huge += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'x') + "\r\n";
    peer.write(huge + "Content-Length: 0\r\n\r\n");
  });
  auto object = openObject("GET", server.url("/"));
  EXPECT_FALSE(object->Send());
  EXPECT_EQ(object->Status(), 0);
}

TEST(RequestObject, BodyOverTheLimitCountsAsAFailedRead) {
  // One byte over the default cap.
  const std::size_t size = kMaxResponseBodyBytes + 1;
  TestServer server([&](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    const std::string chunk(1 << 20, 'z');
    // Writes in 1 MiB slices and stops once the client hangs up or the server shuts down, so the
    // handler does not block after the client aborts.
    for (std::size_t sent = 0; sent < size && !peer.stopping();) {
      const std::size_t n = std::min(chunk.size(), size - sent);
      if (!peer.write(std::string_view(chunk).substr(0, n))) break;
      sent += n;
    }
  });
  auto object = openObject("GET", server.url("/"));
  EXPECT_FALSE(object->Send());
  EXPECT_EQ(object->LastError().code(), RequestError::Code::BodyTooLarge);
  // The partial body is discarded rather than kept.
  EXPECT_TRUE(object->ResponseBody().empty());
}

// Each phase has its own stall limit: the one of the phase that stalls decides.
TEST(RequestObject, EachPhaseStallsNoLongerThanItsLimit) {
  TestServer silent([](const ReceivedRequest&, Peer& peer) { peer.stall(20s); });
  TestServer headersThenStall([](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    peer.stall(20s);
  });
  SilentListener handshake;  // takes the TLS hello and never answers it
  struct Case {
    const char* name;
    std::string url;
    // Connect limit; the stalled-handshake case shows it also bounds the TLS handshake.
    int connectMs;
    // Receive limit; it bounds both waiting for the answer and a stall mid-body.
    int receiveMs;
    double expectSeconds;
  } cases[] = {
      {"no answer", silent.url("/"), 5000, 700, 0.7},
      {"stalled body", headersThenStall.url("/"), 5000, 700, 0.7},
      {"stalled handshake", "https://127.0.0.1:" + std::to_string(handshake.port()) + "/", 700,
       5000, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = openObject("GET", c.url);
    // SetTimeouts takes the resolve, connect, send and receive limits in that order.
    object->SetTimeouts(5000, c.connectMs, 5000, c.receiveMs);
    const auto start = Clock::now();
    EXPECT_FALSE(object->Send());
    const double took = secondsSince(start);
    EXPECT_EQ(object->LastError().code(), RequestError::Code::Timeout);
    // Allows 50 ms early and up to 400 ms late against the limit of the phase that stalls.
    EXPECT_GE(took, c.expectSeconds - 0.05);
    EXPECT_LT(took, c.expectSeconds + 0.4);
  }
}

TEST(RequestObject, SlowButSteadyDownloadIsNotCut) {
  TestServer slow([](const ReceivedRequest&, Peer& peer) {
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
    // Eight bytes 250 ms apart take about 2 s in all, but no single gap nears the 1 s limit, so
    // each limit bounds a stall, not the whole transfer.
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(250ms);
      peer.write("x");
    }
  });
  auto object = openObject("GET", slow.url("/"));
  object->SetTimeouts(1000, 1000, 1000, 1000);
  const auto start = Clock::now();
  ASSERT_TRUE(object->Send()) << object->LastError().message();
  EXPECT_GT(secondsSince(start), 1.9);  // twice the limit in all
  EXPECT_EQ(object->ResponseBody(), Bytes(std::string_view("xxxxxxxx")));
}

TEST(RequestObject, CreationFailureGivesNoObject) {
  {
    // While the FailingStep is in scope, handle creation fails and Create returns null; once it
    // ends, creation works again.
    const testing::FailingStep failing(TransferStep::Handle);
    EXPECT_EQ(RequestObject::Create(), nullptr);
  }
  EXPECT_NE(RequestObject::Create(), nullptr);
}

TEST(RequestObject, OpenStartsANewRequestButKeepsSettings) {
  TestServer server(answer);
  auto object = openObject("GET", server.url("/1"));
  object->SetTimeouts(1000, 2000, 3000, 4000);
  object->SetRequestHeader("X-First"_t, "1"_t);
  ASSERT_TRUE(object->Send());
  // A second Open drops the previous response and the headers set before it, but the timeouts and
  // options stay as they were.
  ASSERT_TRUE(object->Open("GET"_t, fromUtf8(server.url("/2"))));
  EXPECT_EQ(object->Status(), 0);  // the previous response is gone
  ASSERT_TRUE(object->Send());
  EXPECT_FALSE(server.lastRequest().hasHeader("X-First"));
  EXPECT_EQ(object->Timeouts().receiveMs, 4000);
  EXPECT_EQ(object->Option(RequestObject::kOptionSslErrorIgnoreFlags), 0x3300);
}

}  // namespace
}  // namespace vantrel
