#pragma once

// The watch cycle's two requests as the program sends them: the search through
// ObjectHttpRequest's set-up, the fetch through SessionHttpRequest's, so the bytes on the
// wire are the routines' own. An exchange is one request in two halves: made, it holds
// the transfer to run; finished with the transfer's result, it gives the cycle's answer.
// The watch engine runs the transfer on its loop without blocking; the blocking services
// run it at once. Each exchange belongs to one thread at a time and stays where it was
// made (the routine's parameters point into it).

#include <memory>
#include <optional>
#include <string>

#include "app/engine/watch_cycle.h"
#include "http/curl_easy.h"
#include "http/object_http_request.h"
#include "http/request_limits.h"
#include "http/session_http_request.h"
#include "http/transfer.h"

namespace vantrel {

class BodyBudget;

// Whom the requests trust.
struct ServiceTrust {
  // Check the service's certificate chain and name. The request routines tolerate bad
  // certificates when called as a library; the program's own requests do not.
  bool verify = true;
  std::string extraTrustFile;  // PEM certificates trusted besides the system's
};

// What a request of the cycle may cost: a real search answer is about 1 KB and a fetch
// answer tens of KB, so a body above 2 MiB is no answer; each request ends within its
// deadline however slowly the service trickles its answer. The exchanges below take these
// unless given others (tests pass shorter deadlines).
RequestLimits SearchLimits();
RequestLimits FetchLimits();

// Why a transfer gave no usable answer.
AnswerFault FaultOf(const TransferResult& result);

class SearchExchange {
 public:
  SearchExchange(const Text& url, const Text& body, const ServiceTrust& trust,
                 BodyBudget* sharedBodies = nullptr, RequestLimits limits = SearchLimits());
  SearchExchange(const SearchExchange&) = delete;
  SearchExchange& operator=(const SearchExchange&) = delete;

  // The transfer to run on handle(); nothing when the request failed before sending. The
  // runner may take it (the exchange needs it no more).
  std::optional<TransferRequest>& request() { return call_.request(); }
  CURL* handle() const { return call_.handle(); }

  ServiceAnswer<Bytes> Finish(std::optional<TransferResult> result);

 private:
  RequestLimits limits_;
  Text headers_;
  Text responseHeaders_;
  int status_ = 0;
  RequestError error_;
  ObjectHttpRequestCall call_;  // last: its parameters point at the members above
};

class FetchExchange {
 public:
  FetchExchange(const Text& url, const ServiceTrust& trust, BodyBudget* sharedBodies = nullptr,
                RequestLimits limits = FetchLimits());
  ~FetchExchange();
  FetchExchange(const FetchExchange&) = delete;
  FetchExchange& operator=(const FetchExchange&) = delete;

  std::optional<TransferRequest>& request() { return call_.request(); }
  // An easy handle of the exchange's own, handed back for later requests when it goes.
  CURL* handle() const { return easy_.get(); }

  ServiceAnswer<Text> Finish(std::optional<TransferResult> result);

 private:
  RequestLimits limits_;
  Text responseHeaders_;
  Text statusText_;
  RequestError error_;
  SessionHttpRequestCall call_;  // its parameters point at the members above
  CurlEasy easy_;
};

// The two requests, blocking the calling thread (on the process's shared transfer loop).
ServiceAnswer<Bytes> SearchNow(const Text& url, const Text& body, const ServiceTrust& trust,
                               const RequestLimits& limits = SearchLimits());
ServiceAnswer<Text> FetchNow(const Text& url, const ServiceTrust& trust,
                             const RequestLimits& limits = FetchLimits());

}  // namespace vantrel
