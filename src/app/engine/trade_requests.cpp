/*
 * Builds the watch cycle's search and fetch requests and turns each transfer's result into an
 * answer. Each constructor hands the request routine pointers into the exchange's own members,
 * then ApplyTrust tightens the certificate checks on the prepared transfer. Finish reads the fault
 * from the result first, passes the result to the routine for the body, then moves out what the
 * routine wrote. A missing result, as when no request was built, reads as Unreachable. SearchNow
 * and FetchNow run the transfer at once on the calling thread.
 */
#include "app/engine/trade_requests.h"

#include <chrono>

#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

constexpr int kPost = 1;
constexpr int kGet = 0;
// 2 << 20 is 2 MiB, 2,097,152 bytes.
constexpr std::size_t kMaxAnswerBytes = std::size_t{2} << 20;

// The program's own requests check the service's certificate, whatever the routines
// tolerate when called as a library.
void ApplyTrust(std::optional<TransferRequest>& request, const ServiceTrust& trust) {
  // With verify off the request keeps the routine's own checks; a request that failed before
  // sending stays empty.
  if (!request || !trust.verify) return;
  request->verifyPeer = true;
  request->verifyHost = true;
  request->extraTrustFile = trust.extraTrustFile;
}

// The limits are taken by value so each exchange holds its own copy in limits_, which the
// routine's parameters point at.
RequestLimits Shared(RequestLimits limits, BodyBudget* sharedBodies) {
  limits.sharedBodies = sharedBodies;
  return limits;
}

}  // namespace

RequestLimits SearchLimits() { return {std::chrono::seconds(15), kMaxAnswerBytes}; }

RequestLimits FetchLimits() { return {std::chrono::seconds(30), kMaxAnswerBytes}; }

AnswerFault FaultOf(const TransferResult& result) {
  using Code = RequestError::Code;
  if (!result.error) return AnswerFault::None;
  // Tested before the cancel code, so a refused certificate reports as Certificate though the
  // transfer also failed.
  if (result.certificateRefused) return AnswerFault::Certificate;
  if (result.error.code() == Code::Cancelled) return AnswerFault::Stopped;
  // With the whole header block come, the service answered, however badly; before it,
  // nothing came.
  return result.headersComplete ? AnswerFault::Broken : AnswerFault::Unreachable;
}

SearchExchange::SearchExchange(const Text& url, const Text& body, const ServiceTrust& trust,
                               BodyBudget* sharedBodies, RequestLimits limits)
    : limits_(Shared(limits, sharedBodies)),
      headers_("Content-Type: application/json"_t),
      call_({.url = url,
             .method = kPost,
             .body = body,
             .headers = &headers_,
             .responseHeaders = &responseHeaders_,
             .status = &status_,
             .limits = &limits_,
             .error = &error_}) {
  ApplyTrust(call_.request(), trust);
}

ServiceAnswer<Bytes> SearchExchange::Finish(std::optional<TransferResult> result) {
  // The fault is read before the result is moved into the routine's Finish.
  const AnswerFault fault = result ? FaultOf(*result) : AnswerFault::Unreachable;
  ServiceAnswer<Bytes> answer;
  answer.body = call_.Finish(std::move(result));
  // The headers are moved out, so a second Finish would find them empty.
  answer.headers = std::move(responseHeaders_);
  answer.status = status_;
  answer.failed = static_cast<bool>(error_);
  answer.fault = fault;
  return answer;
}

FetchExchange::FetchExchange(const Text& url, const ServiceTrust& trust, BodyBudget* sharedBodies,
                             RequestLimits limits)
    : limits_(Shared(limits, sharedBodies)),
      call_({.url = url,
             .method = kGet,
             .responseHeaders = &responseHeaders_,
             .statusText = &statusText_,
             .limits = &limits_,
             .error = &error_}),
      easy_(makeEasyHandle()) {
  ApplyTrust(call_.request(), trust);
}

// Hands the exchange's easy handle back for later requests instead of letting it go with the
// exchange.
FetchExchange::~FetchExchange() { keepEasyHandle(std::move(easy_)); }

ServiceAnswer<Text> FetchExchange::Finish(std::optional<TransferResult> result) {
  const AnswerFault fault = result ? FaultOf(*result) : AnswerFault::Unreachable;
  ServiceAnswer<Text> answer;
  answer.body = call_.Finish(std::move(result));
  answer.headers = std::move(responseHeaders_);
  // The status text is "200 OK" for an answer; a failed step leaves no response headers.
  if (!answer.headers.empty()) answer.status = textToInteger(statusText_);
  answer.failed = static_cast<bool>(error_);
  answer.fault = fault;
  return answer;
}

ServiceAnswer<Bytes> SearchNow(const Text& url, const Text& body, const ServiceTrust& trust,
                               const RequestLimits& limits) {
  SearchExchange exchange(url, body, trust, nullptr, limits);
  std::optional<TransferResult> result;
  if (exchange.request()) result = performTransfer(exchange.handle(), *exchange.request());
  return exchange.Finish(std::move(result));
}

ServiceAnswer<Text> FetchNow(const Text& url, const ServiceTrust& trust,
                             const RequestLimits& limits) {
  FetchExchange exchange(url, trust, nullptr, limits);
  std::optional<TransferResult> result;
  // Without an easy handle of its own the fetch is never sent and finishes as Unreachable.
  if (exchange.request() && exchange.handle()) {
    result = performTransfer(exchange.handle(), *exchange.request());
  }
  return exchange.Finish(std::move(result));
}

}  // namespace vantrel
