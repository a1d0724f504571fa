#pragma once

// RequestObject stands in for the platform's scriptable HTTP request object: a synchronous
// HTTP/1.1 request configured member by member (timeouts, proxy, "Open", options,
// credentials, request headers), then "Send", then read (body, header lines, status). It
// builds one TransferRequest and runs it through the HTTP core on an easy handle of its
// own. Texts cross in code page 936 and go on the wire as UTF-8; a byte body goes out
// unchanged.
//
// The caller owns the object (ObjectHttpRequest shares it through std::shared_ptr); it is
// used by one thread at a time. Settings made before "Open" (timeouts, proxy, limits) and
// options survive the next "Open"; request headers, credentials and the last response do not.

#include <memory>
#include <optional>
#include <string>

#include "http/curl_easy.h"
#include "http/transfer.h"
#include "text/text.h"

namespace vantrel {

class RequestObject {
 public:
  // Option indexes of the "Option" property used here. Index 4 takes the certificate errors
  // to tolerate (the CertificateError bits of request_common.h).
  static constexpr int kOptionSslErrorIgnoreFlags = 4;
  static constexpr int kOptionEnableRedirects = 6;
  // SetProxy settings: 0 default and 1 direct both go direct; 2 names a proxy.
  static constexpr int kProxySettingNamed = 2;
  // SetCredentials flags.
  static constexpr int kCredentialsForServer = 0;
  static constexpr int kCredentialsForProxy = 1;

  // A new object, or null when no transfer handle can be made (creation failed).
  static std::shared_ptr<RequestObject> Create();

  ~RequestObject();
  RequestObject(const RequestObject&) = delete;
  RequestObject& operator=(const RequestObject&) = delete;

  // Stall limits of the four phases in milliseconds; 0 or -1 means no limit. Values below
  // -1 are refused. Until called: no resolve limit, 60 s connect, 30 s send and receive.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);

  // A total deadline and a body cap for the requests sent from now on. Until called: no
  // deadline, a body of kMaxResponseBodyBytes at most.
  void SetLimits(const RequestLimits& limits) { limits_ = limits; }

  // `server` is a proxy list ("host:port", or "http=host:port" for plain HTTP only).
  bool SetProxy(int setting, const Text& server = {});

  // Prepares a new request. Only http and https URLs and synchronous use are offered; a
  // refused URL makes the following Send fail.
  bool Open(const Text& method, const Text& url, bool async = false);

  // The "Option" property: write and read.
  bool Option(int index, int value);
  int Option(int index) const;

  // flags 0: credentials for the server, 1: for the proxy (Basic, sent to the proxy only).
  bool SetCredentials(const Text& user, const Text& password, int flags);

  // Adds a header after those set before. An empty name adds nothing; a name that is no
  // token or a value with CR, LF is refused. Proxy-Authorization goes to the proxy only.
  bool SetRequestHeader(const Text& name, const Text& value);

  // Sends the request and waits for the whole response. A Text body goes out as UTF-8.
  bool Send(const Text& body = {});
  bool Send(const Bytes& body);

  // The last response; empty (0) when the last Send failed.
  Bytes ResponseBody() const;
  Text GetAllResponseHeaders() const;  // header lines, each ended by CR LF, no status line
  int Status() const;
  Text StatusText() const;

  // Send in two halves, for a caller that runs the transfer on a loop of its own: the
  // request that Send would run on Handle() (nothing, and LastError() set, when Send would
  // fail before sending), and the taking of its result, which returns what Send returns.
  std::optional<TransferRequest> PrepareSend(std::string body);
  bool TakeResponse(TransferResult result);
  CURL* Handle() const { return easy_.get(); }

  // Why the last failing member failed (also after a later member succeeded).
  const RequestError& LastError() const { return lastError_; }
  PhaseTimeouts Timeouts() const { return timeouts_; }

 private:
  explicit RequestObject(CurlEasy easy);
  bool fail(RequestError::Code code, std::string message);
  bool sendRaw(std::string body);

  CurlEasy easy_;
  bool cookieEngineRan_ = false;  // then the handle keeps cookies and is not handed back
  PhaseTimeouts timeouts_;
  RequestLimits limits_;
  std::string proxyList_;
  bool useProxy_ = false;
  bool followRedirects_ = true;
  int toleratedCertificateErrors_ = 0;

  bool opened_ = false;
  bool secure_ = false;
  TransferRequest request_;  // method, URL, headers and credentials since the last Open

  bool responseValid_ = false;
  TransferResult response_;
  RequestError lastError_;
};

}  // namespace vantrel
