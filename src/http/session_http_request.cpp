#include "http/session_http_request.h"

#include <string>
#include <utility>

#include "http/cookie_utils.h"
#include "http/header_utils.h"
#include "http/http_syntax.h"
#include "http/request_common.h"
#include "http/transfer.h"
#include "http/url_parts.h"
#include "script/regex_matcher.h"
#include "text/codepage.h"
#include "text/iconv_converter.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kDefaultTimeoutMs = 30000;
constexpr int kCharsetWindowBytes = 1024;

// The message that a failure in each step of a request stores in `statusText`.
struct StepMessage {
  TransferStep step;
  const char* message;
};
constexpr StepMessage kStepMessages[] = {
    {TransferStep::Library, "700 当前系统不支持WinHttp服务!"},
    {TransferStep::Url, "701 解析URL地址失败!"},
    {TransferStep::Handle, "702 创建WinHttp会话失败!"},
    {TransferStep::Timeouts, "705 设置超时时间失败!"},
    {TransferStep::Target, "703 创建WinHttp连接失败!"},
    {TransferStep::Method, "704 创建WinHttp请求失败!"},
    {TransferStep::Credentials, "707 设置代理凭证失败!"},
    {TransferStep::Certificates, "忽略错误/证书错误  失败！"},
    {TransferStep::Cookies, "708 禁止自动设置Cookies失败!"},
    {TransferStep::Redirects, "709 重定向设置失败!"},
    {TransferStep::Headers, "710 设置协议头失败!"},
    {TransferStep::Send, "711 发送请求失败!"},
    {TransferStep::Response, "712 服务器未响应!"},
    {TransferStep::Body, "713 读取数据失败!"},
};

Text messageFor(TransferStep step) {
  for (const StepMessage& entry : kStepMessages) {
    if (entry.step == step) return fromUtf8(entry.message);
  }
  return {};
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

// The header fields of a block of CR LF separated lines, in order, empty lines skipped;
// nothing when a line has no colon. Spaces around the name's end and the value are dropped.
std::optional<std::vector<HeaderField>> headerFields(const Text& block) {
  std::vector<HeaderField> fields;
  for (const Text& line : split(block, "\r\n"_t)) {
    if (line.empty()) continue;
    const std::string utf8 = toUtf8(line);
    const std::size_t colon = utf8.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string_view name = std::string_view(utf8).substr(0, colon);
    std::string_view value = std::string_view(utf8).substr(colon + 1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    fields.push_back(HeaderField{std::string(name), std::string(value)});
  }
  return fields;
}

// The full header block of a response: status line first, each line ended by CR LF, an
// empty line last.
Text rawHeaderBlock(const TransferResult& result) {
  std::string raw = result.statusLine + "\r\n";
  for (const std::string& line : result.headerLines) raw += line + "\r\n";
  raw += "\r\n";
  return fromUtf8(raw);
}

// The charset that a <meta> tag in `window` names; empty when none does. The expression
// cannot match without "<meta" (in any case), which most answers, JSON among them, lack:
// looking for that first spares them building and running it.
Text declaredCharset(const Text& window) {
  if (find(window, "<meta"_t, std::nullopt, true) < 0) return {};
  RegexMatcher matcher;
  if (!matcher.Create("<meta.+?charset=[^\\w]?([-\\w]+)"_t, window)) return {};
  return matcher.GetSubmatchText(1, 1);
}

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

SessionHttpRequestCall::SessionHttpRequestCall(SessionHttpRequestParams params)
    : params_(std::move(params)) {
  const SessionHttpRequestParams& p = params_;
  const bool addDefaults = p.addDefaultHeaders.value_or(true);
  const bool normalize = p.normalizeHeaders.value_or(true);
  const Text cookies = p.cookies ? *p.cookies : Text();
  if (p.error) *p.error = {};

  auto failWith = [&](TransferStep step, RequestError error) {
    failedStep_ = step;
    failure_ = std::move(error);
  };

  if (!transferLibraryUsable()) {
    failWith(TransferStep::Library, {RequestError::Code::CreateFailed, "no libcurl"});
    return;
  }
  const std::optional<UrlParts> url = splitUrl(toUtf8(p.url));
  if (!url) {
    failWith(TransferStep::Url, {RequestError::Code::InvalidUrl, "bad URL"});
    return;
  }

  TransferRequest request;
  request.method = methodName(p.method);
  // The host passes through code page 936; with an empty path the query is not sent.
  const std::string host = toUtf8(fromUtf8(url->host));
  const std::string target = url->path.empty() ? "/" : url->path + url->extra;
  request.url = std::string(url->secure ? "https://" : "http://") + host + ":" +
                std::to_string(url->port) + target;

  const Text proxy = p.proxy.value_or(Text());
  if (!proxy.empty()) {
    // A proxy given for a plain URL serves plain HTTP only.
    const Text proxyList = url->secure ? proxy : "http="_t + proxy;
    request.proxy = proxyForScheme(toUtf8(proxyList), url->secure);
  }

  const int timeoutSeconds = p.timeoutSeconds.value_or(0);
  const int timeoutMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : kDefaultTimeoutMs;
  request.timeouts = {timeoutMs, timeoutMs, timeoutMs, timeoutMs};

  const Text user = p.user.value_or(Text());
  const Text password = p.password.value_or(Text());
  if (!user.empty() && !password.empty()) {
    setCredentials(request, CredentialTarget::Server, {toUtf8(user), toUtf8(password)});
  }
  const Text proxyUser = p.proxyUser.value_or(Text());
  const Text proxyPassword = p.proxyPassword.value_or(Text());
  if (!proxyUser.empty() && !proxyPassword.empty()) {
    setCredentials(request, CredentialTarget::Proxy, {toUtf8(proxyUser), toUtf8(proxyPassword)});
  }
  tolerateCertificateErrors(request, kToleratedCertificateErrors);
  // With a cookie list to send, cookies that redirect responses set go along to the next
  // hop; without one, nothing is kept.
  request.cookieEngine = !cookies.empty();
  request.followRedirects = !p.noRedirect.value_or(false);

  const Text crlf = "\r\n"_t;
  const Text headers = p.headers.value_or(Text());
  Text block = headers.empty() ? Text() : headers + crlf;
  if (addDefaults) addDefaultHeaders(block, p.method.value_or(0) == 1);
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
  std::optional<std::vector<HeaderField>> fields = headerFields(block);
  if (!fields) {
    failWith(TransferStep::Headers, {RequestError::Code::InvalidHeader, "no colon"});
    return;
  }
  request.headers = std::move(*fields);

  const Bytes bodyBytes = p.bodyBytes.value_or(Bytes());
  const Bytes body = bodyBytes.empty() ? textToBytes(p.body.value_or(Text())) : bodyBytes;
  request.body = std::string(body.view());
  if (p.limits) request.limits = *p.limits;
  request_ = std::move(request);
}

Text SessionHttpRequestCall::Finish(std::optional<TransferResult> outcome) {
  const SessionHttpRequestParams& p = params_;
  auto failWith = [&](TransferStep step, RequestError error) {
    if (p.statusText) *p.statusText = messageFor(step);
    if (p.error) *p.error = std::move(error);
    return Text();
  };
  if (!request_ || !outcome) return failWith(failedStep_, std::move(failure_));
  TransferResult& result = *outcome;
  if (!result.headersComplete) return failWith(result.failedStep, std::move(result.error));
  if (p.error) *p.error = result.error;

  const Text crlf = "\r\n"_t;
  const Text rawHeaders = rawHeaderBlock(result);
  if (p.responseHeaders) *p.responseHeaders = rawHeaders;
  if (p.statusText) {
    if (result.error) {
      // A body cut short is a failure even though the status line was fine: the caller
      // gets what arrived, and the message says it is incomplete.
      *p.statusText = messageFor(TransferStep::Body);
    } else {
      const int end = find(rawHeaders, crlf, 10);
      *p.statusText =
          end > 0 ? mid(rawHeaders, 10, end - 10) : mid(rawHeaders, 10, rawHeaders.size());
    }
  }

  Text localReceived;
  Text& receivedCookies = p.receivedCookies ? *p.receivedCookies : localReceived;
  appendSetCookies(receivedCookies, rawHeaders);
  if (p.location) {
    for (const Text& line : split(rawHeaders, crlf)) {
      if (equal(left(line, 10), "Location: "_t, true)) *p.location = mid(line, 11, line.size());
    }
  }
  if (p.mergeCookies.value_or(true) && p.cookies && !p.cookies->empty()) {
    receivedCookies = MergeCookies(p.cookies, &receivedCookies);
  }
  const Bytes received(std::move(result.body));
  if (p.responseBody) *p.responseBody = received;

  Text decoded = bytesToText(received);
  const Text charset = declaredCharset(left(decoded, kCharsetWindowBytes));
  if (!charset.empty() && charset != "gbk"_t && charset != "gb2312"_t) {
    decoded = DecodeCharset(received, charset);
  }
  return decoded;
}

Text SessionHttpRequest(const SessionHttpRequestParams& params) {
  SessionHttpRequestCall call(params);
  std::optional<TransferResult> result;
  if (call.request()) result = performTransfer(*call.request());
  return call.Finish(std::move(result));
}

}  // namespace vantrel
