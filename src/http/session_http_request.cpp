#include "http/session_http_request.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "http/cookie_utils.h"
#include "http/header_utils.h"
#include "http/wide_text.h"
#include "http/winhttp_session.h"
#include "script/regex_matcher.h"
#include "text/codepage.h"
#include "text/iconv_converter.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kDefaultTimeoutMs = 30000;
constexpr int kCharsetWindowBytes = 1024;
constexpr std::uint32_t kSslErrorsToIgnore = 0x3300;

Text methodName(std::optional<int> method) {
  static const std::array<const char*, 8> names = {"GET",     "POST",   "HEAD",  "PUT",
                                                   "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  const int index = method.value_or(0);
  return Text::fromBytes(names[index < 0 || index > 7 ? 0 : index]);
}

// UTF-16 units of an AnsiToWide buffer, without its terminator.
std::u16string wideString(const Bytes& wide) {
  std::u16string units;
  units.reserve(wide.size() / 2);
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
    const auto unit = static_cast<char16_t>(wide.data()[i] | (wide.data()[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

std::u16string wide(const Text& text) { return wideString(AnsiToWide(text)); }

// UTF-16 units as the little-endian Bytes that WideToAnsi reads.
Bytes wideBytes(std::u16string_view units) {
  Bytes bytes;
  bytes.vector().reserve(units.size() * 2);
  for (char16_t unit : units) {
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(unit & 0xff),
                                  static_cast<std::uint8_t>(unit >> 8)};
    bytes.append(pair, 2);
  }
  return bytes;
}

// Appends each default header whose test text the block does not hold anywhere.
void addDefaultHeaders(Text& block, bool post) {
  struct Default {
    Text test;
    Text line;
    bool postOnly;
  };
  const Default defaults[] = {
      {"User-Agent: "_t,
       "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"_t,
       false},
      {"Accept: "_t, "Accept: text/html, application/xhtml+xml, */*"_t, false},
      {"Accept-Encoding: "_t, "Accept-Encoding: gbk, GB2312"_t, false},
      {"Accept-Language: "_t, "Accept-Language: zh-cn"_t, false},
      {"Content-Type:"_t, "Content-Type: application/x-www-form-urlencoded"_t, true},
      {"Cache-Control: "_t, "Cache-Control: no-cache"_t, false},
  };
  const Text crlf = "\r\n"_t;
  for (const Default& header : defaults) {
    if (header.postOnly && !post) continue;
    if (find(block, header.test, std::nullopt, true) < 0) block += header.line + crlf;
  }
}

// Closes what a call opened, request first, whichever way the call ends.
struct Handles {
  std::unique_ptr<winhttp::Session> session;
  std::unique_ptr<winhttp::Connection> connection;
  std::unique_ptr<winhttp::Request> request;
  ~Handles() {
    request.reset();
    connection.reset();
    session.reset();
  }
};

}  // namespace

Text DecodeCharset(const Bytes& body, const Text& charset) {
  const std::string name = toUtf8(charset);
  std::optional<IconvConverter> converter = IconvConverter::open("UTF-16LE", name.c_str());
  if (!converter) return {};
  const std::optional<std::string> utf16 = converter->convert(body.view(), {"\xfd\xff", 2});
  if (!utf16) return {};
  std::u16string units(utf16->size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*utf16)[2 * i]) |
                                     (static_cast<unsigned char>((*utf16)[2 * i + 1]) << 8));
  }
  // A byte-order mark opens the stream's text; it is no character of the page.
  if (!units.empty() && units.front() == u'\xfeff') units.erase(0, 1);
  return fromUtf16(units);
}

Text SessionHttpRequest(const SessionHttpRequestParams& params) {
  const bool mergeCookies = params.mergeCookies.value_or(true);
  const bool addDefaults = params.addDefaultHeaders.value_or(true);
  const bool normalize = params.normalizeHeaders.value_or(true);
  const Text cookies = params.cookies ? *params.cookies : Text();
  RegexMatcher matcher;
  Handles handles;

  using Code = RequestError::Code;
  if (params.error) *params.error = {};
  auto noteError = [&](Code code, const char* message) {
    if (!params.error) return;
    // The exchange's own reason wins over the step's general one.
    if (handles.request && handles.request->LastError()) {
      *params.error = handles.request->LastError();
    } else {
      *params.error = {code, message};
    }
  };
  auto failWith = [&](const char* message, Code code) {
    if (params.statusText) *params.statusText = fromUtf8(message);
    noteError(code, message);
    return Text();
  };

  if (!winhttp::CheckPlatform())
    return failWith("700 当前系统不支持WinHttp服务!", Code::CreateFailed);

  winhttp::UrlComponents url;
  if (!winhttp::CrackUrl(wide(params.url), &url))
    return failWith("701 解析URL地址失败!", Code::InvalidUrl);
  const Text hostName = WideToAnsi(wideBytes(url.hostName));
  const bool secure = url.scheme == winhttp::kSchemeHttps;
  const std::u16string objectName = url.urlPath.empty() ? u"/" : url.urlPath + url.extraInfo;

  const Text proxy = params.proxy.value_or(Text());
  const int accessType =
      proxy.empty() ? winhttp::kAccessTypeNoProxy : winhttp::kAccessTypeNamedProxy;
  const Text proxyList = proxy.empty() || secure ? proxy : "http="_t + proxy;
  handles.session = winhttp::Open(accessType, wide(proxyList));
  if (!handles.session) return failWith("702 创建WinHttp会话失败!", Code::CreateFailed);

  const int timeoutSeconds = params.timeoutSeconds.value_or(0);
  const int timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : kDefaultTimeoutMs;
  if (!handles.session->SetTimeouts(timeoutMs, timeoutMs, timeoutMs, timeoutMs)) {
    return failWith("705 设置超时时间失败!", Code::InvalidArgument);
  }

  handles.connection = winhttp::Connect(*handles.session, wide(hostName), url.port);
  if (!handles.connection) return failWith("703 创建WinHttp连接失败!", Code::InvalidUrl);

  handles.request = winhttp::OpenRequest(*handles.connection, wide(methodName(params.method)),
                                         objectName, secure ? winhttp::kFlagSecure : 0);
  if (!handles.request) return failWith("704 创建WinHttp请求失败!", Code::CreateFailed);
  winhttp::Request& request = *handles.request;

  const Text user = params.user.value_or(Text());
  const Text password = params.password.value_or(Text());
  if (!user.empty() && !password.empty() &&
      !request.SetCredentials(winhttp::kAuthTargetServer, winhttp::kAuthSchemeBasic, wide(user),
                              wide(password))) {
    return failWith("707 设置代理凭证失败!", Code::InvalidArgument);
  }
  const Text proxyUser = params.proxyUser.value_or(Text());
  const Text proxyPassword = params.proxyPassword.value_or(Text());
  if (!proxyUser.empty() && !proxyPassword.empty() &&
      !request.SetCredentials(winhttp::kAuthTargetProxy, winhttp::kAuthSchemeBasic, wide(proxyUser),
                              wide(proxyPassword))) {
    return failWith("707 设置代理凭证失败!", Code::InvalidArgument);
  }

  if (!request.SetOption(winhttp::kOptionSecurityFlags, kSslErrorsToIgnore)) {
    return failWith("忽略错误/证书错误  失败！", Code::Other);
  }
  const bool cookieOptionSet =
      cookies.empty()
          ? request.SetOption(winhttp::kOptionDisableFeature, winhttp::kDisableCookies)
          : request.SetOption(winhttp::kOptionEnableFeature, winhttp::kEnableSslRevocation);
  if (!cookieOptionSet) return failWith("708 禁止自动设置Cookies失败!", Code::Other);
  if (params.noRedirect.value_or(false) &&
      !request.SetOption(winhttp::kOptionDisableFeature, winhttp::kDisableRedirects)) {
    return failWith("709 重定向设置失败!", Code::Other);
  }

  const Text crlf = "\r\n"_t;
  const Text headers = params.headers.value_or(Text());
  Text block = headers.empty() ? Text() : headers + crlf;
  if (addDefaults) addDefaultHeaders(block, params.method.value_or(0) == 1);
  if (normalize) block = NormalizeHeaderBlock(block);
  if (find(block, "Connection"_t) > 0 && FindHeaderValue(block, "Connection"_t) == "keep-alive"_t) {
    block = replace(block, "Connection: keep-alive\r\n"_t, {});
  }
  if (find(block, "Cookie:"_t, std::nullopt, true) < 0 && !cookies.empty()) {
    if (find(cookies, "Cookie:"_t, std::nullopt, true) > 0) {
      block += crlf + cookies + crlf;
    } else {
      block += "\r\nCookie: "_t + cookies + crlf;
    }
  }
  // An empty block has nothing to add.
  if (!block.empty() && !request.AddRequestHeaders(wide(block), winhttp::kAddRequestFlagAdd)) {
    return failWith("710 设置协议头失败!", Code::InvalidHeader);
  }

  const Bytes bodyBytes = params.bodyBytes.value_or(Bytes());
  const Bytes body = bodyBytes.empty() ? textToBytes(params.body.value_or(Text())) : bodyBytes;
  request.SetLimits(params.limits ? *params.limits : RequestLimits());
  if (!request.SendRequest(body.empty() ? nullptr : body.data(),
                           static_cast<std::uint32_t>(body.size()))) {
    return failWith("711 发送请求失败!", Code::SendFailed);
  }
  if (!request.ReceiveResponse()) return failWith("712 服务器未响应!", Code::ReceiveFailed);

  Bytes received;
  bool readFailed = false;
  for (;;) {
    std::uint32_t available = 0;
    if (!request.QueryDataAvailable(&available) || available < 1) break;
    std::vector<std::uint8_t> piece(available, 0);
    std::uint32_t read = 0;
    if (!request.ReadData(piece.data(), available, &read)) {
      readFailed = true;
      noteError(Code::ReceiveFailed, "713 读取数据失败!");
      break;
    }
    received.append(piece.data(), read);
  }

  std::uint32_t headerBytes = 0;
  request.QueryHeaders(winhttp::kQueryRawHeadersCrlf, nullptr, &headerBytes);
  std::vector<std::uint8_t> headerBuffer(headerBytes, 0);
  if (!request.QueryHeaders(winhttp::kQueryRawHeadersCrlf, headerBuffer.data(), &headerBytes)) {
    if (!readFailed) noteError(Code::MalformedResponse, "response headers unreadable");
    return {};
  }
  const Text rawHeaders = WideToAnsi(Bytes(std::move(headerBuffer)));
  if (params.responseHeaders) *params.responseHeaders = rawHeaders;
  if (params.statusText) {
    const int end = find(rawHeaders, crlf, 10);
    *params.statusText =
        end > 0 ? mid(rawHeaders, 10, end - 10) : mid(rawHeaders, 10, rawHeaders.size());
    // A body cut short is a failure even though the status line was fine: the caller
    // gets what arrived, and the message says it is incomplete.
    if (readFailed) *params.statusText = fromUtf8("713 读取数据失败!");
  }

  Text localReceived;
  Text& receivedCookies = params.receivedCookies ? *params.receivedCookies : localReceived;
  const Text setCookie = "Set-Cookie"_t;
  const Text setCookieColon = "Set-Cookie:"_t;
  const Text separator = "; "_t;
  for (const Text& line : split(rawHeaders, crlf)) {
    if (TextBefore(line, ": "_t) == setCookie) {
      const Text cookie = find(line, ";"_t) > 0
                              ? TextBetween(line, setCookieColon, ";"_t)
                              : replace(line, setCookieColon, {}, std::nullopt, std::nullopt, true);
      receivedCookies += trim(cookie) + separator;
    }
    if (equal(left(line, 10), "Location: "_t, true) && params.location) {
      *params.location = mid(line, 11, line.size());
    }
  }
  if (right(receivedCookies, 2) == separator) {
    receivedCookies = left(receivedCookies, receivedCookies.size() - 2);
  }
  if (mergeCookies && params.cookies && !params.cookies->empty()) {
    receivedCookies = MergeCookies(params.cookies, &receivedCookies);
  }
  if (params.responseBody) *params.responseBody = received;

  Text result = bytesToText(received);
  Text charset;
  if (matcher.Create("<meta.+?charset=[^\\w]?([-\\w]+)"_t, left(result, kCharsetWindowBytes))) {
    charset = matcher.GetSubmatchText(1, 1);
  }
  if (!charset.empty() && charset != "gbk"_t && charset != "gb2312"_t) {
    result = DecodeCharset(received, charset);
  }
  return result;
}

}  // namespace vantrel
