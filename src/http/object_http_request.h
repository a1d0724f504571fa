#pragma once

// ObjectHttpRequest: one synchronous HTTP or HTTPS request through a RequestObject, with
// default request headers, a tidied header block, a cookie list sent and the cookies that
// the response sets collected. Returns the response body exactly as received; failures are
// quiet (empty body, empty headers, status 0).
//
// Stateless; any number of threads may call it at once, each call on a request object of
// its own unless the caller lends one (which then serves one call at a time).

#include <memory>
#include <optional>

#include "http/request_error.h"
#include "http/request_limits.h"
#include "http/transfer.h"
#include "text/text.h"

namespace vantrel {

class RequestObject;

// Method indexes: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
// any other value is GET. Out and in/out parameters are pointers, null when absent.
struct ObjectHttpRequestParams {
  Text url;
  std::optional<int> method;
  std::optional<Text> body;
  Text* cookies = nullptr;          // in/out: loses every "Cookie:"; receives the merged list
  Text* receivedCookies = nullptr;  // out
  Text* headers = nullptr;          // in/out: receives the block as it was finally sent
  Text* responseHeaders = nullptr;  // out: header lines, each ended by CR LF
  int* status = nullptr;            // out
  std::optional<bool> noRedirect;
  std::optional<Bytes> bodyBytes;  // sent unchanged instead of `body` when not empty
  std::optional<Text> proxy;
  std::optional<int> timeoutSeconds;  // per phase; absent or below 1: 15 s; -1: the object's
  std::optional<Text> proxyUser;
  std::optional<Text> proxyPassword;
  std::optional<int> credentialFlags;  // absent: 1 (proxy)
  std::shared_ptr<RequestObject> requestObject;
  std::optional<bool> mergeCookies;       // absent: true
  std::optional<bool> addDefaultHeaders;  // absent: true
  std::optional<bool> normalizeHeaders;   // absent: true
  const RequestLimits* limits = nullptr;  // absent: no total deadline, the default body cap
  RequestError* error = nullptr;          // out: why the call failed; Code::None on success
};

Bytes ObjectHttpRequest(const ObjectHttpRequestParams& params);

// ObjectHttpRequest in two halves around its transfer, for a caller that runs transfers
// on a loop of its own (the watch engine): the same request object set-up, the same bytes
// on the wire, the same reading of the answer. The constructor does everything up to the
// sending (the in/out parameters change then); the caller runs request() on handle(),
// then hands the result to Finish, which fills the out parameters and returns what
// ObjectHttpRequest returns. The parameters' pointers must stay valid until Finish.
// One thread at a time.
class ObjectHttpRequestCall {
 public:
  explicit ObjectHttpRequestCall(ObjectHttpRequestParams params);
  ~ObjectHttpRequestCall();
  ObjectHttpRequestCall(const ObjectHttpRequestCall&) = delete;
  ObjectHttpRequestCall& operator=(const ObjectHttpRequestCall&) = delete;

  // The transfer to run, or nothing when the call fails before sending (then Finish with
  // nothing).
  const std::optional<TransferRequest>& request() const { return request_; }
  // The same, for a caller that adjusts it before running it.
  std::optional<TransferRequest>& request() { return request_; }
  CURL* handle() const;

  Bytes Finish(std::optional<TransferResult> result);

 private:
  ObjectHttpRequestParams params_;
  std::shared_ptr<RequestObject> object_;
  Text localHeaders_;  // the header block when the caller keeps none
  bool opened_ = false;
  RequestError openError_;
  std::optional<TransferRequest> request_;
};

}  // namespace vantrel
