#pragma once

// One HTTP/1.1 exchange over a libcurl easy handle, driven by our own loop over a multi
// handle so that each phase of a request (name resolution, connection with its TLS
// handshake, sending, receiving) has a stall limit of its own: no phase may go longer than
// its limit without progress, while a slow but steady download is never cut. Both request
// layers (RequestObject and the session layer) build on it. Stateless; any thread, each
// call with its own easy handle.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_error.h"
#include "http/request_limits.h"

typedef void CURL;

namespace vantrel {

// Stall limits in milliseconds, one per phase; 0 or below means no limit.
struct PhaseTimeouts {
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
};

// How far a request got; a failure names the stage it struck in.
enum class TransferStage {
  None,
  Resolve,          // looking up the name (also before each followed redirect)
  Connect,          // TCP, proxy tunnel and TLS
  Send,             // sending the request body
  AwaitResponse,    // request sent, waiting for the answer
  ResponseHeaders,  // reading the final response's header block
  ResponseBody,     // reading the final response's body
};

struct Credentials {
  std::string user;  // UTF-8
  std::string password;
};

struct TransferRequest {
  std::string method = "GET";
  std::string url;                               // absolute http or https URL, UTF-8
  std::vector<std::string> headers;              // "Name: value" lines for the server, in order
  std::vector<std::string> proxyHeaders;         // "Name: value" lines for the proxy only
  std::string body;                              // sent as it is; a POST sends it even when empty
  std::string proxy;                             // "host:port" of an HTTP proxy; empty: direct
  std::optional<Credentials> serverCredentials;  // Basic, sent with the first request
  std::optional<Credentials> proxyCredentials;   // Basic, to the proxy only
  bool followRedirects = true;
  bool verifyPeer = true;     // certificate chain, dates and usage
  bool verifyHost = true;     // certificate name against the host
  bool cookieEngine = false;  // keep cookies set by redirect responses for the next hop
  PhaseTimeouts timeouts;
  RequestLimits limits;  // total deadline and body cap
};

struct TransferResult {
  RequestError error;
  TransferStage failedStage = TransferStage::None;
  bool headersComplete = false;          // the final response's header block arrived
  int status = 0;                        // the final response's status code
  std::string statusLine;                // "HTTP/1.1 200 OK", reason phrase supplied if missing
  std::vector<std::string> headerLines;  // the final response's lines, without the status line
  std::string body;                      // the final response's body, as received
};

// Runs one request on `easy` (reset first and afterwards). Never throws. The wait gives up
// at once when the calling thread's stop signal (CurrentStopToken) is raised: the request
// then fails with RequestError::Code::Cancelled.
TransferResult performTransfer(CURL* easy, const TransferRequest& request);

// The proxy a proxy list names for a scheme. The list holds entries separated by ";" or
// white space, each "host:port" (any scheme) or "scheme=host:port"; so "http=p:8080" serves
// plain HTTP only. Empty when no entry applies. A proxy without a port gets port 80.
std::string proxyForScheme(std::string_view proxyList, bool secure);

// The standard reason phrase of a status code, empty for an unknown code.
std::string_view standardReasonPhrase(int status);

// "Name: value" as libcurl's header list wants it: "Name;" for an empty value, so that the
// header is sent empty instead of being dropped.
std::string curlHeaderLine(std::string_view name, std::string_view value);

// True when `name` is a valid header name (a token) and `value` holds no CR, LF or NUL.
bool validHeader(std::string_view name, std::string_view value);

}  // namespace vantrel
