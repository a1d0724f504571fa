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
#include "http/transfer.h"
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

// SessionHttpRequest in two halves around its transfer, for a caller that runs transfers
// on a loop of its own (the watch engine): the same request on the wire, the same reading
// of the answer. The constructor builds the request; the caller runs request() on an easy
// handle of its own, then hands the result to Finish, which fills the out parameters and
// returns what SessionHttpRequest returns. The parameters' pointers must stay valid until
// Finish. One thread at a time.
class SessionHttpRequestCall {
 public:
  explicit SessionHttpRequestCall(SessionHttpRequestParams params);

  // The transfer to run, or nothing when a step refused the request before sending (then
  // Finish with nothing).
  const std::optional<TransferRequest>& request() const { return request_; }
  // The same, for a caller that adjusts it before running it.
  std::optional<TransferRequest>& request() { return request_; }

  Text Finish(std::optional<TransferResult> result);

 private:
  SessionHttpRequestParams params_;
  std::optional<TransferRequest> request_;
  TransferStep failedStep_ = TransferStep::None;  // when there is no request
  RequestError failure_;
};

// Decodes `body` from the named charset into code page 936; empty for a charset that is
// not known.
Text DecodeCharset(const Bytes& body, const Text& charset);

}  // namespace vantrel
