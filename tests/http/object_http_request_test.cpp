/*
 * Drives ObjectHttpRequest against local test servers and proxies and checks both sides of each
 * call. On one side are the request line and header lines the server received. On the other are
 * what the call returns and what it writes back through the pointer fields of its options. Options
 * are designated-initialiser structs, so each test sets only the fields it checks. Failing calls
 * are checked for empty results and unchanged open descriptors, and an object that cannot be made
 * is checked for leaving every output alone.
 */
#include "http/object_http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/fake_transfer_seam.h"
#include "http/request_object.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::OpenFileDescriptors;
using testing::OpenFileDescriptorsSettled;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::SilentListener;
using testing::TestProxy;
using testing::TestServer;

using Clock = std::chrono::steady_clock;

// T and S convert between UTF-8 and Text, and B wraps raw bytes for comparing response bodies.
Text T(const std::string& utf8) { return fromUtf8(utf8); }
std::string S(const Text& text) { return toUtf8(text); }
Bytes B(std::string_view raw) { return Bytes(raw); }

// Answers every request with "ok" and two cookies.
void answer(const ReceivedRequest&, Peer& peer) {
  peer.write(Response(200, "OK", "ok", {"Set-Cookie: sid=abc; Path=/", "Set-Cookie: lang=cn"}));
}

const char* const kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The search request of the watch cycle: POST of a JSON text over HTTPS.
TEST(ObjectHttpRequest, SearchRequestOnTheWire) {
  TestServer server(answer, /*tls=*/true);
  // The percent escapes must reach the request line unchanged.
  const Text url = T(server.url("/api/trade/search/S11%E8%B5%9B%E5%AD%A3"));
  const Text query = T(R"({"query":{"name":"崇高石"},"sort":{"price":"asc"}})");
  Text headers = "Content-Type: application/json"_t;
  // It is seeded with "stale" so the test sees the call replace the text rather than append to it.
  Text responseHeaders = "stale"_t;
  int status = -1;
  const Bytes body = ObjectHttpRequest({.url = url,
                                        .method = 1,
                                        .body = query,
                                        .headers = &headers,
                                        .responseHeaders = &responseHeaders,
                                        .status = &status});
  EXPECT_EQ(body, B("ok"));
  EXPECT_EQ(status, 200);
  // Each response header line ends in CR LF, and the status line is not included.
  EXPECT_EQ(S(responseHeaders),
            "Set-Cookie: sid=abc; Path=/\r\nSet-Cookie: lang=cn\r\nContent-Length: 2\r\n");

  const ReceivedRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "POST /api/trade/search/S11%E8%B5%9B%E5%AD%A3 HTTP/1.1");
  // Host comes first, then the caller's line, then the added defaults with Referer set to the
  // request's own URL, and last a Content-Length counting the body's UTF-8 bytes.
  const std::vector<std::string> lines = {
      "Host: 127.0.0.1:" + std::to_string(server.port()),
      "Content-Type: application/json",
      "Accept: */*",
      "Referer: " + server.url("/api/trade/search/S11%E8%B5%9B%E5%AD%A3"),
      "Accept-Language: zh-cn",
      std::string("User-Agent: ") + kUserAgent,
      "Content-Length: " + std::to_string(toUtf8(query).size()),
  };
  EXPECT_EQ(request.headerLines, lines);
  EXPECT_EQ(request.body, toUtf8(query));  // UTF-8, not code page 936
  // The caller's block is written back with the defaults appended and joined by CR LF, without
  // Host, Content-Length or a trailing CR LF.
  EXPECT_EQ(S(headers), "Content-Type: application/json\r\nAccept: */*\r\nReferer: " + S(url) +
                            "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kUserAgent);
}

// Method indexes 0 to 6 select the verbs in the table, and an absent, negative or too large index
// sends GET.
TEST(ObjectHttpRequest, MethodIndexOutOfRangeSendsGet) {
  TestServer server(answer);
  const struct {
    std::optional<int> method;
    const char* verb;
  } cases[] = {{std::nullopt, "GET"}, {0, "GET"},    {1, "POST"},  {2, "HEAD"}, {3, "PUT"},
               {4, "OPTIONS"},        {5, "DELETE"}, {6, "TRACE"}, {-1, "GET"}, {8, "GET"},
               {100, "GET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    ObjectHttpRequest({.url = T(server.url("/m")), .method = c.method});
    EXPECT_EQ(server.lastRequest().requestLine, std::string(c.verb) + " /m HTTP/1.1");
  }
}

// -1 keeps the timeouts of a lent object; other values are in the table over both routines.
TEST(ObjectHttpRequest, MinusOneKeepsTheObjectsTimeouts) {
  TestServer server(answer);
  auto object = RequestObject::Create();
  // A distinctive value lets the test see it survive: resolve and receive are read back from the
  // object, and connect from the last run request the test support records.
  object->SetTimeouts(4321, 4321, 4321, 4321);
  ObjectHttpRequest({.url = T(server.url("/")), .timeoutSeconds = -1, .requestObject = object});
  const PhaseTimeouts t = object->Timeouts();
  EXPECT_EQ(t.resolveMs, 4321);
  EXPECT_EQ(t.receiveMs, 4321);
  EXPECT_EQ(testing::LastRunRequest().timeouts.connectMs, 4321);
}

// What the block becomes and which lines reach the wire, by the default-header and
// Connection rules.
TEST(ObjectHttpRequest, HeaderBlockRules) {
  TestServer server(answer);
  const std::string url = server.url("/h");
  // The defaults begin with CR LF so they can follow a caller's line, and substr(2) drops that
  // separator when the block is empty.
  const std::string defaults = "\r\nAccept: */*\r\nReferer: " + url +
                               "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kUserAgent;
  const struct {
    const char* name;
    std::string block;
    int method;
    bool addDefaults;
    bool normalize;
    std::string finalBlock;
    std::vector<std::string> wire;  // request header lines after Host
  } cases[] = {
      {"lower-case content type",
       "content-type: text/plain",
       1,
       true,
       true,
       "Content-Type: text/plain" + defaults,
       {"Content-Type: text/plain", "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
        std::string("User-Agent: ") + kUserAgent, "Content-Length: 0"}},
      {"form content type for POST",
       "",
       1,
       true,
       true,
       defaults.substr(2) + "\r\nContent-Type: application/x-www-form-urlencoded",
       {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
        std::string("User-Agent: ") + kUserAgent, "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: 0"}},
      {"X-Accept suppresses Accept",
       "X-Accept: 1",
       0,
       true,
       true,
       "X-Accept: 1\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\nUser-Agent: " + kUserAgent,
       {"X-Accept: 1", "Referer: " + url, "Accept-Language: zh-cn",
        std::string("User-Agent: ") + kUserAgent}},
      {"keep-alive skipped",
       "Connection: keep-alive\r\nX-A: 1",
       0,
       false,
       true,
       "Connection: keep-alive\r\nX-A: 1",
       {"X-A: 1"}},
      {"Keep-Alive kept",
       "Connection: Keep-Alive\r\nX-A: 1",
       0,
       false,
       true,
       "Connection: Keep-Alive\r\nX-A: 1",
       {"Connection: Keep-Alive", "X-A: 1"}},
      {"lower-case keep-alive skipped after normalising",
       "connection: keep-alive\r\nX-A: 1",
       0,
       false,
       true,
       "Connection: keep-alive\r\nX-A: 1",
       {"X-A: 1"}},
      {"lower-case keep-alive set without normalising",
       "connection: keep-alive\r\nX-A: 1",
       0,
       false,
       false,
       "connection: keep-alive\r\nX-A: 1",
       {"connection: keep-alive", "X-A: 1"}},
      {"one line without defaults",
       "Content-Type: application/json",
       0,
       false,
       true,
       "Content-Type: application/json",
       {"Content-Type: application/json"}},
      {"empty block without defaults", "", 0, false, true, "", {}},
  };
  // A lower-case name is normalised before defaults are added. An empty POST block also gets a
  // form Content-Type at its end, and only the POST cases get Content-Length. An X-Accept line
  // keeps Accept out. A "Connection: keep-alive" line stays in the block but is left off the wire,
  // matched case-sensitively on the value and on the name as it stands after any normalising.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text block = T(c.block);
    ObjectHttpRequest({.url = T(url),
                       .method = c.method,
                       .headers = &block,
                       .addDefaultHeaders = c.addDefaults,
                       .normalizeHeaders = c.normalize});
    EXPECT_EQ(S(block), c.finalBlock);
    std::vector<std::string> wire = server.lastRequest().headerLines;
    ASSERT_FALSE(wire.empty());
    // Host is the first received line and is left out of the expected lists.
    wire.erase(wire.begin());  // Host
    EXPECT_EQ(wire, c.wire);
  }
}

TEST(ObjectHttpRequest, CookiesSentCollectedAndMerged) {
  TestServer server([](const ReceivedRequest& request, Peer& peer) {
    // This path answers with a new sid and with uid=deleted, so a deleted received cookie can be
    // seen removing the sent one.
    if (request.requestLine.starts_with("GET /delete ")) {
      peer.write(
          Response(200, "OK", "", {"Set-Cookie: sid=new; Path=/", "Set-Cookie: uid=deleted"}));
    } else {
      answer(request, peer);
    }
  });
  const struct {
    const char* name;
    const char* path;
    std::optional<std::string> cookies;  // absent: no Cookie header, no merging
    std::optional<std::string> wireCookieLine;
    std::string cookiesAfter;
    std::string received;
  } cases[] = {
      {"absent", "/", std::nullopt, std::nullopt, "", "sid=abc; lang=cn"},
      {"prefixed", "/", "Cookie: a=1", "Cookie:  a=1", "sid=abc; lang=cn; a=1",
       "sid=abc; lang=cn; a=1"},
      {"empty", "/", "", "Cookie:", "sid=abc; lang=cn", "sid=abc; lang=cn"},
      {"merged with deleted", "/delete", "sid=old; uid=7", "Cookie: sid=old; uid=7", "sid=new",
       "sid=new"},
  };
  // "Cookie: a=1" loses its prefix, so the wire line is "Cookie: " followed by " a=1". The
  // received cookies are the Set-Cookie values cut at the first ";", merged in front of the sent
  // ones, so both lists end as "sid=abc; lang=cn; a=1". On /delete, sid=new replaces sid=old and
  // uid=deleted removes uid=7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent list is passed as a null pointer, and the absent case shows that this sends no
    // Cookie line.
    Text cookies = c.cookies ? T(*c.cookies) : Text();
    Text received = "stale"_t;
    ObjectHttpRequest({.url = T(server.url(c.path)),
                       .cookies = c.cookies ? &cookies : nullptr,
                       .receivedCookies = &received});
    const ReceivedRequest request = server.lastRequest();
    const auto line = std::find_if(request.headerLines.begin(), request.headerLines.end(),
                                   [](const std::string& l) { return l.starts_with("Cookie"); });
    if (c.wireCookieLine) {
      ASSERT_NE(line, request.headerLines.end());
      EXPECT_EQ(*line, *c.wireCookieLine);
    } else {
      EXPECT_EQ(line, request.headerLines.end());
    }
    if (c.cookies) {
      EXPECT_EQ(S(cookies), c.cookiesAfter);
    }
    EXPECT_EQ(S(received), c.received);
  }

  // Without merging the prefix still goes, and the list received stays as it came.
  Text cookies = "Cookie: a=1"_t;
  Text received;
  ObjectHttpRequest({.url = T(server.url("/")),
                     .cookies = &cookies,
                     .receivedCookies = &received,
                     .mergeCookies = false});
  // Only the prefix was stripped, which leaves the leading space, and received holds just the two
  // Set-Cookie values.
  EXPECT_EQ(S(cookies), " a=1");
  EXPECT_EQ(S(received), "sid=abc; lang=cn");
}

TEST(ObjectHttpRequest, ByteBodyWinsOverTextBody) {
  TestServer server(answer);
  // The NUL and high bytes must reach the server unchanged, and the byte body must be sent in
  // place of the text body.
  const std::string raw("\x00\x01\xff\xd6\xd0", 5);
  ObjectHttpRequest({.url = T(server.url("/")),
                     .method = 3,
                     .body = "ignored"_t,
                     .bodyBytes = Bytes(raw),
                     .addDefaultHeaders = false});
  EXPECT_EQ(server.lastRequest().body, raw);
}

TEST(ObjectHttpRequest, ErrorStatusReturnsItsBodyAndNulBytesSurvive) {
  // The embedded NUL checks that the body is returned by its length, not cut at the first zero
  // byte.
  const std::string body("not\0found", 9);
  TestServer server(
      [&](const ReceivedRequest&, Peer& peer) { peer.write(Response(404, "Not Found", body)); });
  int status = 0;
  // A 404 still returns its body, and the status is reported as received.
  EXPECT_EQ(ObjectHttpRequest({.url = T(server.url("/")), .status = &status}), Bytes(body));
  EXPECT_EQ(status, 404);
}

TEST(ObjectHttpRequest, ProxyCredentials) {
  TestServer origin(answer, /*tls=*/true);
  TestProxy proxy;
  const Text url = T(origin.url("/"));
  const Text proxyAddress = T(proxy.address());

  // Flags absent (1): a Basic Proxy-Authorization of the code page 936 bytes, to the proxy.
  ObjectHttpRequest(
      {.url = url, .proxy = proxyAddress, .proxyUser = "用户"_t, .proxyPassword = "pw"_t});
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic 08O7pzpwdw==");
  // The origin is reached over TLS through the proxy and must not receive the proxy credentials.
  EXPECT_FALSE(origin.lastRequest().hasHeader("Proxy-Authorization"));

  // Flags 0: credentials for the server, no Proxy-Authorization at all.
  ObjectHttpRequest({.url = url,
                     .proxy = proxyAddress,
                     .proxyUser = "u"_t,
                     .proxyPassword = "p"_t,
                     .credentialFlags = 0});
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_FALSE(proxy.requests()[1].hasHeader("Proxy-Authorization"));
  // With flags 0 the same user and password go to the origin as an Authorization header.
  EXPECT_EQ(origin.lastRequest().header("Authorization"), "Basic dTpw");

  // A user without a proxy sets nothing.
  TestServer direct(answer);
  ObjectHttpRequest({.url = T(direct.url("/")), .proxyUser = "u"_t, .proxyPassword = "p"_t});
  EXPECT_FALSE(direct.lastRequest().hasHeader("Proxy-Authorization"));
  EXPECT_FALSE(direct.lastRequest().hasHeader("Authorization"));
}

TEST(ObjectHttpRequest, ProxyForPlainHttp) {
  TestServer origin(answer);
  TestProxy proxy;
  // Plain HTTP through the proxy sends the absolute URL in the request line.
  const Bytes body = ObjectHttpRequest({.url = T(origin.url("/p")), .proxy = T(proxy.address())});
  EXPECT_EQ(body, B("ok"));
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].requestLine, "GET " + origin.url("/p") + " HTTP/1.1");
}

TEST(ObjectHttpRequest, NoRedirectReturnsTheRedirect) {
  TestServer server([](const ReceivedRequest& request, Peer& peer) {
    if (request.requestLine.starts_with("GET /a ")) {
      peer.write(Response(301, "Moved Permanently", "", {"Location: /b"}));
    } else {
      peer.write(Response(200, "OK", "b"));
    }
  });
  int status = 0;
  // By default the 301 is followed to /b, so the body and status are those of the second answer.
  EXPECT_EQ(ObjectHttpRequest({.url = T(server.url("/a")), .status = &status}), B("b"));
  EXPECT_EQ(status, 200);
  // With noRedirect the 301 itself is the result, with its empty body and its status.
  EXPECT_TRUE(ObjectHttpRequest({.url = T(server.url("/a")), .status = &status, .noRedirect = true})
                  .empty());
  EXPECT_EQ(status, 301);
}

TEST(ObjectHttpRequest, FailedRequestGivesEmptyResults) {
  // This is the port of a server already destroyed, so a connection to it is refused.
  int refusedPort;
  {
    TestServer closed(answer);
    refusedPort = closed.port();
  }
  testing::WarmUpTransfers();
  const int descriptors = OpenFileDescriptors();
  // The cases are a refused connection, an unresolvable host, an unsupported scheme and a
  // malformed URL.
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(refusedPort) + "/",
                                 std::string("http://no-such-host.invalid/"),
                                 std::string("gopher://127.0.0.1/"), std::string("::bad::")}) {
    SCOPED_TRACE(url);
    Text responseHeaders = "stale"_t;
    Text received = "stale"_t;
    Text cookies = "a=1; b=2;"_t;
    int status = -1;
    const Bytes body = ObjectHttpRequest({.url = T(url),
                                          .cookies = &cookies,
                                          .receivedCookies = &received,
                                          .responseHeaders = &responseHeaders,
                                          .status = &status});
    // Each failure empties the body and response headers and sets status to 0, yet the cookie
    // merge still runs, turning "a=1; b=2;" into "a=1; b=2" in both lists.
    EXPECT_TRUE(body.empty());
    EXPECT_TRUE(responseHeaders.empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(S(received), "a=1; b=2");  // the caller's list as merging reshapes it
    EXPECT_EQ(S(cookies), "a=1; b=2");
  }
  // The descriptor count must settle back to the count taken before the loop.
  EXPECT_EQ(OpenFileDescriptorsSettled(descriptors), descriptors);
}

TEST(ObjectHttpRequest, ObjectThatCannotBeMadeLeavesEverythingAlone) {
  Text headers = "x: 1"_t;
  Text cookies = "Cookie: a=1"_t;
  Text received = "r"_t;
  Text responseHeaders = "h"_t;
  int status = 7;
  RequestError error;
  // This makes the handle step fail, so the request object cannot be made.
  const testing::FailingStep failing(TransferStep::Handle);
  const Bytes body = ObjectHttpRequest({.url = "http://127.0.0.1:1/"_t,
                                        .cookies = &cookies,
                                        .receivedCookies = &received,
                                        .headers = &headers,
                                        .responseHeaders = &responseHeaders,
                                        .status = &status,
                                        .error = &error});
  EXPECT_TRUE(body.empty());
  // Unlike a failed transfer, this reports CreateFailed and writes none of the outputs, so each
  // one keeps its seeded value, status 7 included.
  EXPECT_EQ(error.code(), RequestError::Code::CreateFailed);
  EXPECT_EQ(S(headers), "x: 1");
  EXPECT_EQ(S(cookies), "Cookie: a=1");
  EXPECT_EQ(S(received), "r");
  EXPECT_EQ(S(responseHeaders), "h");
  EXPECT_EQ(status, 7);
}

}  // namespace
}  // namespace vantrel
