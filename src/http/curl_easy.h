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

// A new easy handle, or null when libcurl is unusable or cannot make one.
CurlEasy makeEasyHandle();

}  // namespace vantrel
