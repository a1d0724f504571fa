/*
 * Tests SessionHttpRequest against a local test server that records each request as it arrived,
 * checking the request line, header lines and body, and the values written back through the
 * optional out-pointers. T and S convert between UTF-8 strings and Text. answer gives a fixed 200
 * reply. linesAfterHost drops the Host line so that cases compare only the headers the routine
 * chose. Failure cases use a scoped FailingStep to make one named transfer step fail, then check
 * the message left in the status text. splitUrl is also tested directly, apart from any transfer.
 */
#include "http/session_http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/fake_transfer_seam.h"
#include "http/url_parts.h"
#include "support/fixtures.h"
#include "support/test_server.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::FailingStep;
using testing::OpenFileDescriptors;
using testing::OpenFileDescriptorsSettled;
using testing::Peer;
using testing::ReceivedRequest;
using testing::Response;
using testing::SilentListener;
using testing::TestProxy;
using testing::TestServer;
using testing::WarmUpTransfers;

using Clock = std::chrono::steady_clock;

// Converts from UTF-8 at the boundary, so that cases can be written as plain string literals and
// compared as std::string.
Text T(const std::string& utf8) { return fromUtf8(utf8); }
std::string S(const Text& text) { return toUtf8(text); }

// Fixed 200 reply with body "ok", for tests that look only at what the routine sent.
void answer(const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", "ok")); }

// The lines the routine adds when defaults are on, in the order they reach the wire; cases compare
// whole vectors, so the order matters as much as the text.
const std::vector<std::string> kDefaultLines = {
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Accept: text/html, application/xhtml+xml, */*",
    "Accept-Encoding: gbk, GB2312",
    "Accept-Language: zh-cn",
    "Cache-Control: no-cache",
};

// Header lines of the last request after Host (which libcurl puts first).
std::vector<std::string> linesAfterHost(const TestServer& server) {
  std::vector<std::string> lines = server.lastRequest().headerLines;
  // Only a first line starting with "Host: " is dropped, so a test that checks Host itself reads
  // headerLines directly.
  if (!lines.empty() && lines.front().starts_with("Host: ")) lines.erase(lines.begin());
  return lines;
}

// The fetch request of the watch cycle: a GET over HTTPS with the five default lines, and the
// UTF-8 JSON answer back byte for byte.
TEST(SessionHttpRequest, FetchRequestOnTheWire) {
  const std::string json = ReadFixture("fetch-answer.json");
  // Stops here if the fixture is missing, because an empty answer would make the byte comparison
  // below pass trivially.
  ASSERT_FALSE(json.empty());
  TestServer server(
      [&](const ReceivedRequest&, Peer& peer) {
        peer.write(Response(200, "OK", json, {"Content-Type: application/json; charset=utf-8"}));
      },
      /*tls=*/true);
  Text statusText;
  Text responseHeaders;
  // Method 0 is GET, as MethodIndexes also checks.
  const Text body = SessionHttpRequest({.url = T(server.url("/api/trade/fetch/a1,b2,c3?query=Q9")),
                                        .method = 0,
                                        .responseHeaders = &responseHeaders,
                                        .statusText = &statusText});
  EXPECT_EQ(body.bytes(), json);  // UTF-8 as received, not decoded
  EXPECT_EQ(S(statusText), "200 OK");
  // The raw header block starts with the status line and keeps the blank line that ends it, so
  // callers get the exact CRLF framing.
  EXPECT_TRUE(S(responseHeaders).starts_with("HTTP/1.1 200 OK\r\nContent-Type: "));
  EXPECT_TRUE(S(responseHeaders).ends_with("\r\n\r\n"));

  const ReceivedRequest request = server.lastRequest();
  EXPECT_EQ(request.requestLine, "GET /api/trade/fetch/a1,b2,c3?query=Q9 HTTP/1.1");
  // Host comes first and carries the loopback address and the server's port.
  EXPECT_EQ(request.headerLines.front(), "Host: 127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(linesAfterHost(server), kDefaultLines);
  EXPECT_TRUE(request.body.empty());
}

TEST(SessionHttpRequest, MethodIndexes) {
  TestServer server(answer);
  // Indexes 1, 3 and 5 pick POST, PUT and DELETE; no index, a negative one and the out-of-range 8
  // and 100 all fall back to GET.
  const struct {
    std::optional<int> method;
    std::string requestLine;
  } cases[] = {{std::nullopt, "GET /m HTTP/1.1"}, {-1, "GET /m HTTP/1.1"}, {8, "GET /m HTTP/1.1"},
               {100, "GET /m HTTP/1.1"},          {1, "POST /m HTTP/1.1"}, {3, "PUT /m HTTP/1.1"},
               {5, "DELETE /m HTTP/1.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requestLine);
    SessionHttpRequest({.url = T(server.url("/m")), .method = c.method});
    EXPECT_EQ(server.lastRequest().requestLine, c.requestLine);
  }
  // A POST without a body sends an empty one.
  SessionHttpRequest({.url = T(server.url("/m")), .method = 1});
  EXPECT_EQ(server.lastRequest().header("Content-Length"), "0");
}

// Unlike the request object, the session sends a text body as its code page 936 bytes; a
// byte body wins over it.
TEST(SessionHttpRequest, BodiesGoOutAsBytes) {
  TestServer server(answer);
  SessionHttpRequest({.url = T(server.url("/")), .method = 1, .body = "中文"_t});
  EXPECT_EQ(server.lastRequest().body, "\xd6\xd0\xce\xc4");
  // The length is given because of the NUL, so all three bytes, including 0xff, reach the request.
  const std::string raw("\x00\x01\xff", 3);
  SessionHttpRequest(
      {.url = T(server.url("/")), .method = 3, .body = "ignored"_t, .bodyBytes = Bytes(raw)});
  EXPECT_EQ(server.lastRequest().body, raw);
}

TEST(SessionHttpRequest, CracksUrls) {
  // Each case shows one splitting rule. The scheme is case-insensitive. User info is dropped. A
  // fragment is kept in extra like a query. A bracketed IPv6 host keeps its brackets. A missing
  // path stays empty rather than becoming "/".
  const struct {
    std::string url;
    bool secure;
    std::string host;
    int port;
    std::string path;
    std::string extra;
  } cases[] = {
      {"https://h/a/b?x=1", true, "h", 443, "/a/b", "?x=1"},
      {"http://h:81", false, "h", 81, "", ""},
      {"https://h?q=1", true, "h", 443, "", "?q=1"},
      {"HTTP://user:pw@h:8080/p#f", false, "h", 8080, "/p", "#f"},
      {"http://[::1]:9/", false, "[::1]", 9, "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<UrlParts> parts = splitUrl(c.url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->secure, c.secure);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->extra, c.extra);
  }
  // Rejected in turn: an unknown scheme, an empty host, an empty port, a port above 65535, a port
  // with a non-digit, no scheme, a space in the path, and an empty string.
  for (const char* url : {"ftp://h/", "http://", "http://:80/", "http://h:/", "http://h:99999/",
                          "http://h:8x/", "h/path", "http://h/a b", ""}) {
    EXPECT_FALSE(splitUrl(url)) << url;
  }
}

TEST(SessionHttpRequest, ObjectNameOnTheWire) {
  TestServer server(answer);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const struct {
    std::string url;
    std::string requestLine;
  } cases[] = {
      {base + "/a/b?x=1", "GET /a/b?x=1 HTTP/1.1"},
      {base, "GET / HTTP/1.1"},
      {base + "?x=1", "GET / HTTP/1.1"},  // no path: the query is not sent
  };
  // The request line shows the object name actually sent: an empty path goes out as "/".
  for (const auto& c : cases) {
    SessionHttpRequest({.url = T(c.url)});
    EXPECT_EQ(server.lastRequest().requestLine, c.requestLine);
  }
}

TEST(SessionHttpRequest, HeaderBlockRules) {
  TestServer server(answer);
  // Puts the given lines first, then the defaults. With form set, the form content type goes just
  // before the last default line, Cache-Control. For example, withDefaults({}, true) gives
  // User-Agent, Accept, Accept-Encoding, Accept-Language, the form Content-Type, then
  // Cache-Control.
  auto withDefaults = [](std::vector<std::string> lines, bool form = false) {
    std::vector<std::string> all = kDefaultLines;
    if (form) {
      all.insert(all.end() - 1, "Content-Type: application/x-www-form-urlencoded");
    }
    all.insert(all.begin(), lines.begin(), lines.end());
    return all;
  };
  // The cases mark out the rules. X-Accept takes Accept's place. A lower-case user-agent replaces
  // the default one and is re-cased. A POST gets the form type only if it has no Content-Type of
  // its own. Lower-case "keep-alive" is dropped when another line follows it, but kept alone or
  // when written "Keep-Alive". Without normalising, the case a caller wrote is kept.
  const struct {
    const char* name;
    std::string headers;
    std::optional<int> method;
    bool addDefaults;
    bool normalize;
    std::vector<std::string> wire;
  } cases[] = {
      {"X-Accept suppresses Accept",
       "X-Accept: 1",
       0,
       true,
       true,
       {"X-Accept: 1", kDefaultLines[0], kDefaultLines[2], kDefaultLines[3], kDefaultLines[4]}},
      {"user-agent kept and normalised",
       "user-agent: x",
       0,
       true,
       true,
       {"User-Agent: x", kDefaultLines[1], kDefaultLines[2], kDefaultLines[3], kDefaultLines[4]}},
      {"POST with JSON gets no form type", "Content-Type: application/json", 1, true, true,
       withDefaults({"Content-Type: application/json"})},
      {"POST without headers gets the form type", "", 1, true, true, withDefaults({}, true)},
      {"keep-alive followed by another line goes", "Connection: keep-alive\r\nX-A: 1", 0, true,
       true, withDefaults({"X-A: 1"})},
      {"keep-alive alone stays",
       "Connection: keep-alive",
       0,
       false,
       true,
       {"Connection: keep-alive"}},
      {"Keep-Alive stays", "Connection: Keep-Alive\r\nX-A: 1", 0, true, true,
       withDefaults({"Connection: Keep-Alive", "X-A: 1"})},
      {"not normalised", "x-low: 1", 0, false, false, {"x-low: 1"}},
      {"nothing at all", "", 0, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text statusText;
    const Text headers = T(c.headers);
    SessionHttpRequest({.url = T(server.url("/")),
                        .method = c.method,
                        .headers = headers,
                        .statusText = &statusText,
                        .addDefaultHeaders = c.addDefaults,
                        .normalizeHeaders = c.normalize});
    // A 200 here shows the header block was accepted, and not turned into a failure message.
    EXPECT_EQ(S(statusText), "200 OK");
    std::vector<std::string> wire = linesAfterHost(server);
    // Content-Length depends on the method and body, not on the header rules under test, so it is
    // filtered out.
    std::erase_if(wire, [](const std::string& l) { return l.starts_with("Content-Length"); });
    EXPECT_EQ(wire, c.wire);
  }
}

TEST(SessionHttpRequest, CookieLines) {
  // The rules, case by case. A plain list becomes one Cookie line. A value already starting
  // "Cookie:" goes out as written. A cookie line already in the header block wins, so the list is
  // not added, and that line arrives re-cased. An empty list adds nothing.
  TestServer server(answer);
  const struct {
    const char* name;
    std::string cookies;
    std::string headers;
    std::vector<std::string> cookieLines;
  } cases[] = {
      {"list", "a=1; b=2", "", {"Cookie: a=1; b=2"}},
      {"prefixed list appended unchanged", "Cookie: a=1", "", {"Cookie: a=1"}},
      {"block already has one", "a=1", "cookie: z=9", {"Cookie: z=9"}},
      {"empty", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text cookies = T(c.cookies);
    SessionHttpRequest({.url = T(server.url("/")), .cookies = &cookies, .headers = T(c.headers)});
    std::vector<std::string> lines = server.lastRequest().headerLines;
    // The filter is case-sensitive, so the block's lower-case cookie line is only counted because
    // normalising re-cased it.
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("Cookie"); });
    EXPECT_EQ(lines, c.cookieLines);
  }
}

TEST(SessionHttpRequest, ResponseCookiesLocationAndStatus) {
  TestServer server([](const ReceivedRequest&, Peer& peer) {
    // A 404 whose Set-Cookie lines differ in letter case, plus a lower-case location line.
    peer.write(Response(404, "Not Found", "gone",
                        {"Set-Cookie: sid=abc; Path=/", "set-cookie: k=v", "Set-Cookie: lang=cn",
                         "location: /next"}));
  });
  // In none of the expected values does the lower-case set-cookie line's k=v appear, while the
  // lower-case location is still reported. Received cookies are appended to what the variable
  // held: "x=1; " gives "x=1; sid=abc; lang=cn". With a list, new values replace same-named ones
  // and come first: "sid=old; uid=7" becomes "sid=abc; lang=cn; uid=7". An empty list stays empty.
  const struct {
    const char* name;
    std::string receivedBefore;
    std::optional<std::string> cookies;
    std::string received;
    std::string cookiesAfter;
  } cases[] = {
      {"empty list", "", std::nullopt, "sid=abc; lang=cn", ""},
      {"appended", "x=1; ", std::nullopt, "x=1; sid=abc; lang=cn", ""},
      {"merged", "", "sid=old; uid=7", "sid=abc; lang=cn; uid=7", "sid=abc; lang=cn; uid=7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text received = T(c.receivedBefore);
    Text cookies = c.cookies ? T(*c.cookies) : Text();
    Text location;
    Text statusText;
    const Text body = SessionHttpRequest({.url = T(server.url("/")),
                                          .cookies = &cookies,
                                          .receivedCookies = &received,
                                          .location = &location,
                                          .statusText = &statusText});
    // A non-2xx answer is not a failure: its body and status line come back as usual.
    EXPECT_EQ(S(body), "gone");
    EXPECT_EQ(S(statusText), "404 Not Found");
    EXPECT_EQ(S(location), "/next");
    EXPECT_EQ(S(received), c.received);
    EXPECT_EQ(S(cookies), c.cookiesAfter);
  }
}

// With a cookie list the request keeps the cookies that redirects set, for the next hop.
// They belong to that one request: a later request, whatever handle it is given, sends
// only its own.
TEST(SessionHttpRequest, CookiesSetOnARedirectStayWithThatRequest) {
  TestServer server([](const ReceivedRequest& request, Peer& peer) {
    if (request.requestLine.starts_with("GET /a ")) {
      peer.write(Response(302, "Found", "", {"Set-Cookie: hop=1; Path=/", "Location: /b"}));
    } else {
      peer.write(Response(200, "OK", "b"));
    }
  });
  auto cookieLines = [&] {
    std::vector<std::string> lines = server.lastRequest().headerLines;
    std::erase_if(lines, [](const std::string& l) { return !l.starts_with("Cookie"); });
    return lines;
  };
  Text cookies = "a=1"_t;
  EXPECT_EQ(S(SessionHttpRequest({.url = T(server.url("/a")), .cookies = &cookies})), "b");
  // The hop's cookie goes out as its own line ahead of the caller's list.
  EXPECT_EQ(cookieLines(), std::vector<std::string>({"Cookie: hop=1", "Cookie: a=1"}));
  // Repeated several times, so that no later request, on any connection, carries the redirect's
  // cookie.
  for (int again = 0; again < 3; ++again) {
    EXPECT_EQ(S(SessionHttpRequest({.url = T(server.url("/b"))})), "b");
    EXPECT_EQ(cookieLines(), std::vector<std::string>());
  }
}

TEST(SessionHttpRequest, NoRedirectGivesTheLocation) {
  TestServer server([](const ReceivedRequest& request, Peer& peer) {
    if (request.requestLine.starts_with("GET /a ")) {
      peer.write(Response(302, "Found", "", {"Location: /b"}));
    } else {
      peer.write(Response(200, "OK", "b"));
    }
  });
  Text location = "untouched"_t;
  // Redirects are followed by default, and the caller's location is written only when the final
  // response has one.
  EXPECT_EQ(S(SessionHttpRequest({.url = T(server.url("/a")), .location = &location})), "b");
  EXPECT_EQ(S(location), "untouched");  // the final response has no Location line
  Text statusText;
  // With noRedirect the 302 itself is the result, so its status and Location are reported.
  SessionHttpRequest({.url = T(server.url("/a")),
                      .noRedirect = true,
                      .location = &location,
                      .statusText = &statusText});
  EXPECT_EQ(S(statusText), "302 Found");
  EXPECT_EQ(S(location), "/b");
}

TEST(SessionHttpRequest, BodyWithNulByte) {
  // The explicit length keeps the bytes after the NUL, seven in all.
  const std::string raw("abc\0def", 7);
  TestServer server(
      [&](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", raw)); });
  Bytes responseBody;
  // The text result ends at the NUL, while responseBody keeps all seven bytes.
  EXPECT_EQ(S(SessionHttpRequest({.url = T(server.url("/")), .responseBody = &responseBody})),
            "abc");
  EXPECT_EQ(responseBody, Bytes(raw));
}

TEST(SessionHttpRequest, CharsetDetection) {
  const std::string chinese = "中文页面";
  // Text holds its bytes in code page 936, so bytes() is the form a decoded UTF-8 page is expected
  // to take.
  const std::string gbk = toUtf8(T(chinese)).empty() ? "" : T(chinese).bytes();  // code page 936
  // 1100 spaces push the meta tag past the first 1024 bytes, the only part searched for a charset.
  const std::string padding(1100, ' ');
  // Only a utf-8 or big5 charset changes the bytes. A gbk or gb2312 page, in either case, comes
  // back as it was. An unknown charset gives an empty result. An invalid UTF-8 byte becomes '?'. A
  // tag split by a line break, or lying past the first 1024 bytes, is ignored.
  const struct {
    const char* name;
    std::string page;
    std::string expected;  // the result's bytes
  } cases[] = {
      {"utf-8 decoded", "<meta charset=\"utf-8\">" + chinese, "<meta charset=\"utf-8\">" + gbk},
      {"utf-8 in content attribute",
       "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + chinese,
       "<html><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">" + gbk},
      {"gbk not decoded", "<meta charset=gbk>" + gbk, "<meta charset=gbk>" + gbk},
      {"gb2312 not decoded", "<meta charset=gb2312>" + gbk, "<meta charset=gb2312>" + gbk},
      {"GB2312 decoded", "<META CHARSET=GB2312>" + gbk, "<META CHARSET=GB2312>" + gbk},
      {"tag in any case", "<mEtA Charset=UTF-8>" + chinese, "<mEtA Charset=UTF-8>" + gbk},
      {"big5 decoded", "<meta charset=big5>\xa4\xa4", "<meta charset=big5>" + T("中").bytes()},
      {"after 1024 bytes not seen", padding + "<meta charset=utf-8>" + chinese,
       padding + "<meta charset=utf-8>" + chinese},
      {"across a line break not seen", "<meta\ncharset=utf-8>" + chinese,
       "<meta\ncharset=utf-8>" + chinese},
      {"unknown charset gives nothing", "<meta charset=x-no-such-set>abc", ""},
      {"invalid utf-8 becomes ?", "<meta charset=utf-8>\xff", "<meta charset=utf-8>?"},
      {"no meta tag", "{\"a\":\"" + chinese + "\"}", "{\"a\":\"" + chinese + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A server per case, each answering with that case's page.
    TestServer server(
        [&](const ReceivedRequest&, Peer& peer) { peer.write(Response(200, "OK", c.page)); });
    Bytes responseBody;
    const Text body =
        SessionHttpRequest({.url = T(server.url("/")), .responseBody = &responseBody});
    EXPECT_EQ(body.bytes(), c.expected);
    // Whatever happens to the text result, responseBody holds the page exactly as received.
    EXPECT_EQ(responseBody, Bytes(c.page));
  }
}

TEST(SessionHttpRequest, CredentialsAndProxies) {
  TestServer origin(answer, /*tls=*/true);
  TestServer plainOrigin(answer);
  TestProxy proxy;

  // Server credentials only with both user and password.
  SessionHttpRequest({.url = T(plainOrigin.url("/")), .user = "u"_t, .password = ""_t});
  EXPECT_FALSE(plainOrigin.lastRequest().hasHeader("Authorization"));
  SessionHttpRequest({.url = T(plainOrigin.url("/")), .user = "u"_t, .password = "p"_t});
  EXPECT_EQ(plainOrigin.lastRequest().header("Authorization"), "Basic dTpw");

  // Proxy credentials without a proxy: set, but nothing goes to any proxy.
  SessionHttpRequest({.url = T(plainOrigin.url("/")), .proxyUser = "u"_t, .proxyPassword = "p"_t});
  EXPECT_FALSE(plainOrigin.lastRequest().hasHeader("Proxy-Authorization"));

  // HTTPS through the proxy: a tunnel; the credentials reach the proxy only.
  Text statusText;
  // For HTTPS the proxy sees only the CONNECT and its credentials; the request itself travels
  // through the tunnel.
  EXPECT_EQ(S(SessionHttpRequest({.url = T(origin.url("/s")),
                                  .proxy = T(proxy.address()),
                                  .proxyUser = "u"_t,
                                  .proxyPassword = "p"_t,
                                  .statusText = &statusText})),
            "ok");
  EXPECT_EQ(S(statusText), "200 OK");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].requestLine.starts_with("CONNECT 127.0.0.1:"));
  EXPECT_EQ(proxy.requests()[0].header("Proxy-Authorization"), "Basic dTpw");
  EXPECT_FALSE(origin.lastRequest().hasHeader("Proxy-Authorization"));

  // Plain HTTP through the proxy ("http=" list): absolute form.
  EXPECT_EQ(S(SessionHttpRequest({.url = T(plainOrigin.url("/p")), .proxy = T(proxy.address())})),
            "ok");
  // The plain request is the proxy's second one, sent in absolute form with the full origin URL.
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(proxy.requests()[1].requestLine, "GET " + plainOrigin.url("/p") + " HTTP/1.1");
}

// Every message a failing step can store, and the empty result with it.
TEST(SessionHttpRequest, FailureMessages) {
  // The server is destroyed at the end of the block, so its port has no listener and the
  // connection is refused.
  int refusedPort;
  {
    TestServer closed(answer);
    refusedPort = closed.port();
  }
  TestServer server(answer);
  // Three broken peers: one closes without a reply, one sends a head with no valid status line,
  // and one sends 3000 filler lines of 112 bytes each, about 336,000 bytes of headers.
  TestServer hangUp([](const ReceivedRequest&, Peer& peer) { peer.close(); });
  TestServer garbage([](const ReceivedRequest&, Peer& peer) {
    peer.write("garbage\r\n\r\n");
    peer.close();
  });
  TestServer hugeHeaders([](const ReceivedRequest&, Peer& peer) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 3000; ++i) head += "X-Filler: " + std::string(100, 'x') + "\r\n";
    peer.write(head + "Content-Length: 0\r\n\r\n");
  });
  SilentListener silent;
  const std::string ok = server.url("/");
  // With a one-second timeout, the silent listener over HTTPS ends in the send message, and over
  // plain HTTP in the no-response message.
  const std::string silentHttps = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  const struct {
    const char* message;
    std::string url;
    // Defaults let most cases give only the message, the URL and the failing step.
    TransferStep failing = TransferStep::None;
    std::string headers = {};
    bool normalize = true;
    std::string cookies = {};
    bool noRedirect = false;
    std::optional<int> timeoutSeconds = std::nullopt;
  } cases[] = {
      {"700 当前系统不支持WinHttp服务!", ok, TransferStep::Library},
      {"701 解析URL地址失败!", "ftp://127.0.0.1/"},
      {"701 解析URL地址失败!", "http://"},
      {"701 解析URL地址失败!", "http://127.0.0.1:70000/"},
      {"701 解析URL地址失败!", "not a url"},
      {"701 解析URL地址失败!", ok, TransferStep::Url},
      {"702 创建WinHttp会话失败!", ok, TransferStep::Handle},
      {"705 设置超时时间失败!", ok, TransferStep::Timeouts},
      {"703 创建WinHttp连接失败!", "http://" + std::string(300, 'h') + "/"},
      {"703 创建WinHttp连接失败!", ok, TransferStep::Target},
      {"704 创建WinHttp请求失败!", ok, TransferStep::Method},
      {"707 设置代理凭证失败!", ok, TransferStep::Credentials},
      {"忽略错误/证书错误  失败！", ok, TransferStep::Certificates},
      {"708 禁止自动设置Cookies失败!", ok, TransferStep::Cookies},
      {"708 禁止自动设置Cookies失败!", ok, TransferStep::Cookies, {}, true, "a=1"},
      {"709 重定向设置失败!", ok, TransferStep::Redirects, {}, true, {}, true},
      {"710 设置协议头失败!", ok, TransferStep::None, "no colon here", false},
      {"710 设置协议头失败!", ok, TransferStep::None, "X-A: 1\nInjected: 1", true},
      {"710 设置协议头失败!", ok, TransferStep::Headers},
      {"711 发送请求失败!", "http://127.0.0.1:" + std::to_string(refusedPort) + "/"},
      {"711 发送请求失败!", "http://no-such-host.invalid/"},
      {"711 发送请求失败!", "https://127.0.0.1:" + std::to_string(server.port()) + "/"},
      {"711 发送请求失败!", silentHttps, TransferStep::None, {}, true, {}, false, 1},
      {"711 发送请求失败!", ok, TransferStep::Send},
      {"712 服务器未响应!", hangUp.url("/")},
      {"712 服务器未响应!", garbage.url("/")},
      {"712 服务器未响应!", hugeHeaders.url("/")},
      {"712 服务器未响应!",
       "http://127.0.0.1:" + std::to_string(silent.port()) + "/",
       TransferStep::None,
       {},
       true,
       {},
       false,
       1},
  };
  // Runs before the descriptors are counted, so the baseline is taken after it.
  WarmUpTransfers();
  const int descriptors = OpenFileDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + std::string(" ") + c.url.substr(0, 60));
    // Scoped to one iteration, so each case fails at most its own step.
    const FailingStep failing(c.failing);
    Text statusText;
    // Out-parameters start with marker values, so the checks below show that a failure writes only
    // the status text and leaves the rest as they were.
    Text responseHeaders = "rh"_t;
    Text location = "loc"_t;
    Text received = "rc"_t;
    Text cookies = T(c.cookies);
    Bytes responseBody(std::string_view("rb"));
    const Text body = SessionHttpRequest({.url = T(c.url),
                                          .cookies = &cookies,
                                          .receivedCookies = &received,
                                          .headers = T(c.headers),
                                          .responseHeaders = &responseHeaders,
                                          .noRedirect = c.noRedirect,
                                          .timeoutSeconds = c.timeoutSeconds,
                                          .location = &location,
                                          .statusText = &statusText,
                                          .responseBody = &responseBody,
                                          .normalizeHeaders = c.normalize});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(S(statusText), c.message);
    EXPECT_EQ(S(responseHeaders), "rh");
    EXPECT_EQ(S(location), "loc");
    EXPECT_EQ(S(received), "rc");
    // The cookie list keeps the caller's value, including "a=1" in the case that has one.
    EXPECT_EQ(S(cookies), c.cookies);
    EXPECT_EQ(responseBody, Bytes(std::string_view("rb")));
  }
  // Kept-alive connections to the servers of earlier tests may be found dead and closed
  // meanwhile: never more descriptors than before.
  EXPECT_LE(OpenFileDescriptorsSettled(descriptors), descriptors);

  // Both kinds of credentials report the same message.
  const FailingStep failing(TransferStep::Credentials);
  for (const bool proxyCredentials : {false, true}) {
    Text statusText;
    const Text body =
        proxyCredentials
            ? SessionHttpRequest({.url = T(ok),
                                  .proxyUser = "u"_t,
                                  .proxyPassword = "p"_t,
                                  .statusText = &statusText})
            : SessionHttpRequest(
                  {.url = T(ok), .user = "u"_t, .password = "p"_t, .statusText = &statusText});
    // Server credentials and proxy credentials fail with the same message.
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(S(statusText), "707 设置代理凭证失败!");
  }
}

// A body that breaks off: the routine goes on with what it read, and the status text says
// the read failed even though the status line was fine.
TEST(SessionHttpRequest, BrokenBodyRead) {
  TestServer truncated([](const ReceivedRequest&, Peer& peer) {
    // Promises 100 bytes, sends 7, then closes.
    peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    peer.close();
  });
  Text statusText;
  Bytes responseBody;
  // The partial body is still returned, but the status text holds the read-failure message instead
  // of the status line.
  EXPECT_EQ(S(SessionHttpRequest({.url = T(truncated.url("/")),
                                  .statusText = &statusText,
                                  .responseBody = &responseBody})),
            "partial");
  EXPECT_EQ(S(statusText), "713 读取数据失败!");
  EXPECT_EQ(responseBody, Bytes(std::string_view("partial")));

  // A read that fails after the whole answer came keeps the answer too; a response whose
  // headers fail gives nothing.
  TestServer whole(answer);
  {
    // A failing read step after a complete answer still returns "ok", with the same read-failure
    // message.
    const FailingStep failing(TransferStep::Body);
    EXPECT_EQ(S(SessionHttpRequest({.url = T(whole.url("/")), .statusText = &statusText})), "ok");
    EXPECT_EQ(S(statusText), "713 读取数据失败!");
  }
  const FailingStep failing(TransferStep::Response);
  // A failing response step gives an empty result and the no-response message, with no body read
  // at all.
  EXPECT_TRUE(SessionHttpRequest({.url = T(whole.url("/")), .statusText = &statusText}).empty());
  EXPECT_EQ(S(statusText), "712 服务器未响应!");
}

}  // namespace
}  // namespace vantrel
