#pragma once

// The two request routines behind one signature, for tests that run a case through each:
// a URL and a few options in, the error, the body and the status out.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "http/object_http_request.h"
#include "http/session_http_request.h"
#include "http/transfer.h"
#include "text/codepage.h"

namespace vantrel::testing {

struct Outcome {
  RequestError error;
  std::string body;
  int status = 0;
  std::string statusText;  // UTF-8; the session routine's only
};

struct Options {
  std::optional<int> timeoutSeconds;
  const RequestLimits* limits = nullptr;
  std::optional<int> method;  // a POST sends `body`
  std::string body;
};

// One of the two routines, called with only a URL and a few options.
struct Routine {
  const char* name;
  std::function<Outcome(const std::string& url, const Options& options)> call;
  int defaultTimeoutMs;
  PhaseTimeouts minusOneTimeouts;  // what a timeout of -1 seconds gives
  bool keepsPartialBody;           // a body that breaks off still comes back
};

inline const Routine kRoutines[] = {
    {"Object",
     [](const std::string& url, const Options& options) {
       Outcome outcome;
       const Bytes body = ObjectHttpRequest({.url = fromUtf8(url),
                                             .method = options.method,
                                             .body = fromUtf8(options.body),
                                             .status = &outcome.status,
                                             .timeoutSeconds = options.timeoutSeconds,
                                             .limits = options.limits,
                                             .error = &outcome.error});
       outcome.body = std::string(body.view());
       return outcome;
     },
     15000, PhaseTimeouts{}, false},
    {"Session",
     [](const std::string& url, const Options& options) {
       Outcome outcome;
       Text responseHeaders;
       Text statusText;
       const Text body = SessionHttpRequest({.url = fromUtf8(url),
                                             .method = options.method,
                                             .body = fromUtf8(options.body),
                                             .responseHeaders = &responseHeaders,
                                             .timeoutSeconds = options.timeoutSeconds,
                                             .statusText = &statusText,
                                             .limits = options.limits,
                                             .error = &outcome.error});
       outcome.body = body.bytes();
       outcome.statusText = toUtf8(statusText);
       // "HTTP/1.1 200 OK\r\n..."
       const std::string head = toUtf8(responseHeaders);
       if (head.size() > 12) outcome.status = std::stoi(head.substr(9, 3));
       return outcome;
     },
     30000, PhaseTimeouts{30000, 30000, 30000, 30000}, true},
};

inline void PrintTo(const Routine& routine, std::ostream* out) { *out << routine.name; }

}  // namespace vantrel::testing
