#include "http/object_http_request.h"

#include "http/base64.h"
#include "http/cookie_utils.h"
#include "http/header_utils.h"
#include "http/request_common.h"
#include "http/request_object.h"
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
    if (find(block, header.test, std::nullopt, true) < 0) block += crlf + header.line;
  }
  if (post && find(block, "Content-Type:"_t, std::nullopt, true) < 0) {
    block += crlf + "Content-Type: application/x-www-form-urlencoded"_t;
  }
}

}  // namespace

Bytes ObjectHttpRequest(const ObjectHttpRequestParams& params) {
  const bool mergeCookies = params.mergeCookies.value_or(true);
  const bool addDefaults = params.addDefaultHeaders.value_or(true);
  const bool normalize = params.normalizeHeaders.value_or(true);
  const int methodIndex = params.method.value_or(0);
  const Text method = fromUtf8(methodName(params.method));

  if (params.error) *params.error = {};
  std::shared_ptr<RequestObject> object = params.requestObject;
  if (!object) object = RequestObject::Create();
  if (!object) {
    if (params.error) *params.error = {RequestError::Code::CreateFailed, "no request object"};
    return {};
  }

  const int timeoutSeconds = params.timeoutSeconds.value_or(0);
  if (timeoutSeconds != kKeepObjectTimeouts) {
    const int ms = timeoutSeconds < 1 ? kDefaultTimeoutMs : timeoutSeconds * 1000;
    object->SetTimeouts(ms, ms, ms, ms);
  }
  const Text proxy = params.proxy.value_or(Text());
  if (!proxy.empty()) object->SetProxy(RequestObject::kProxySettingNamed, proxy);
  const bool opened = object->Open(method, params.url, false);
  const RequestError openError = opened ? RequestError() : object->LastError();
  if (params.noRedirect.value_or(false)) object->Option(RequestObject::kOptionEnableRedirects, 0);
  object->Option(RequestObject::kOptionSslErrorIgnoreFlags, kToleratedCertificateErrors);

  Text localHeaders;
  Text& headers = params.headers ? *params.headers : localHeaders;
  if (addDefaults) addDefaultHeaders(headers, params.url, methodIndex == 1);
  if (normalize) headers = NormalizeHeaderBlock(headers);

  const Text proxyUser = params.proxyUser.value_or(Text());
  const Text proxyPassword = params.proxyPassword.value_or(Text());
  if (!proxy.empty() && !proxyUser.empty()) {
    const int flags = params.credentialFlags.value_or(RequestObject::kCredentialsForProxy);
    object->SetCredentials(proxyUser, proxyPassword, flags);
    if (flags == RequestObject::kCredentialsForProxy) {
      const Text pair = proxyUser + ":"_t + proxyPassword;
      object->SetRequestHeader("Proxy-Authorization"_t,
                               "Basic "_t + EncodeBase64(textToBytes(pair)));
    }
  }

  if (params.cookies) {
    Text& cookies = *params.cookies;
    const Text prefix = "Cookie:"_t;
    if (!cookies.empty() && find(cookies, prefix, std::nullopt, true) > 0) {
      cookies = replace(cookies, prefix, {}, std::nullopt, std::nullopt, true);
    }
    object->SetRequestHeader("Cookie"_t, cookies);
  }

  const Text crlf = "\r\n"_t;
  if (find(headers, crlf) < 0) {
    object->SetRequestHeader(HeaderName(headers), HeaderValue(headers));
  } else {
    const Text connection = "Connection"_t;
    const Text keepAlive = "keep-alive"_t;
    for (const Text& line : split(headers, crlf)) {
      if (line.empty()) continue;
      const Text name = HeaderName(line);
      const Text value = HeaderValue(line);
      if (name == connection && value == keepAlive) continue;
      object->SetRequestHeader(name, value);
    }
  }

  object->SetLimits(params.limits ? *params.limits : RequestLimits());
  const Bytes bodyBytes = params.bodyBytes.value_or(Bytes());
  const bool sent =
      !bodyBytes.empty() ? object->Send(bodyBytes) : object->Send(params.body.value_or(Text()));
  if (params.error && !sent) *params.error = opened ? object->LastError() : openError;

  Bytes responseBody = object->ResponseBody();
  const Text responseHeaders = object->GetAllResponseHeaders();
  if (params.responseHeaders) *params.responseHeaders = responseHeaders;
  if (params.status) *params.status = object->Status();

  Text received;
  appendSetCookies(received, responseHeaders);
  if (mergeCookies && params.cookies) received = MergeCookies(params.cookies, &received);
  if (params.receivedCookies) *params.receivedCookies = received;
  return responseBody;
}

}  // namespace vantrel
