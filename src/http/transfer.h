#pragma once

// The HTTP core that both request routines sit on: one typed request in, one result out.
// A request is checked and turned into libcurl settings step by step (TransferStep, in the
// order the steps run), then handed to the program's one transfer loop, which shares
// kept-alive connections between all requests. Each phase of the exchange (name
// resolution, connection with its TLS handshake, sending, receiving) has a stall limit of
// its own: no phase may go longer than its limit without progress, while a slow but steady
// download is never cut. HTTP/1.1 only.
//
// Stateless; any thread. performTransfer blocks its thread until the exchange has ended;
// the calling thread's stop signal (CurrentStopToken) ends it at once as cancelled.
// startTransfer runs the same exchange on a loop without blocking anybody.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/curl_easy.h"
#include "http/request_error.h"
#include "http/request_limits.h"

namespace vantrel {

class TransferLoop;

// Stall limits in milliseconds, one per phase; 0 or below means no limit.
struct PhaseTimeouts {
  int resolveMs = 0;
  int connectMs = 60000;
  int sendMs = 30000;
  int receiveMs = 30000;
};

// The steps of one request, in the order in which they run. A failed request names the
// step it failed in.
enum class TransferStep {
  None,
  Library,       // libcurl is missing or cannot speak HTTP and HTTPS
  Url,           // the URL is no absolute http or https URL
  Handle,        // no transfer handle could be made
  Timeouts,      // the stall limits are refused
  Target,        // the host name or the port is refused
  Method,        // the method is no token
  Credentials,   // server or proxy credentials are refused
  Certificates,  // the certificate checks cannot be set
  Cookies,       // the cookie engine cannot be switched
  Redirects,     // the redirect policy cannot be set
  Headers,       // a header field is refused
  Send,          // name lookup, connection, TLS or sending the request failed
  Response,      // no complete response header block arrived
  Body,          // the body broke off, grew over its cap, or the request was ended
};

struct Credentials {
  std::string user;  // UTF-8
  std::string password;
};

struct HeaderField {
  std::string name;   // a token
  std::string value;  // no CR, LF or NUL; an empty value is sent empty
};

struct TransferRequest {
  std::string method = "GET";
  std::string url;                               // absolute http or https URL, UTF-8
  std::vector<HeaderField> headers;              // for the server, sent in this order
  std::vector<HeaderField> proxyHeaders;         // for the proxy only, never the server
  std::string body;                              // sent as it is; a POST sends it even when empty
  std::string proxy;                             // "host:port" of an HTTP proxy; empty: direct
  std::optional<Credentials> serverCredentials;  // Basic, sent with the first request
  std::optional<Credentials> proxyCredentials;   // Basic, to the proxy only
  bool followRedirects = true;                   // never from HTTPS down to plain HTTP
  bool verifyPeer = true;                        // certificate chain, dates and usage
  bool verifyHost = true;                        // certificate name against the host
  std::string extraTrustFile;  // PEM certificates trusted besides the system's; empty: none
  bool cookieEngine = false;   // keep cookies set by redirect responses for the next hop
  PhaseTimeouts timeouts;
  RequestLimits limits;  // total deadline and body cap
};

struct TransferResult {
  TransferStep failedStep = TransferStep::None;
  RequestError error;                    // why it failed; Code::None when all arrived
  bool headersComplete = false;          // the final response's header block arrived
  int status = 0;                        // the final response's status code
  std::string statusLine;                // "HTTP/1.1 200 OK", reason phrase supplied if missing
  std::vector<std::string> headerLines;  // the final response's lines, without the status line
  std::string body;                      // the final response's body, as far as it arrived
  // The service's certificate chain or name was refused (a failed verification, not a
  // broken handshake).
  bool certificateRefused = false;
};

// Whether libcurl is usable here for HTTP and HTTPS (the first step of every request).
bool transferLibraryUsable();

// For an absolute http or https URL with a host: true when it is https. Nothing for any
// other text.
std::optional<bool> webUrlIsSecure(const std::string& url);

// Runs one request on `easy` (reset first and afterwards), which stays the caller's, on
// the process's shared loop, or on `loop`.
TransferResult performTransfer(CURL* easy, const TransferRequest& request);
TransferResult performTransfer(TransferLoop& loop, CURL* easy, const TransferRequest& request);

// Runs one request on an easy handle of its own.
TransferResult performTransfer(const TransferRequest& request);

using TransferDone = std::function<void(TransferResult result)>;

// Runs one request on `loop` without blocking: `easy` (reset first and afterwards) stays
// the caller's and must stay valid until `done` has been called. `done` gets the result
// exactly once: on the thread driving the loop, or before this returns when the request
// is refused before sending or the loop takes no transfers. Returns the id that
// TransferLoop::cancel takes, or 0 when `done` has been called already.
std::uint64_t startTransfer(TransferLoop& loop, CURL* easy, TransferRequest request,
                            TransferDone done);

}  // namespace vantrel
