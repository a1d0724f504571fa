#pragma once

// A thin session layer over libcurl giving what SessionHttpRequest relies on from the
// WinHttp calls: URL cracking, a session with an optional named proxy and four per-phase
// timeouts, a connection (host and port), and a request with Basic credentials for the
// server and the proxy, certificate-error tolerance, cookie and redirect switches, raw
// header lines added in their order, a body, the response body read in pieces and the raw
// response headers with the status line first. Texts are UTF-16, as the routine hands them
// over; they go on the wire as UTF-8.
//
// Handles nest: a request borrows its connection, a connection its session, so they are
// closed request first. Each belongs to the one call (and thread) that opened it. The
// transfer runs in SendRequest; ReceiveResponse, QueryDataAvailable and ReadData then report
// what it brought, failing where the transfer failed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/curl_transfer.h"

namespace vantrel::winhttp {

inline constexpr int kAccessTypeNoProxy = 1;
inline constexpr int kAccessTypeNamedProxy = 3;
inline constexpr int kSchemeHttp = 1;
inline constexpr int kSchemeHttps = 2;
inline constexpr std::uint32_t kFlagSecure = 0x00800000;
inline constexpr int kAuthTargetServer = 0;
inline constexpr int kAuthTargetProxy = 1;
inline constexpr int kAuthSchemeBasic = 1;
inline constexpr int kOptionSecurityFlags = 31;
inline constexpr int kOptionDisableFeature = 63;
inline constexpr int kOptionEnableFeature = 79;
inline constexpr std::uint32_t kDisableCookies = 1;
inline constexpr std::uint32_t kDisableRedirects = 2;
inline constexpr std::uint32_t kEnableSslRevocation = 1;
inline constexpr std::uint32_t kIgnoreUnknownCa = 0x0100;
inline constexpr std::uint32_t kIgnoreCertWrongUsage = 0x0200;
inline constexpr std::uint32_t kIgnoreCertCnInvalid = 0x1000;
inline constexpr std::uint32_t kIgnoreCertDateInvalid = 0x2000;
inline constexpr std::uint32_t kAddRequestFlagAdd = 0x20000000;
inline constexpr int kQueryRawHeadersCrlf = 22;

// The parts of a URL. Port is the scheme's default when the URL names none.
struct UrlComponents {
  int scheme = 0;  // kSchemeHttp or kSchemeHttps
  std::u16string hostName;
  int port = 0;
  std::u16string urlPath;    // from the first "/" after the host, up to "?" or "#"
  std::u16string extraInfo;  // from "?" or "#" to the end
};

// True when libcurl is usable and speaks HTTP and HTTPS.
bool CheckPlatform();

// Splits "scheme://[user[:password]@]host[:port][/path][?query][#fragment]". False for a
// scheme other than http and https, an empty host, a bad port or a character below U+0021.
bool CrackUrl(std::u16string_view url, UrlComponents* components);

class Session;
class Connection;
class Request;

// Null for an unknown access type, or a named proxy without a proxy list.
std::unique_ptr<Session> Open(int accessType, std::u16string_view proxyList);

// The session: access type, proxy list and timeouts. Owned by the call that opened it.
class Session {
 public:
  // Milliseconds; 0 or -1 means no limit, below -1 is refused.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);

 private:
  friend std::unique_ptr<Session> Open(int, std::u16string_view);
  friend class Request;
  Session() = default;
  bool useProxy_ = false;
  std::string proxyList_;  // UTF-8
  PhaseTimeouts timeouts_{0, 60000, 30000, 30000};
};

// Null for an empty or over-long host name or a port outside 0..65535 (0: the default).
std::unique_ptr<Connection> Connect(const Session& session, std::u16string_view hostName, int port);

// A connection target (host and port) within a session; owned by the call that opened it.
class Connection {
 private:
  friend std::unique_ptr<Connection> Connect(const Session&, std::u16string_view, int);
  friend class Request;
  Connection(const Session& session, std::string host, int port)
      : session_(session), host_(std::move(host)), port_(port) {}
  const Session& session_;
  std::string host_;  // UTF-8
  int port_;
};

// Null for an empty or invalid verb, or when libcurl cannot make a handle.
std::unique_ptr<Request> OpenRequest(const Connection& connection, std::u16string_view verb,
                                     std::u16string_view objectName, std::uint32_t flags);

// One request over its own libcurl easy handle, which it owns; belongs to the call (and
// thread) that opened it.
class Request {
 public:
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  bool SetCredentials(int target, int scheme, std::u16string_view user,
                      std::u16string_view password);
  // kOptionSecurityFlags, kOptionDisableFeature (cookies, redirects) and
  // kOptionEnableFeature (revocation checks: accepted, not performed).
  bool SetOption(int option, std::uint32_t value);
  // Adds the CR LF separated lines of `block` in order; empty lines are skipped. False, and
  // nothing added, when a line is no "Name: value" with a token name and a value without CR
  // or LF.
  bool AddRequestHeaders(std::u16string_view block, std::uint32_t flags);
  // A total deadline and a body cap for the exchange.
  void SetLimits(const RequestLimits& limits) { limits_ = limits; }
  // Runs the whole exchange; false when it failed before the request was sent.
  bool SendRequest(const void* body, std::uint32_t length);
  // False when no response header block arrived.
  bool ReceiveResponse();
  // The number of body bytes that can be read now; 0 at the end of the body.
  bool QueryDataAvailable(std::uint32_t* available);
  // False where the body broke off (connection lost, stalled, over the size limit).
  bool ReadData(void* buffer, std::uint32_t size, std::uint32_t* read);
  // kQueryRawHeadersCrlf: the status line and every header line, each ended by CR LF, an
  // empty line last, as UTF-16 with a terminator. With too small a buffer: false and the
  // size needed in bytes in *bufferBytes.
  bool QueryHeaders(int infoLevel, void* buffer, std::uint32_t* bufferBytes);

  // Why the exchange failed, for tests.
  const RequestError& LastError() const { return result_.error; }

 private:
  friend std::unique_ptr<Request> OpenRequest(const Connection&, std::u16string_view,
                                              std::u16string_view, std::uint32_t);
  Request(const Connection& connection, void* easy) : connection_(connection), easy_(easy) {}

  const Connection& connection_;
  void* easy_;  // CURL*, owned
  std::string verb_;
  std::string objectName_;
  bool secure_ = false;
  std::optional<Credentials> serverCredentials_;
  std::optional<Credentials> proxyCredentials_;
  std::uint32_t securityFlags_ = 0;
  bool cookiesDisabled_ = false;
  bool redirectsDisabled_ = false;
  std::vector<std::string> headers_;
  RequestLimits limits_;

  bool sent_ = false;
  TransferResult result_;
  std::size_t readOffset_ = 0;
  bool readFailureReported_ = false;
};

// Test hook: makes the named call fail as the platform would. For SetOption, `option` and
// `value` pick the call (0 matches any). Tests only; std::nullopt switches it off.
enum class Call {
  CheckPlatform,
  CrackUrl,
  Open,
  SetTimeouts,
  Connect,
  OpenRequest,
  SetCredentials,
  SetOption,
  AddRequestHeaders,
  SendRequest,
  ReceiveResponse,
  QueryDataAvailable,
  ReadData,
  QueryHeaders,
};
void setCallFailsForTesting(std::optional<Call> call, int option = 0, std::uint32_t value = 0);

// The timeouts that the calling thread's last successful Session::SetTimeouts set. Tests only.
PhaseTimeouts lastTimeoutsForTesting();

}  // namespace vantrel::winhttp
