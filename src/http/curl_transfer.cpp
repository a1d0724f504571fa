/*
 * Runs one HTTP/1.1 request on a caller's libcurl easy handle through a private multi handle,
 * polling it directly so that per-stage stall limits, a total deadline and the thread's stop
 * signal can end it. TransferRunner::configure sets the handle's options and points four callbacks
 * at one TransferState. onSocket, onRequestStart, onHeader and onBody advance its stage and
 * collect the final response. run's loop measures progress against those stages, then maps the
 * outcome to a RequestError and the stage to charge. The remaining functions choose a proxy,
 * supply reason phrases and build or check header lines.
 */
#include "http/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stop_token>
#include <string_view>

#include "base/stop_signal.h"
#include "http/curl_handles.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// This is the upper bound on each poll wait, so the stall and deadline checks run at least this
// often even when no socket is ready.
constexpr int kPollIntervalMs = 50;
// Passed as CURLOPT_MAXREDIRS. One redirect more ends in CURLE_TOO_MANY_REDIRECTS, which stageFor
// charges to AwaitResponse.
constexpr long kMaxRedirects = 10;

// Only the first prefix.size() bytes are compared; the text may go on beyond them.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool sameNameNoCase(std::string_view line, std::string_view name) {
  // A ';' also ends the name, so the "Name;" form that curlHeaderLine writes for an empty value
  // counts as that header.
  std::size_t colon = line.find_first_of(":;");
  if (colon == std::string_view::npos) return false;
  std::string_view lineName = line.substr(0, colon);
  while (!lineName.empty() && lineName.back() == ' ') lineName.remove_suffix(1);
  // Equal sizes turn the prefix test into a full case-insensitive comparison of the names.
  return lineName.size() == name.size() && startsWithNoCase(lineName, name);
}

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return sameNameNoCase(line, name); });
}

// Builds a libcurl header list; false when the list cannot be made.
bool appendLine(CurlSlist& list, const std::string& line) {
  curl_slist* extended = curl_slist_append(list.get(), line.c_str());
  if (!extended) return false;
  (void)list.release();
  list.reset(extended);
  return true;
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
  // At most three digits are read after the first space. So "HTTP/1.1 2000" yields status 200, and
  // its non-blank tail keeps the line unchanged.
  while (pos < line.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(line[pos]))) {
    code = code * 10 + (line[pos] - '0');
    ++pos;
    ++digits;
  }
  // With fewer than three digits, status stays 0 and the line is returned as it came.
  if (digits != 3) return result;
  *status = code;
  std::string_view rest = line.substr(pos);
  // Only a missing or blank phrase is filled in. For example, "HTTP/1.1 404  " becomes "HTTP/1.1
  // 404 Not Found" with its trailing spaces dropped. A code with no standard phrase here, such as
  // 299, keeps the line.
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
  // Every callback sets this. run clears it each turn and treats finding it set as progress for
  // the stall limit.
  bool progressed = false;
  // onSocket clears this for each new connection and onRequestStart sets it. While it is false,
  // onHeader ignores lines such as a proxy's CONNECT reply.
  bool requestStarted = false;  // the connection is up and this request is going out
  // True between a status line and the blank line that ends its headers; header lines outside that
  // span are ignored.
  bool inHeaderBlock = false;
  // Set when the headers of a redirect that libcurl will follow are complete. onBody then discards
  // that response's body.
  bool redirectPending = false;
  bool hasLocation = false;
  bool bodyTooLarge = false;
  // Only this marks a usable response. Without it, run reports a missing header block and hands
  // back no status, lines or body.
  bool finalHeadersComplete = false;
  // Taken from the latest status line; 0 when that line had no three-digit code.
  int status = 0;
  std::string statusLine;
  std::vector<std::string> lines;
  std::string body;
};

// Each call receives one header line with its line ending. Returning anything other than the full
// length makes libcurl abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* state = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  state->progressed = true;
  // A proxy's answer to CONNECT belongs to the connection phase.
  if (!state->requestStarted) return length;
  try {
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      // Each status line starts a new response (after "100 Continue" or a redirect): only
      // the final one's header lines are kept.
      state->statusLine = completeStatusLine(line, &state->status);
      // All per-response state restarts here, so an interim or redirect response leaves nothing
      // behind in the final one.
      state->lines.clear();
      state->body.clear();
      state->inHeaderBlock = true;
      state->hasLocation = false;
      state->redirectPending = false;
      state->finalHeadersComplete = false;
      state->stage = TransferStage::ResponseHeaders;
    } else if (!state->inHeaderBlock) {
      // Trailer lines after a chunked body are no response headers.
    } else if (line.empty()) {
      state->inHeaderBlock = false;
      // An interim 1xx response means the real answer is still awaited, so the stage goes back to
      // AwaitResponse.
      if (state->status >= 100 && state->status < 200) {
        state->stage = TransferStage::AwaitResponse;
      } else if (state->status >= 300 && state->status < 400 && state->hasLocation &&
                 state->request->followRedirects) {
        // libcurl follows this Location itself. The stage returns to Resolve, and requestStarted
        // is cleared so the next hop's connection-phase lines are skipped until onRequestStart
        // runs again.
        state->redirectPending = true;
        state->stage = TransferStage::Resolve;
        state->requestStarted = false;
      } else {
        // Every other end of a header block is the final response, including a 3xx without
        // Location or with followRedirects off.
        state->finalHeadersComplete = true;
        state->stage = TransferStage::ResponseBody;
      }
    } else {
      // The case-insensitive prefix test needs the colon directly after the name.
      if (startsWithNoCase(line, "Location:")) state->hasLocation = true;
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
  // The cap counts only the current response's kept body. For example, with maxBodyBytes 1000 and
  // 900 bytes held, a 200-byte piece sets bodyTooLarge. Returning 0 makes libcurl fail the write,
  // and run reports BodyTooLarge ahead of libcurl's own error.
  if (state->body.size() + length > state->request->limits.maxBodyBytes) {
    state->bodyTooLarge = true;
    return 0;
  }
  try {
    state->body.append(data, length);
  } catch (...) {
    return 0;
  }
  // Arriving data marks the body stage even when the blank line after the headers has already set
  // it.
  state->stage = TransferStage::ResponseBody;
  return length;
}

// libcurl calls this for each socket it opens, so every new connection, including one for a
// redirect, sets the stage to Connect and marks the request as not yet going out.
int onSocket(void* user, curl_socket_t, curlsocktype) noexcept {
  auto* state = static_cast<TransferState*>(user);
  state->stage = TransferStage::Connect;
  state->requestStarted = false;
  state->progressed = true;
  return CURL_SOCKOPT_OK;
}

// libcurl's pre-request callback runs once the connection is ready, just before the request is
// sent. From this point header lines belong to responses. The stage is Send only when there is a
// body to upload.
int onRequestStart(void* user, char*, char*, int, int) noexcept {
  auto* state = static_cast<TransferState*>(user);
  state->requestStarted = true;
  state->stage = state->request->body.empty() ? TransferStage::AwaitResponse : TransferStage::Send;
  state->progressed = true;
  return CURL_PREREQFUNC_OK;
}

// Every stage other than Resolve, Connect and Send falls through to receiveMs, which covers both
// waiting for the response and reading it.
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

// Codes not listed become Other, for example the write error libcurl reports when onHeader returns
// 0 because memory ran out.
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
  // The comparison relies on the enumerators' order in TransferStage. An unsupported-protocol code
  // at or past AwaitResponse means the request had gone out, so the answer was not HTTP. Before
  // that stage it means the URL's scheme.
  return code == CURLE_UNSUPPORTED_PROTOCOL && seen >= TransferStage::AwaitResponse;
}

// Stage a failure is charged to, from libcurl's code and how far the callbacks saw it go.
TransferStage stageFor(CURLcode code, TransferStage seen) {
  // Such an answer stays charged to the stage the callbacks reached, not to Resolve as its code
  // alone would suggest.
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
    // The last followed redirect left the callbacks' stage at Resolve, so a refused further
    // redirect is charged to AwaitResponse instead.
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferStage::AwaitResponse;
    default:
      return seen;
  }
}

// The runner lives for one transfer and borrows both the handle and the request.
// CURLOPT_POSTFIELDS points at the request's body bytes rather than a copy, so the request must
// outlive run.
class TransferRunner {
 public:
  TransferRunner(CURL* easy, const TransferRequest& request) : easy_(easy), request_(request) {
    state_.request = &request;
  }

  TransferResult run() {
    TransferResult result;
    // A configuration that libcurl refuses is charged to Resolve, since no stage has begun.
    if (!configure()) {
      result.error = {RequestError::Code::Other, "libcurl refused the request settings"};
      result.failedStage = TransferStage::Resolve;
      return result;
    }
    CurlMulti multi = makeMultiHandle();
    // When adding the handle fails, it was never attached, so there is nothing to remove before
    // returning. On every later path it is removed after the loop.
    if (!multi || curl_multi_add_handle(multi.get(), easy_) != CURLM_OK) {
      result.error = {RequestError::Code::Other, "libcurl cannot run a transfer"};
      result.failedStage = TransferStage::Resolve;
      return result;
    }

    // A stop request wakes the poll below at once. The callback is gone before the multi
    // handle is: it is declared after it.
    const std::stop_token stop = CurrentStopToken();
    std::stop_callback wakeOnStop(stop, [handle = multi.get()] { curl_multi_wakeup(handle); });

    bool timedOut = false;
    bool deadlinePassed = false;
    bool cancelled = false;
    bool multiFailed = false;
    const Clock::time_point start = Clock::now();
    const auto totalDeadline = request_.limits.totalDeadline;
    // A zero or negative totalDeadline means the request has no total deadline.
    const bool hasDeadline = totalDeadline.count() > 0;
    const Clock::time_point deadline = start + totalDeadline;
    Clock::time_point lastProgress = start;
    TransferStage lastStage = state_.stage;
    curl_off_t lastUploaded = 0;
    for (;;) {
      // The stop token is checked before each perform. A stop that woke the poll therefore ends
      // the loop on the next turn without driving the transfer further.
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        multiFailed = true;
        break;
      }
      // When nothing is left running, libcurl has finished the transfer, successfully or not; its
      // result is read after the loop.
      if (running == 0) break;

      curl_off_t uploaded = 0;
      // The upload size is read each turn because no callback reports bytes sent. Once the whole
      // body has gone, Send gives way to AwaitResponse, and each newly sent byte counts as
      // progress.
      curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &uploaded);
      if (state_.stage == TransferStage::Send &&
          uploaded >= static_cast<curl_off_t>(request_.body.size())) {
        state_.stage = TransferStage::AwaitResponse;
      }
      const Clock::time_point now = Clock::now();
      // Any callback, stage change or sent byte restarts the stall clock. A limit is therefore a
      // time without progress in the current stage, not the stage's whole length.
      if (state_.progressed || state_.stage != lastStage || uploaded != lastUploaded) {
        state_.progressed = false;
        lastStage = state_.stage;
        lastUploaded = uploaded;
        lastProgress = now;
      }
      long long wait = kPollIntervalMs;
      // A limit of 0 or less lets the stage stall without end.
      const int limit = limitFor(request_.timeouts, state_.stage);
      if (limit > 0) {
        const auto stalled =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress).count();
        if (stalled >= limit) {
          timedOut = true;
          break;
        }
        // The wait is shortened so that the poll wakes just as the limit is reached. For example,
        // a limit of 120 ms with 100 ms stalled gives a 20 ms wait.
        wait = std::min<long long>(wait, limit - stalled);
      }
      if (hasDeadline) {
        if (now >= deadline) {
          deadlinePassed = true;
          break;
        }
        // Rounding up keeps the wait from becoming 0 when less than a millisecond is left. For
        // example, 0.4 ms left gives a 1 ms wait, so the next turn is past the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        wait = std::min<long long>(wait, left);
      }
      // The poll returns early on socket activity or a wakeup from the stop callback.
      curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait), nullptr);
    }

    CURLcode code = CURLE_OK;
    const bool interrupted = timedOut || deadlinePassed || cancelled;
    // libcurl's result is read only when the loop ended with nothing running and no multi failure.
    if (!interrupted && !multiFailed) {
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        // With a single easy handle attached, the last DONE message read gives the code.
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      }
    }
    // The handle is detached before the result is built, so the caller may reuse it or hand it
    // back.
    curl_multi_remove_handle(multi.get(), easy_);

    // This order decides which cause is reported when several hold. The loop's own stops come
    // first, then an over-cap body ahead of the write error libcurl raises for it, then libcurl's
    // code, and last a transfer that ended without final headers.
    if (cancelled) {
      result.error = {RequestError::Code::Cancelled, "stopped on request"};
      result.failedStage = state_.stage;
    } else if (deadlinePassed) {
      result.error = {RequestError::Code::DeadlineExceeded, "the request's total deadline passed"};
      result.failedStage = state_.stage;
    } else if (timedOut) {
      result.error = {RequestError::Code::Timeout, "no progress within the phase's time limit"};
      result.failedStage = state_.stage;
    } else if (multiFailed) {
      result.error = {RequestError::Code::Other, "libcurl multi interface failed"};
      result.failedStage = state_.stage;
    } else if (state_.bodyTooLarge) {
      result.error = {RequestError::Code::BodyTooLarge, "response body over the size limit"};
      result.failedStage = TransferStage::ResponseBody;
    } else if (code != CURLE_OK) {
      // libcurl's detailed message in errorBuffer_ is preferred. configure cleared the buffer, so
      // it is empty when libcurl wrote nothing.
      result.error = {malformedAnswer(code, state_.stage) ? RequestError::Code::MalformedResponse
                                                          : codeFor(code),
                      std::string(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(code))};
      result.failedStage = stageFor(code, state_.stage);
    } else if (!state_.finalHeadersComplete) {
      result.error = {RequestError::Code::MalformedResponse, "response without a header block"};
      result.failedStage = TransferStage::ResponseHeaders;
    }
    // Status, lines and body are handed over whenever final headers were complete, even alongside
    // an error. For example, a timeout in the middle of the body returns the part already
    // received.
    result.headersComplete = state_.finalHeadersComplete;
    if (result.headersComplete) {
      result.status = state_.status;
      result.statusLine = std::move(state_.statusLine);
      result.headerLines = std::move(state_.lines);
      result.body = std::move(state_.body);
    }
    // The header lists and the callbacks' state die with this runner: the handle must not
    // point at them. (A full reset here would leak the cookie engine's file list.)
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy_, CURLOPT_PROXYHEADER, nullptr);
    return result;
  }

 private:
  // Each option's result is tested, so configure can chain the calls with && and stop at the first
  // refusal.
  template <typename T>
  bool set(CURLoption option, T value) {
    return curl_easy_setopt(easy_, option, value) == CURLE_OK;
  }

  bool configure() {
    // The reset drops every option from the handle's previous use before this request's options
    // are set.
    curl_easy_reset(easy_);
    errorBuffer_[0] = '\0';
    const TransferRequest& r = request_;
    // Both the first URL and any redirect are limited to http and https, and the version is fixed
    // at HTTP/1.1. All four callbacks get state_ as their user data. CURLHEADER_SEPARATE sends
    // headers only to the server and proxyHeaders only to the proxy.
    bool ok = set(CURLOPT_URL, r.url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) && set(CURLOPT_NOSIGNAL, 1L) &&
              set(CURLOPT_QUICK_EXIT, 1L) && set(CURLOPT_ERRORBUFFER, errorBuffer_) &&
              set(CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L) &&
              set(CURLOPT_MAXREDIRS, kMaxRedirects) &&
              set(CURLOPT_SSL_VERIFYPEER, r.verifyPeer ? 1L : 0L) &&
              set(CURLOPT_SSL_VERIFYHOST, r.verifyHost ? 2L : 0L) &&
              // An empty proxy also keeps libcurl from taking one from the environment.
              set(CURLOPT_PROXY, r.proxy.empty() ? "" : ("http://" + r.proxy).c_str()) &&
              set(CURLOPT_NOPROXY, "") &&
              set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) &&
              set(CURLOPT_HEADERFUNCTION, &onHeader) && set(CURLOPT_HEADERDATA, &state_) &&
              set(CURLOPT_WRITEFUNCTION, &onBody) && set(CURLOPT_WRITEDATA, &state_) &&
              set(CURLOPT_SOCKOPTFUNCTION, &onSocket) && set(CURLOPT_SOCKOPTDATA, &state_) &&
              set(CURLOPT_PREREQFUNCTION, &onRequestStart) && set(CURLOPT_PREREQDATA, &state_);
    if (!ok) return false;
    // The share handle is attached only when one exists. Its result replaces ok, which is true at
    // this point.
    if (CURLSH* share = sharedCaches()) ok = set(CURLOPT_SHARE, share);
    // An empty cookie file name turns libcurl's cookie engine on without reading any file.
    if (r.cookieEngine) ok = ok && set(CURLOPT_COOKIEFILE, "");

    // The method, and the body for every method but HEAD.
    const bool sendsBody = r.method != "HEAD" && (r.method == "POST" || !r.body.empty());
    if (r.method == "HEAD") {
      ok = ok && set(CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !sendsBody) {
      ok = ok && set(CURLOPT_HTTPGET, 1L);
    } else {
      // GET with a body, and every method other than GET, HEAD and POST, is named through
      // CURLOPT_CUSTOMREQUEST. POST needs no name because CURLOPT_POSTFIELDS makes the request
      // one.
      if (r.method != "POST") ok = ok && set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (sendsBody) {
      // The size is set explicitly, so the body may hold zero bytes or NULs and is not read up to
      // a terminating NUL.
      ok = ok && set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size())) &&
           set(CURLOPT_POSTFIELDS, r.body.data());
    }

    // Server and proxy credentials both use Basic authentication only.
    if (r.serverCredentials) {
      ok = ok && set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC) &&
           set(CURLOPT_USERNAME, r.serverCredentials->user.c_str()) &&
           set(CURLOPT_PASSWORD, r.serverCredentials->password.c_str());
    }
    if (r.proxyCredentials) {
      ok = ok && set(CURLOPT_PROXYAUTH, CURLAUTH_BASIC) &&
           set(CURLOPT_PROXYUSERNAME, r.proxyCredentials->user.c_str()) &&
           set(CURLOPT_PROXYPASSWORD, r.proxyCredentials->password.c_str());
    }

    // Headers in the order given. libcurl adds Accept, Expect and, with a body,
    // Content-Type of its own unless told not to: an empty "Name:" entry removes them.
    for (const std::string& line : r.headers) ok = ok && appendLine(headers_, line);
    // hasHeader also matches the "Name;" form, so a header the caller gave with an empty value is
    // not cancelled by these removal entries.
    if (!hasHeader(r.headers, "Accept")) ok = ok && appendLine(headers_, "Accept:");
    if (!hasHeader(r.headers, "Expect")) ok = ok && appendLine(headers_, "Expect:");
    if (sendsBody && !hasHeader(r.headers, "Content-Type")) {
      ok = ok && appendLine(headers_, "Content-Type:");
    }
    for (const std::string& line : r.proxyHeaders) ok = ok && appendLine(proxyHeaders_, line);
    ok = ok && set(CURLOPT_HTTPHEADER, headers_.get());
    // The proxy list is set only when proxyHeaders had lines. Otherwise CURLOPT_PROXYHEADER stays
    // as the reset left it.
    if (proxyHeaders_) ok = ok && set(CURLOPT_PROXYHEADER, proxyHeaders_.get());
    return ok;
  }

  CURL* easy_;
  const TransferRequest& request_;
  // Its address is the callbacks' user data, so it must stay in place for as long as libcurl can
  // call them.
  TransferState state_;
  // The handle's CURLOPT_HTTPHEADER points at this list until run clears the option.
  CurlSlist headers_;
  CurlSlist proxyHeaders_;
  // libcurl writes its message for a failure here.
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// These are the characters HTTP allows in a header name (a token): letters, digits and the listed
// symbols.
bool isTokenCharacter(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

TransferResult performTransfer(CURL* easy, const TransferRequest& request) {
  // A null handle, such as one from a failed makeEasyHandle, gives CreateFailed without calling
  // libcurl.
  if (!easy) {
    TransferResult result;
    result.error = {RequestError::Code::CreateFailed, "no libcurl handle"};
    result.failedStage = TransferStage::Resolve;
    return result;
  }
  return TransferRunner(easy, request).run();
}

// Entries are split at ';', space or tab. An entry named for the scheme ("https=host:port", the
// name compared case-insensitively) wins over a plain entry. Otherwise the first plain entry is
// used, and entries for other schemes are ignored. For example, "fallback:8080;https=sec:3128"
// gives "sec:3128" for HTTPS and "fallback:8080" for HTTP.
std::string proxyForScheme(std::string_view proxyList, bool secure) {
  const std::string_view wanted = secure ? "https" : "http";
  std::string chosen;
  bool chosenForScheme = false;
  std::size_t pos = 0;
  while (pos < proxyList.size()) {
    std::size_t end = proxyList.find_first_of("; \t", pos);
    if (end == std::string_view::npos) end = proxyList.size();
    std::string_view entry = proxyList.substr(pos, end - pos);
    // pos moves past the separator. Consecutive separators give empty entries, which are skipped.
    pos = end + 1;
    if (entry.empty()) continue;
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (chosen.empty()) chosen = std::string(entry);
    } else if (!chosenForScheme && entry.substr(0, equals).size() == wanted.size() &&
               startsWithNoCase(entry.substr(0, equals), wanted)) {
      chosen = std::string(entry.substr(equals + 1));
      chosenForScheme = true;
    }
  }
  if (startsWithNoCase(chosen, "http://")) chosen.erase(0, 7);
  while (!chosen.empty() && chosen.back() == '/') chosen.pop_back();
  if (chosen.empty()) return chosen;
  const std::size_t closing = chosen.rfind(']');
  const std::size_t colon = chosen.rfind(':');
  // A port is added only when no ':' follows the last ']'. So "host" and "[::1]" get ":80", while
  // "host:8080" and "[::1]:3128" stay as they are.
  if (colon == std::string::npos || (closing != std::string::npos && colon < closing)) {
    chosen += ":80";
  }
  return chosen;
}

// Returns an empty view for any code not listed, which completeStatusLine takes as a reason to
// leave the line as it is.
std::string_view standardReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return {};
  }
}

std::string curlHeaderLine(std::string_view name, std::string_view value) {
  std::string line(name);
  // An empty value is written "Name;", the form libcurl sends as a header with no value. "Name:"
  // would remove the header instead, which is how configure suppresses Accept and Expect.
  if (value.empty()) return line + ";";
  line += ": ";
  line += value;
  return line;
}

// A name must be a non-empty token. The value may hold anything but CR, LF and NUL, any of which
// would end or split the header line.
bool validHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!isTokenCharacter(static_cast<unsigned char>(c))) return false;
  }
  // The explicit length of 3 keeps the NUL in the set; a plain literal would end the view before
  // it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace vantrel
