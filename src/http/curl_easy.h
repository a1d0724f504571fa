#pragma once

// The owner of one libcurl easy handle, for headers that must not pull in <curl/curl.h>.
// Whoever holds the CurlEasy owns the handle; it belongs to one thread at a time.

#include <memory>

typedef void CURL;

namespace vantrel {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const noexcept;
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

// An easy handle as new: one kept by keepEasyHandle when there is one, else a new one;
// null when libcurl is unusable or cannot make one.
CurlEasy makeEasyHandle();

// Hands a handle back once its requests are done, reset, for a later makeEasyHandle: a new
// handle costs libcurl several kilobytes to clear, and each watch cycle needs two. A few
// are kept; the rest are released. A handle whose cookie engine ran must not come back
// (a reset keeps its cookies): release it instead.
void keepEasyHandle(CurlEasy easy);

}  // namespace vantrel
