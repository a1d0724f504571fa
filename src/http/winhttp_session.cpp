/*
 * Offers a session, connection and request interface on top of libcurl. Open keeps the proxy
 * settings, Connect keeps host and port, and OpenRequest makes the easy handle. The request's
 * setters collect verb, headers, credentials and flags, and SendRequest turns them into one
 * TransferRequest, runs it to its end with performTransfer and keeps the result. ReceiveResponse,
 * QueryDataAvailable, ReadData and QueryHeaders only read that stored result, and each fails
 * before a send. A test can make any one call fail through setCallFailsForTesting.
 */
#include "http/winhttp_session.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "http/curl_handles.h"
#include "text/codepage.h"

namespace vantrel::winhttp {
namespace {

constexpr std::size_t kMaxHostNameLength = 255;
constexpr std::size_t kReadPieceBytes = 64 * 1024;

// The call a test wants to fail; -1 when none.
std::atomic<int> failingCall{-1};
std::atomic<int> failingOption{0};
std::atomic<std::uint32_t> failingValue{0};

// True when `call` is the one set to fail; for SetOption the option and value must match too, so
// failing option 0 with value 5 fails every SetOption whose value is 5.
bool failsForTesting(Call call, int option = 0, std::uint32_t value = 0) {
  if (failingCall.load() != static_cast<int>(call)) return false;
  if (call != Call::SetOption) return true;
  return (failingOption == 0 || failingOption == option) &&
         (failingValue == 0 || failingValue == value);
}

// Per thread, so a test reads back the timeouts its own thread last set, whatever other threads
// do.
thread_local PhaseTimeouts lastTimeouts;

std::string utf8(std::u16string_view text) { return utf16ToUtf8(text); }

// ASCII letters only; any other unit, non-ASCII letters included, is compared as it is.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool validToken(std::string_view text) { return validHeader(text, {}); }

}  // namespace

void setCallFailsForTesting(std::optional<Call> call, int option, std::uint32_t value) {
  failingOption = option;
  failingValue = value;
  // The call is stored last and the atomics are sequentially consistent, so a thread that sees the
  // new call also matches against the new option and value. No call stores -1, which turns failing
  // off.
  failingCall = call ? static_cast<int>(*call) : -1;
}

PhaseTimeouts lastTimeoutsForTesting() { return lastTimeouts; }

bool CheckPlatform() { return !failsForTesting(Call::CheckPlatform) && curlAvailable(); }

// Same rules as splitUrl, over UTF-16 units; `components` is written only on success, because the
// parts are built in a local first.
bool CrackUrl(std::u16string_view url, UrlComponents* components) {
  if (failsForTesting(Call::CrackUrl) || !components) return false;
  // Any unit at or below space rejects the URL; units above DEL, non-ASCII ones included, pass.
  if (std::any_of(url.begin(), url.end(), [](char16_t c) { return c <= u' ' || c == 0x7f; }))
    return false;
  const std::size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos) return false;
  UrlComponents parts;
  const std::u16string_view scheme = url.substr(0, schemeEnd);
  if (equalsNoCase(scheme, u"http")) {
    parts.scheme = kSchemeHttp;
    parts.port = 80;
  } else if (equalsNoCase(scheme, u"https")) {
    parts.scheme = kSchemeHttps;
    parts.port = 443;
  } else {
    return false;
  }

  std::u16string_view rest = url.substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of(u"/?#"), rest.size());
  std::u16string_view authority = rest.substr(0, authorityEnd);
  const std::size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) authority.remove_prefix(at + 1);

  std::u16string_view host = authority;
  std::u16string_view port;
  if (!authority.empty() && authority.front() == u'[') {
    const std::size_t closing = authority.find(u']');
    if (closing == std::u16string_view::npos) return false;
    host = authority.substr(0, closing + 1);
    std::u16string_view after = authority.substr(closing + 1);
    if (!after.empty()) {
      if (after.front() != u':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
  } else if (const std::size_t colon = authority.find(u':'); colon != std::u16string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  // A bare "[]" holds no address, so it is refused like an empty host.
  if (host.empty() || host == u"[]") return false;
  if (!port.empty()) {
    if (port.size() > 5) return false;
    int value = 0;
    for (char16_t c : port) {
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
    }
    if (value < 1 || value > 65535) return false;
    parts.port = value;
  }
  parts.hostName = std::u16string(host);

  std::u16string_view tail = rest.substr(authorityEnd);
  const std::size_t extraStart = std::min(tail.find_first_of(u"?#"), tail.size());
  parts.urlPath = std::u16string(tail.substr(0, extraStart));
  parts.extraInfo = std::u16string(tail.substr(extraStart));
  *components = std::move(parts);
  return true;
}

std::unique_ptr<Session> Open(int accessType, std::u16string_view proxyList) {
  if (failsForTesting(Call::Open)) return nullptr;
  // Only the no-proxy and named-proxy types are taken; a named proxy also needs a non-empty list,
  // kept as UTF-8 for SendRequest to choose from by scheme.
  if (accessType != kAccessTypeNoProxy && accessType != kAccessTypeNamedProxy) return nullptr;
  if (!curlAvailable()) return nullptr;
  std::unique_ptr<Session> session(new Session);
  if (accessType == kAccessTypeNamedProxy) {
    if (proxyList.empty()) return nullptr;
    session->useProxy_ = true;
    session->proxyList_ = utf8(proxyList);
  }
  return session;
}

bool Session::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  if (failsForTesting(Call::SetTimeouts)) return false;
  // -1 is accepted for each phase; anything lower rejects the whole call and keeps the earlier
  // timeouts.
  if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1) return false;
  timeouts_ = {resolveMs, connectMs, sendMs, receiveMs};
  lastTimeouts = timeouts_;
  return true;
}

std::unique_ptr<Connection> Connect(const Session& session, std::u16string_view hostName,
                                    int port) {
  if (failsForTesting(Call::Connect)) return nullptr;
  // The 255 limit counts UTF-16 units before conversion. Port 0 passes here; SendRequest then uses
  // the scheme's default.
  if (hostName.empty() || hostName.size() > kMaxHostNameLength || port < 0 || port > 65535)
    return nullptr;
  return std::unique_ptr<Connection>(new Connection(session, utf8(hostName), port));
}

std::unique_ptr<Request> OpenRequest(const Connection& connection, std::u16string_view verb,
                                     std::u16string_view objectName, std::uint32_t flags) {
  if (failsForTesting(Call::OpenRequest)) return nullptr;
  std::string verbText = utf8(verb);
  if (!validToken(verbText)) return nullptr;
  CurlEasy easy = makeEasyHandle();
  if (!easy) return nullptr;
  // The easy handle now belongs to the Request, whose destructor cleans it up.
  std::unique_ptr<Request> request(new Request(connection, easy.release()));
  request->verb_ = std::move(verbText);
  // An empty name becomes "/", and a name without a leading slash gets one: "index.html" becomes
  // "/index.html".
  request->objectName_ = objectName.empty() ? std::string("/") : utf8(objectName);
  if (request->objectName_.front() != '/') request->objectName_ = "/" + request->objectName_;
  request->secure_ = (flags & kFlagSecure) != 0;
  return request;
}

Request::~Request() { curl_easy_cleanup(easy_); }

bool Request::SetCredentials(int target, int scheme, std::u16string_view user,
                             std::u16string_view password) {
  if (failsForTesting(Call::SetCredentials)) return false;
  // Only Basic with a non-empty user is taken; an empty password is allowed. A later call for the
  // same target replaces the earlier credentials.
  if (scheme != kAuthSchemeBasic || user.empty()) return false;
  Credentials credentials{utf8(user), utf8(password)};
  if (target == kAuthTargetServer) {
    serverCredentials_ = std::move(credentials);
  } else if (target == kAuthTargetProxy) {
    proxyCredentials_ = std::move(credentials);
  } else {
    return false;
  }
  return true;
}

bool Request::SetOption(int option, std::uint32_t value) {
  if (failsForTesting(Call::SetOption, option, value)) return false;
  switch (option) {
    case kOptionSecurityFlags:
      securityFlags_ = value;
      return true;
    case kOptionDisableFeature:
      // Unknown bits reject the whole value with nothing changed. Known bits only ever turn
      // features off, so no later call turns them back on.
      if (value & ~(kDisableCookies | kDisableRedirects)) return false;
      if (value & kDisableCookies) cookiesDisabled_ = true;
      if (value & kDisableRedirects) redirectsDisabled_ = true;
      return true;
    case kOptionEnableFeature:
      // Succeeds only for the revocation value; nothing is stored for it.
      return value == kEnableSslRevocation;
    default:
      return false;
  }
}

bool Request::AddRequestHeaders(std::u16string_view block, std::uint32_t flags) {
  if (failsForTesting(Call::AddRequestHeaders)) return false;
  if (flags != kAddRequestFlagAdd) return false;
  // Lines are collected first and appended only when every line is valid, so one bad line leaves
  // the headers as they were.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Splits on CRLF. Empty lines, including the one after a trailing CRLF, are skipped, so an empty
  // block adds nothing and succeeds.
  while (pos <= block.size()) {
    std::size_t end = block.find(u"\r\n", pos);
    if (end == std::u16string_view::npos) end = block.size();
    const std::u16string_view line = block.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) return false;
    std::u16string_view name = line.substr(0, colon);
    std::u16string_view value = line.substr(colon + 1);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    while (!value.empty() && value.front() == u' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == u' ') value.remove_suffix(1);
    const std::string utf8Name = utf8(name);
    const std::string utf8Value = utf8(value);
    if (!validHeader(utf8Name, utf8Value)) return false;
    lines.push_back(curlHeaderLine(utf8Name, utf8Value));
  }
  headers_.insert(headers_.end(), lines.begin(), lines.end());
  return true;
}

bool Request::SendRequest(const void* body, std::uint32_t length) {
  // sent_ is set even when the transfer fails, so a second send on the same request always fails.
  if (failsForTesting(Call::SendRequest) || sent_) return false;
  const Session& session = connection_.session_;
  TransferRequest request;
  request.method = verb_;
  const int port = connection_.port_ != 0 ? connection_.port_ : (secure_ ? 443 : 80);
  request.url = (secure_ ? "https://" : "http://") + connection_.host_ + ":" +
                std::to_string(port) + objectName_;
  request.headers = headers_;
  if (body && length > 0) request.body.assign(static_cast<const char*>(body), length);
  if (session.useProxy_) request.proxy = proxyForScheme(session.proxyList_, secure_);
  request.serverCredentials = serverCredentials_;
  request.proxyCredentials = proxyCredentials_;
  request.followRedirects = !redirectsDisabled_;
  request.cookieEngine = !cookiesDisabled_;
  constexpr std::uint32_t peerErrors =
      kIgnoreUnknownCa | kIgnoreCertWrongUsage | kIgnoreCertDateInvalid;
  // Peer checks go off only when all three certificate errors are ignored; ignoring one or two
  // keeps them on.
  request.verifyPeer = (securityFlags_ & peerErrors) != peerErrors;
  request.verifyHost = (securityFlags_ & kIgnoreCertCnInvalid) == 0;
  request.timeouts = session.timeouts_;
  request.limits = limits_;

  // performTransfer runs the whole exchange before returning; every later call reads from result_.
  result_ = performTransfer(easy_, request);
  sent_ = true;
  if (!result_.error) return true;
  // Only failures before the request went out are reported here. A later failure returns true and
  // shows up through ReceiveResponse or ReadData.
  switch (result_.failedStage) {
    case TransferStage::Resolve:
    case TransferStage::Connect:
    case TransferStage::Send:
      return false;
    default:
      return true;
  }
}

bool Request::ReceiveResponse() {
  if (failsForTesting(Call::ReceiveResponse)) return false;
  return sent_ && result_.headersComplete;
}

bool Request::QueryDataAvailable(std::uint32_t* available) {
  if (failsForTesting(Call::QueryDataAvailable) || !available) return false;
  *available = 0;
  if (!sent_ || !result_.headersComplete) return false;
  const std::size_t remaining = result_.body.size() - readOffset_;
  // Pieces are capped at 64 KiB: 100000 bytes left report 65536. With nothing left after a failed
  // transfer, 1 is reported once, so the caller reads and meets the failure.
  if (remaining > 0) {
    *available = static_cast<std::uint32_t>(std::min(remaining, kReadPieceBytes));
  } else if (result_.error && !readFailureReported_) {
    *available = 1;  // the piece that broke off: reading it fails
  }
  return true;
}

bool Request::ReadData(void* buffer, std::uint32_t size, std::uint32_t* read) {
  // Zeroed first so every failing path reports nothing read; a null buffer passes only with size
  // 0.
  if (read) *read = 0;
  if (failsForTesting(Call::ReadData) || !read || (!buffer && size > 0)) return false;
  if (!sent_ || !result_.headersComplete) return false;
  const std::size_t remaining = result_.body.size() - readOffset_;
  // At the end of the body, true with 0 read marks a clean end. After a failed transfer the end
  // fails instead and QueryDataAvailable stops offering the extra piece.
  if (remaining == 0) {
    if (result_.error) {
      readFailureReported_ = true;
      return false;
    }
    return true;
  }
  const std::size_t count = std::min<std::size_t>(remaining, size);
  std::memcpy(buffer, result_.body.data() + readOffset_, count);
  readOffset_ += count;
  *read = static_cast<std::uint32_t>(count);
  return true;
}

bool Request::QueryHeaders(int infoLevel, void* buffer, std::uint32_t* bufferBytes) {
  if (failsForTesting(Call::QueryHeaders) || !bufferBytes) return false;
  if (infoLevel != kQueryRawHeadersCrlf || !sent_ || !result_.headersComplete) return false;
  std::string raw = result_.statusLine + "\r\n";
  for (const std::string& line : result_.headerLines) raw += line + "\r\n";
  raw += "\r\n";
  const std::u16string wide = utf8ToUtf16(raw);
  // The size counts the NUL unit: "HTTP/1.1 200 OK" with no headers gives 19 units, so 40 bytes
  // are needed and 38, the size without the NUL, is returned on success.
  const std::size_t needed = (wide.size() + 1) * sizeof(char16_t);
  // With no buffer or too small a one, the needed size is written back and the call fails, so the
  // caller can allocate and ask again.
  if (!buffer || *bufferBytes < needed) {
    *bufferBytes = static_cast<std::uint32_t>(needed);
    return false;
  }
  std::memcpy(buffer, wide.c_str(), needed);
  *bufferBytes = static_cast<std::uint32_t>(needed - sizeof(char16_t));
  return true;
}

}  // namespace vantrel::winhttp
