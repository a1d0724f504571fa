#include "http/transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

#include "base/ascii.h"
#include "http/body_budget.h"
#include "http/curl_handles.h"
#include "http/http_syntax.h"
#include "http/transfer_loop.h"
#include "http/transfer_seam.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxHostNameLength = 255;

// How far a request got, as the callbacks see it.
enum class TransferStage {
  Resolve,          // looking up the name (also before each followed redirect)
  Connect,          // TCP, proxy tunnel and TLS
  Send,             // sending the request body
  AwaitResponse,    // request sent, waiting for the answer
  ResponseHeaders,  // reading the final response's header block
  ResponseBody,     // reading the final response's body
};

// The step a failure in a stage is charged to.
TransferStep stepFor(TransferStage stage) {
  switch (stage) {
    case TransferStage::Resolve:
    case TransferStage::Connect:
    case TransferStage::Send:
      return TransferStep::Send;
    case TransferStage::AwaitResponse:
    case TransferStage::ResponseHeaders:
      return TransferStep::Response;
    case TransferStage::ResponseBody:
      return TransferStep::Body;
  }
  return TransferStep::Send;
}

bool hasField(const std::vector<HeaderField>& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const HeaderField& field) {
    return equalsIgnoringAsciiCase(field.name, name);
  });
}

// "Name: value" as libcurl's header list wants it: "Name;" for an empty value, so that the
// header is sent empty instead of being dropped.
std::string curlHeaderLine(const HeaderField& field) {
  if (field.value.empty()) return field.name + ";";
  return field.name + ": " + field.value;
}

// "HTTP/1.1 200" or "HTTP/1.1 200 " becomes "HTTP/1.1 200 OK"; the code goes to `status`.
std::string completeStatusLine(std::string_view line, int* status) {
  std::string result(line);
  *status = 0;
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return result;
  std::size_t pos = space + 1;
  int code = 0;
  int digits = 0;
  while (pos < line.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(line[pos]))) {
    code = code * 10 + (line[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits != 3) return result;
  *status = code;
  std::string_view rest = line.substr(pos);
  if (rest.find_first_not_of(' ') == std::string_view::npos) {
    std::string_view phrase = standardReasonPhrase(code);
    if (!phrase.empty()) {
      result = std::string(line.substr(0, pos)) + " " + std::string(phrase);
    }
  }
  return result;
}

// What the callbacks learn during one transfer. Touched only by the thread running it.
struct TransferState {
  const TransferRequest* request = nullptr;
  TransferStage stage = TransferStage::Resolve;
  bool progressed = false;
  bool requestStarted = false;  // the connection is up and this request is going out
  bool inHeaderBlock = false;
  bool redirectPending = false;
  bool hasLocation = false;
  bool bodyTooLarge = false;
  bool malformedLine = false;  // a status line without a code or a line with a bare CR
  bool finalHeadersComplete = false;
  std::size_t sharedTaken = 0;  // bytes of the body counted in the shared budget
  int status = 0;
  std::string statusLine;
  std::vector<std::string> lines;
  std::string body;
};

// Ends the transfer over a header line that no reading makes sense of.
std::size_t refuseLine(TransferState* state) {
  state->malformedLine = true;
  state->finalHeadersComplete = false;
  return 0;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* state = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  state->progressed = true;
  // A proxy's answer to CONNECT belongs to the connection phase.
  if (!state->requestStarted) return length;
  try {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A carriage return inside a line would end it for one reader and not for another: such
    // an answer is refused whole rather than read one way or the other.
    if (line.find('\r') != std::string_view::npos) return refuseLine(state);
    if (line.substr(0, 5) == "HTTP/") {
      // Each status line starts a new response (after "100 Continue" or a redirect): only
      // the final one's header lines are kept.
      state->statusLine = completeStatusLine(line, &state->status);
      if (state->status < 100) return refuseLine(state);  // no status code
      state->lines.clear();
      state->body.clear();
      if (state->sharedTaken > 0) {
        state->request->limits.sharedBodies->Give(state->sharedTaken);
        state->sharedTaken = 0;
      }
      state->inHeaderBlock = true;
      state->hasLocation = false;
      state->redirectPending = false;
      state->finalHeadersComplete = false;
      state->stage = TransferStage::ResponseHeaders;
    } else if (!state->inHeaderBlock) {
      // Trailer lines after a chunked body are no response headers.
    } else if (line.empty()) {
      state->inHeaderBlock = false;
      if (state->status >= 100 && state->status < 200) {
        state->stage = TransferStage::AwaitResponse;
      } else if (state->status >= 300 && state->status < 400 && state->hasLocation &&
                 state->request->followRedirects) {
        state->redirectPending = true;
        state->stage = TransferStage::Resolve;
        state->requestStarted = false;
      } else {
        state->finalHeadersComplete = true;
        state->stage = TransferStage::ResponseBody;
      }
    } else {
      if (startsWithIgnoringAsciiCase(line, "Location:")) state->hasLocation = true;
      state->lines.emplace_back(line);
    }
  } catch (...) {
    return 0;  // out of memory: abort the transfer
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* state = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  state->progressed = true;
  if (state->redirectPending) return length;  // the body of a redirect that is followed
  if (state->body.size() + length > state->request->limits.maxBodyBytes) {
    state->bodyTooLarge = true;
    return 0;
  }
  BodyBudget* shared = state->request->limits.sharedBodies;
  if (shared != nullptr) {
    if (!shared->Take(length)) {
      state->bodyTooLarge = true;
      return 0;
    }
    state->sharedTaken += length;
  }
  try {
    state->body.append(data, length);
  } catch (...) {
    return 0;
  }
  state->stage = TransferStage::ResponseBody;
  return length;
}

int onSocket(void* user, curl_socket_t, curlsocktype) noexcept {
  auto* state = static_cast<TransferState*>(user);
  state->stage = TransferStage::Connect;
  state->requestStarted = false;
  state->progressed = true;
  return CURL_SOCKOPT_OK;
}

int onRequestStart(void* user, char*, char*, int, int) noexcept {
  auto* state = static_cast<TransferState*>(user);
  state->requestStarted = true;
  state->stage = state->request->body.empty() ? TransferStage::AwaitResponse : TransferStage::Send;
  state->progressed = true;
  return CURL_PREREQFUNC_OK;
}

int limitFor(const PhaseTimeouts& timeouts, TransferStage stage) {
  switch (stage) {
    case TransferStage::Resolve:
      return timeouts.resolveMs;
    case TransferStage::Connect:
      return timeouts.connectMs;
    case TransferStage::Send:
      return timeouts.sendMs;
    default:
      return timeouts.receiveMs;
  }
}

RequestError::Code codeFor(CURLcode code) {
  using Code = RequestError::Code;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Code::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Code::ResolveFailed;
    case CURLE_COULDNT_CONNECT:
      return Code::ConnectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return Code::TlsFailed;
    case CURLE_SEND_ERROR:
      return Code::SendFailed;
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return Code::ReceiveFailed;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return Code::MalformedResponse;
    case CURLE_TOO_MANY_REDIRECTS:
      return Code::TooManyRedirects;
    case CURLE_OPERATION_TIMEDOUT:
      return Code::Timeout;
    default:
      return Code::Other;
  }
}

// An answer that is no HTTP/1.x response (libcurl then reports an unsupported protocol).
bool malformedAnswer(CURLcode code, TransferStage seen) {
  return code == CURLE_UNSUPPORTED_PROTOCOL && seen >= TransferStage::AwaitResponse;
}

// Stage a failure is charged to, from libcurl's code and how far the callbacks saw it go.
TransferStage stageFor(CURLcode code, TransferStage seen) {
  if (malformedAnswer(code, seen)) return seen;
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferStage::Resolve;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return TransferStage::Connect;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferStage::AwaitResponse;
    default:
      return seen;
  }
}

// Why a request that a step refused before sending failed.
RequestError::Code codeForRefused(TransferStep step) {
  using Code = RequestError::Code;
  switch (step) {
    case TransferStep::Library:
    case TransferStep::Handle:
      return Code::CreateFailed;
    case TransferStep::Url:
    case TransferStep::Target:
      return Code::InvalidUrl;
    case TransferStep::Headers:
      return Code::InvalidHeader;
    default:
      return Code::InvalidArgument;
  }
}

// Scheme and host of an absolute http or https URL: true for https; nothing for anything
// else.
std::optional<bool> webUrlParts(const std::string& text, std::string* hostOut) {
  if (!curlAvailable()) return std::nullopt;
  CurlUrl url(curl_url());
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  const bool parts = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                     curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  const CurlText schemeText(scheme);
  const CurlText hostText(host);
  if (!parts || !host || !*host) return std::nullopt;
  if (hostOut) *hostOut = host;
  if (equalsIgnoringAsciiCase(scheme, "https")) return true;
  if (equalsIgnoringAsciiCase(scheme, "http")) return false;
  return std::nullopt;
}

// Where the system keeps its trusted certificates, one file each: libcurl's own default,
// else Debian's folder.
const char* systemCertificateFolder() {
  static const char* const folder = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info != nullptr && info->age >= CURLVERSION_SEVENTH && info->capath != nullptr) {
      return info->capath;
    }
    return "/etc/ssl/certs";
  }();
  return folder;
}

// Watches one transfer for the loop: resets the stall timer on every sign of progress and
// ends the transfer when its phase stalls too long or its deadline passes. Used on the
// thread leading the loop only, while the transfer runs.
class StallWatch final : public TransferSupervisor {
 public:
  StallWatch(CURL* easy, const TransferRequest& request, TransferState& state,
             Clock::time_point start)
      : easy_(easy),
        request_(request),
        state_(state),
        lastStage_(state.stage),
        lastProgress_(start),
        deadline_(request.limits.totalDeadline.count() > 0 ? start + request.limits.totalDeadline
                                                           : Clock::time_point::max()) {}

  Clock::time_point check(Clock::time_point now, LoopEnd* end) override {
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (state_.stage == TransferStage::Send &&
        uploaded >= static_cast<curl_off_t>(request_.body.size())) {
      state_.stage = TransferStage::AwaitResponse;
    }
    if (state_.progressed || state_.stage != lastStage_ || uploaded != lastUploaded_) {
      state_.progressed = false;
      lastStage_ = state_.stage;
      lastUploaded_ = uploaded;
      lastProgress_ = now;
    }
    Clock::time_point due = deadline_;
    const int limit = limitFor(request_.timeouts, state_.stage);
    if (limit > 0) due = std::min(due, lastProgress_ + std::chrono::milliseconds(limit));
    if (now >= deadline_) {
      *end = LoopEnd::Deadline;
    } else if (limit > 0 && now >= lastProgress_ + std::chrono::milliseconds(limit)) {
      *end = LoopEnd::StallLimit;
    }
    return due;
  }

 private:
  CURL* easy_;
  const TransferRequest& request_;
  TransferState& state_;
  TransferStage lastStage_;
  curl_off_t lastUploaded_ = 0;
  Clock::time_point lastProgress_;
  Clock::time_point deadline_;
};

// One request on one easy handle: the checks and settings step by step, the exchange on a
// loop, and the result. The request must outlive the runner.
class TransferRunner {
 public:
  TransferRunner(CURL* easy, const TransferRequest& request) : easy_(easy), request_(request) {
    state_.request = &request;
  }

  // The checks and settings; a failure result when a step refused the request, else
  // nothing and the transfer is ready for a loop (with supervisor()).
  std::optional<TransferResult> prepare() {
    const Clock::time_point start = Clock::now();
    if (const TransferStep failed = configure(); failed != TransferStep::None) {
      return failure(failed, codeForRefused(failed), "request refused before sending");
    }
    transfer_seam::willRun(request_);
    if (transfer_seam::stepFails(TransferStep::Send)) {
      return failure(TransferStep::Send, RequestError::Code::SendFailed, "sending failed");
    }
    watch_.emplace(easy_, request_, state_, start);
    return std::nullopt;
  }

  TransferSupervisor& supervisor() { return *watch_; }
  CURL* easy() const { return easy_; }

  TransferResult run(TransferLoop& loop) {
    if (std::optional<TransferResult> refused = prepare()) return std::move(*refused);
    return collect(loop.run(easy_, *watch_));
  }

  ~TransferRunner() {
    if (state_.sharedTaken > 0) request_.limits.sharedBodies->Give(state_.sharedTaken);
    // The header lists and the callbacks' state die with this runner: the handle must not
    // point at them. (A full reset here would leak the cookie engine's file list.)
    if (easy_) {
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
      curl_easy_setopt(easy_, CURLOPT_PROXYHEADER, nullptr);
    }
  }
  TransferRunner(const TransferRunner&) = delete;
  TransferRunner& operator=(const TransferRunner&) = delete;

 private:
  static TransferResult failure(TransferStep step, RequestError::Code code, std::string message) {
    TransferResult result;
    result.failedStep = step;
    result.error = {code, std::move(message)};
    return result;
  }

  template <typename T>
  bool set(CURLoption option, T value) {
    return curl_easy_setopt(easy_, option, value) == CURLE_OK;
  }

  bool parseUrl() {
    std::string host;
    const std::optional<bool> secure = webUrlParts(request_.url, &host);
    if (!secure) return false;
    secure_ = *secure;
    host_ = std::move(host);
    return true;
  }

  bool stepOk(TransferStep step, bool ok) { return ok && !transfer_seam::stepFails(step); }

  // Each step's checks and libcurl settings, in order; the first step that fails, or None.
  TransferStep configure() {
    const TransferRequest& r = request_;
    if (!transferLibraryUsable()) return TransferStep::Library;
    if (!stepOk(TransferStep::Url, parseUrl())) return TransferStep::Url;
    if (!easy_) return TransferStep::Handle;
    curl_easy_reset(easy_);
    errorBuffer_[0] = '\0';
    const bool handleOk =
        set(CURLOPT_URL, r.url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
        set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) && set(CURLOPT_NOSIGNAL, 1L) &&
        set(CURLOPT_QUICK_EXIT, 1L) && set(CURLOPT_ERRORBUFFER, errorBuffer_) &&
        // An empty proxy also keeps libcurl from taking one from the environment.
        set(CURLOPT_PROXY, r.proxy.empty() ? "" : ("http://" + r.proxy).c_str()) &&
        set(CURLOPT_NOPROXY, "") &&
        set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) &&
        set(CURLOPT_HEADERFUNCTION, &onHeader) && set(CURLOPT_HEADERDATA, &state_) &&
        set(CURLOPT_WRITEFUNCTION, &onBody) && set(CURLOPT_WRITEDATA, &state_) &&
        set(CURLOPT_SOCKOPTFUNCTION, &onSocket) && set(CURLOPT_SOCKOPTDATA, &state_) &&
        set(CURLOPT_PREREQFUNCTION, &onRequestStart) && set(CURLOPT_PREREQDATA, &state_);
    if (!stepOk(TransferStep::Handle, handleOk)) return TransferStep::Handle;

    const PhaseTimeouts& t = r.timeouts;
    const bool timeoutsOk =
        t.resolveMs >= -1 && t.connectMs >= -1 && t.sendMs >= -1 && t.receiveMs >= -1;
    if (!stepOk(TransferStep::Timeouts, timeoutsOk)) return TransferStep::Timeouts;
    if (!stepOk(TransferStep::Target, host_.size() <= kMaxHostNameLength)) {
      return TransferStep::Target;
    }

    // The method, and the body for every method but HEAD.
    bool methodOk = isToken(r.method);
    const bool sendsBody = r.method != "HEAD" && (r.method == "POST" || !r.body.empty());
    if (r.method == "HEAD") {
      methodOk = methodOk && set(CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !sendsBody) {
      methodOk = methodOk && set(CURLOPT_HTTPGET, 1L);
    } else if (r.method != "POST") {
      methodOk = methodOk && set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (sendsBody) {
      methodOk = methodOk &&
                 set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())) &&
                 set(CURLOPT_POSTFIELDS, r.body.data());
    }
    if (!stepOk(TransferStep::Method, methodOk)) return TransferStep::Method;

    bool credentialsOk = true;
    if (r.serverCredentials) {
      credentialsOk = set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC) &&
                      set(CURLOPT_USERNAME, r.serverCredentials->user.c_str()) &&
                      set(CURLOPT_PASSWORD, r.serverCredentials->password.c_str());
    }
    if (r.proxyCredentials) {
      credentialsOk = credentialsOk && set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC) &&
                      set(CURLOPT_PROXYUSERNAME, r.proxyCredentials->user.c_str()) &&
                      set(CURLOPT_PROXYPASSWORD, r.proxyCredentials->password.c_str());
    }
    if (!stepOk(TransferStep::Credentials, credentialsOk)) return TransferStep::Credentials;

    bool certificatesOk = set(CURLOPT_SSL_VERIFYPEER, r.verifyPeer ? 1L : 0L) &&
                          set(CURLOPT_SSL_VERIFYHOST, r.verifyHost ? 2L : 0L);
    if (!r.extraTrustFile.empty()) {
      // The file replaces libcurl's bundle; the system's certificate folder stays in use,
      // so the system's authorities are trusted as well.
      certificatesOk = certificatesOk && set(CURLOPT_CAINFO, r.extraTrustFile.c_str()) &&
                       set(CURLOPT_CAPATH, systemCertificateFolder());
    }
    if (!stepOk(TransferStep::Certificates, certificatesOk)) return TransferStep::Certificates;

    const bool cookiesOk = !r.cookieEngine || set(CURLOPT_COOKIEFILE, "");
    if (!stepOk(TransferStep::Cookies, cookiesOk)) return TransferStep::Cookies;

    // A request that starts on HTTPS may only be redirected to HTTPS.
    const bool redirectsOk = set(CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L) &&
                             set(CURLOPT_MAXREDIRS, kMaxRedirects) &&
                             set(CURLOPT_REDIR_PROTOCOLS_STR, secure_ ? "https" : "http,https");
    if (!stepOk(TransferStep::Redirects, redirectsOk)) return TransferStep::Redirects;

    // Headers in the order given. libcurl adds Accept, Expect and, with a body,
    // Content-Type of its own unless told not to: an empty "Name:" entry removes them.
    bool headersOk = true;
    for (const HeaderField& field : r.headers) {
      headersOk = headersOk && validHeader(field.name, field.value) &&
                  appendLine(headers_, curlHeaderLine(field).c_str());
    }
    if (!hasField(r.headers, "Accept")) headersOk = headersOk && appendLine(headers_, "Accept:");
    if (!hasField(r.headers, "Expect")) headersOk = headersOk && appendLine(headers_, "Expect:");
    if (sendsBody && !hasField(r.headers, "Content-Type")) {
      headersOk = headersOk && appendLine(headers_, "Content-Type:");
    }
    for (const HeaderField& field : r.proxyHeaders) {
      headersOk = headersOk && validHeader(field.name, field.value) &&
                  appendLine(proxyHeaders_, curlHeaderLine(field).c_str());
    }
    headersOk = headersOk && set(CURLOPT_HTTPHEADER, headers_.get());
    if (proxyHeaders_) headersOk = headersOk && set(CURLOPT_PROXYHEADER, proxyHeaders_.get());
    if (!stepOk(TransferStep::Headers, headersOk)) return TransferStep::Headers;
    return TransferStep::None;
  }

 public:
  TransferResult collect(const LoopOutcome& outcome) {
    using Code = RequestError::Code;
    TransferResult result;
    bool certificateRefused = false;
    const TransferStep seenStep = stepFor(state_.stage);
    const auto code = static_cast<CURLcode>(outcome.curlCode);
    switch (outcome.end) {
      case LoopEnd::Refused:
        result = failure(TransferStep::Send, Code::Other, "the transfer loop is not running");
        break;
      case LoopEnd::Cancelled:
        result = failure(seenStep, Code::Cancelled, "stopped on request");
        break;
      case LoopEnd::Deadline:
        result = failure(seenStep, Code::DeadlineExceeded, "the request's total deadline passed");
        break;
      case LoopEnd::StallLimit:
        result = failure(seenStep, Code::Timeout, "no progress within the phase's time limit");
        break;
      case LoopEnd::Finished:
        if (state_.malformedLine) {
          result = failure(TransferStep::Response, Code::MalformedResponse,
                           "malformed status or header line");
        } else if (state_.bodyTooLarge) {
          result = failure(TransferStep::Body, Code::BodyTooLarge, "response body over the cap");
        } else if (code == CURLE_UNSUPPORTED_PROTOCOL && state_.redirectPending) {
          result = failure(TransferStep::Response, Code::RedirectRefused,
                           "redirect from HTTPS to another scheme refused");
        } else if (code != CURLE_OK) {
          certificateRefused = code == CURLE_PEER_FAILED_VERIFICATION;
          result =
              failure(stepFor(stageFor(code, state_.stage)),
                      malformedAnswer(code, state_.stage) ? Code::MalformedResponse : codeFor(code),
                      errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code));
        } else if (!state_.finalHeadersComplete) {
          result = failure(TransferStep::Response, Code::MalformedResponse,
                           "response without a header block");
        }
        break;
    }
    result.certificateRefused = certificateRefused;
    result.headersComplete = state_.finalHeadersComplete;
    if (result.headersComplete && transfer_seam::stepFails(TransferStep::Response)) {
      result = failure(TransferStep::Response, Code::ReceiveFailed, "response headers failed");
    }
    if (result.headersComplete) {
      result.status = state_.status;
      result.statusLine = std::move(state_.statusLine);
      result.headerLines = std::move(state_.lines);
      result.body = std::move(state_.body);
      if (!result.error && transfer_seam::stepFails(TransferStep::Body)) {
        result.failedStep = TransferStep::Body;
        result.error = {Code::ReceiveFailed, "reading the body failed"};
      }
    }
    return result;
  }

 private:
  CURL* easy_;
  const TransferRequest& request_;
  TransferState state_;
  std::optional<StallWatch> watch_;  // from prepare() on
  CurlSlist headers_;
  CurlSlist proxyHeaders_;
  bool secure_ = false;
  std::string host_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace

bool transferLibraryUsable() {
  return curlAvailable() && !transfer_seam::stepFails(TransferStep::Library);
}

std::optional<bool> webUrlIsSecure(const std::string& url) { return webUrlParts(url, nullptr); }

TransferResult performTransfer(CURL* easy, const TransferRequest& request) {
  return performTransfer(TransferLoop::shared(), easy, request);
}

TransferResult performTransfer(TransferLoop& loop, CURL* easy, const TransferRequest& request) {
  return TransferRunner(easy, request).run(loop);
}

TransferResult performTransfer(const TransferRequest& request) {
  CurlEasy easy = curlAvailable() ? makeEasyHandle() : nullptr;
  TransferResult result = TransferRunner(easy.get(), request).run(TransferLoop::shared());
  if (!request.cookieEngine) keepEasyHandle(std::move(easy));
  return result;
}

std::uint64_t startTransfer(TransferLoop& loop, CURL* easy, TransferRequest request,
                            TransferDone done) {
  // The request and the runner that points into it live together until the end is told.
  struct Running {
    Running(CURL* e, TransferRequest r, TransferDone d)
        : request(std::move(r)), runner(e, request), done(std::move(d)) {}
    TransferRequest request;
    TransferRunner runner;
    TransferDone done;
  };
  auto running = std::make_unique<Running>(easy, std::move(request), std::move(done));
  if (std::optional<TransferResult> refused = running->runner.prepare()) {
    TransferDone told = std::move(running->done);
    running.reset();
    told(std::move(*refused));
    return 0;
  }
  // The loop's end callback owns it from here: another thread may drive the loop and end
  // the transfer before start() has even returned.
  Running* raw = running.release();
  const std::uint64_t id = loop.start(easy, raw->runner.supervisor(), [raw](LoopOutcome outcome) {
    std::unique_ptr<Running> owned(raw);
    TransferResult result = owned->runner.collect(outcome);
    TransferDone told = std::move(owned->done);
    owned.reset();  // the handle is the caller's again before it hears the end
    told(std::move(result));
  });
  if (id == 0) {
    std::unique_ptr<Running> owned(raw);  // the loop took nothing
    TransferResult result = owned->runner.collect({LoopEnd::Refused, 0});
    TransferDone told = std::move(owned->done);
    owned.reset();
    told(std::move(result));
  }
  return id;
}

}  // namespace vantrel
