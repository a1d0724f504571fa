/*
 * Runs one request through a RequestObject in three steps. The constructor configures the object,
 * builds the header block and the cookie header, and asks the object for the transfer. The caller
 * runs that transfer on handle(), and Finish hands the result back and reads status, headers, body
 * and cookies. ObjectHttpRequest does all three steps in order. The caller's in/out texts change
 * during construction, before anything is sent.
 */
#include "http/object_http_request.h"

#include "http/base64.h"
#include "http/cookie_utils.h"
#include "http/header_utils.h"
#include "http/request_common.h"
#include "http/request_object.h"
#include "http/transfer.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kDefaultTimeoutMs = 15000;
constexpr int kKeepObjectTimeouts = -1;

// Appends each default header whose test text the block does not hold anywhere.
void addDefaultHeaders(Text& block, const Text& url, bool post) {
  struct Default {
    Text test;
    Text line;
  };
  const Default defaults[] = {
      {"Accept:"_t, "Accept: */*"_t},
      {"Referer:"_t, "Referer: "_t + url},
      {"Accept-Language:"_t, "Accept-Language: zh-cn"_t},
      {"User-Agent:"_t, "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"_t},
  };
  const Text crlf = "\r\n"_t;
  for (const Default& header : defaults) {
    // The test searches the whole block without regard to case, values included. Each added line
    // follows a CR LF, so an empty block starts with an empty line, which normalization drops and
    // the line loop skips.
    if (find(block, header.test, std::nullopt, true) < 0) block += crlf + header.line;
  }
  if (post && find(block, "Content-Type:"_t, std::nullopt, true) < 0) {
    block += crlf + "Content-Type: application/x-www-form-urlencoded"_t;
  }
}

}  // namespace

ObjectHttpRequestCall::ObjectHttpRequestCall(ObjectHttpRequestParams params)
    : params_(std::move(params)) {
  const bool addDefaults = params_.addDefaultHeaders.value_or(true);
  const bool normalize = params_.normalizeHeaders.value_or(true);
  const int methodIndex = params_.method.value_or(0);
  const Text method = fromUtf8(methodName(params_.method));

  if (params_.error) *params_.error = {};
  object_ = params_.requestObject;
  if (!object_) object_ = RequestObject::Create();
  if (!object_) return;

  const int timeoutSeconds = params_.timeoutSeconds.value_or(0);
  if (timeoutSeconds != kKeepObjectTimeouts) {
    // Below 1, absent included, gives 15000 ms; 5 gives 5000 ms; the same value goes to all four
    // phases, while exactly -1 leaves the object's own timeouts.
    const int ms = timeoutSeconds < 1 ? kDefaultTimeoutMs : timeoutSeconds * 1000;
    object_->SetTimeouts(ms, ms, ms, ms);
  }
  const Text proxy = params_.proxy.value_or(Text());
  if (!proxy.empty()) object_->SetProxy(RequestObject::kProxySettingNamed, proxy);
  opened_ = object_->Open(method, params_.url, false);
  if (!opened_) openError_ = object_->LastError();
  if (params_.noRedirect.value_or(false)) {
    object_->Option(RequestObject::kOptionEnableRedirects, 0);
  }
  object_->Option(RequestObject::kOptionSslErrorIgnoreFlags, kToleratedCertificateErrors);

  // Binding to the caller's text makes the defaults and the normalization land in it, which is
  // what makes headers in/out.
  Text& headers = params_.headers ? *params_.headers : localHeaders_;
  if (addDefaults) addDefaultHeaders(headers, params_.url, methodIndex == 1);
  if (normalize) headers = NormalizeHeaderBlock(headers);

  const Text proxyUser = params_.proxyUser.value_or(Text());
  const Text proxyPassword = params_.proxyPassword.value_or(Text());
  if (!proxy.empty() && !proxyUser.empty()) {
    const int flags = params_.credentialFlags.value_or(RequestObject::kCredentialsForProxy);
    object_->SetCredentials(proxyUser, proxyPassword, flags);
    // Only with exactly the proxy flag is a Proxy-Authorization header set as well; user "u" and
    // password "p" give "Basic dTpw".
    if (flags == RequestObject::kCredentialsForProxy) {
      const Text pair = proxyUser + ":"_t + proxyPassword;
      object_->SetRequestHeader("Proxy-Authorization"_t,
                                "Basic "_t + EncodeBase64(textToBytes(pair)));
    }
  }

  if (params_.cookies) {
    Text& cookies = *params_.cookies;
    const Text prefix = "Cookie:"_t;
    // find is 1-based, so > 0 means found; every "Cookie:" is then removed in any letter case, and
    // what remains, even if empty, is sent as the Cookie header.
    if (!cookies.empty() && find(cookies, prefix, std::nullopt, true) > 0) {
      cookies = replace(cookies, prefix, {}, std::nullopt, std::nullopt, true);
    }
    object_->SetRequestHeader("Cookie"_t, cookies);
  }

  const Text crlf = "\r\n"_t;
  if (find(headers, crlf) < 0) {
    object_->SetRequestHeader(HeaderName(headers), HeaderValue(headers));
  } else {
    const Text connection = "Connection"_t;
    const Text keepAlive = "keep-alive"_t;
    for (const Text& line : split(headers, crlf)) {
      if (line.empty()) continue;
      const Text name = HeaderName(line);
      const Text value = HeaderValue(line);
      // The comparison is byte for byte, so "Connection: Keep-Alive" is still sent.
      if (name == connection && value == keepAlive) continue;
      object_->SetRequestHeader(name, value);
    }
  }

  object_->SetLimits(params_.limits ? *params_.limits : RequestLimits());
  const Bytes bodyBytes = params_.bodyBytes.value_or(Bytes());
  // Non-empty bodyBytes go out unchanged; otherwise body is converted to UTF-8.
  request_ = object_->PrepareSend(!bodyBytes.empty() ? std::string(bodyBytes.view())
                                                     : toUtf8(params_.body.value_or(Text())));
}

ObjectHttpRequestCall::~ObjectHttpRequestCall() = default;

CURL* ObjectHttpRequestCall::handle() const { return object_ ? object_->Handle() : nullptr; }

Bytes ObjectHttpRequestCall::Finish(std::optional<TransferResult> result) {
  if (!object_) {
    if (params_.error) *params_.error = {RequestError::Code::CreateFailed, "no request object"};
    return {};
  }
  // Success needs a prepared request, a result and the object's acceptance of it. Otherwise the
  // error is the object's last error, or the one saved when Open failed.
  const bool sent = request_ && result && object_->TakeResponse(std::move(*result));
  if (params_.error && !sent) *params_.error = opened_ ? object_->LastError() : openError_;

  Bytes responseBody = object_->ResponseBody();
  const Text responseHeaders = object_->GetAllResponseHeaders();
  if (params_.responseHeaders) *params_.responseHeaders = responseHeaders;
  if (params_.status) *params_.status = object_->Status();

  Text received;
  appendSetCookies(received, responseHeaders);
  // By default the cookies that the response sets are merged with the caller's list;
  // receivedCookies then gets the merged list, and only the new cookies when merging is off.
  if (params_.mergeCookies.value_or(true) && params_.cookies) {
    received = MergeCookies(params_.cookies, &received);
  }
  if (params_.receivedCookies) *params_.receivedCookies = received;
  return responseBody;
}

Bytes ObjectHttpRequest(const ObjectHttpRequestParams& params) {
  ObjectHttpRequestCall call(params);
  std::optional<TransferResult> result;
  // Without a prepared request no transfer runs, and Finish receives nothing.
  if (call.request()) result = performTransfer(call.handle(), *call.request());
  return call.Finish(std::move(result));
}

}  // namespace vantrel
