#pragma once

// SessionHttpRequest: one synchronous HTTP or HTTPS request through the HTTP core, with
// default request headers, a tidied header block, a cookie list sent and the cookies that
// the response sets collected. Returns the body as Text: decoded into code page 936 when an
// HTML meta tag in its first 1024 bytes names a charset other than "gbk" and "gb2312",
// otherwise the bytes as they came, up to the first NUL. A failing step stores its message
// ("700 ..." to "713 ...") in `statusText` and, but for a failed body read, makes the result
// empty.
//
// Stateless; any number of threads may call it at once.

#include <optional>

#include "http/request_error.h"
#include "http/request_limits.h"
#include "text/text.h"

namespace vantrel {

// Method indexes as for ObjectHttpRequest. Out and in/out parameters are pointers, null when
// absent.
struct SessionHttpRequestParams {
  Text url;
  std::optional<int> method;
  std::optional<Text> body;
  Text* cookies = nullptr;          // in/out: the list to send; receives the merged list
  Text* receivedCookies = nullptr;  // in/out: the response's cookies are appended
  std::optional<Text> headers;
  Text* responseHeaders = nullptr;  // out: status line first, lines ended by CR LF
  std::optional<bool> noRedirect;
  std::optional<Text> user;
  std::optional<Text> password;
  std::optional<Text> proxy;
  std::optional<Text> proxyUser;
  std::optional<Text> proxyPassword;
  std::optional<int> timeoutSeconds;      // per phase; absent or below 1: 30 s
  Text* location = nullptr;               // out, written only when the response has a Location
  Text* statusText = nullptr;             // out: "200 OK", or the message of the failed step
  Bytes* responseBody = nullptr;          // out: every body byte, undecoded
  std::optional<bool> mergeCookies;       // absent: true
  std::optional<bool> addDefaultHeaders;  // absent: true
  std::optional<Bytes> bodyBytes;         // sent instead of `body` when not empty
  std::optional<bool> normalizeHeaders;   // absent: true
  const RequestLimits* limits = nullptr;  // absent: no total deadline, the default body cap
  RequestError* error = nullptr;          // out: why the call failed; Code::None on success
};

Text SessionHttpRequest(const SessionHttpRequestParams& params);

// Decodes `body` from the named charset into code page 936; empty for a charset that is
// not known.
Text DecodeCharset(const Bytes& body, const Text& charset);

}  // namespace vantrel
