#pragma once

// A seam between the converter and the C library, linked into the tests that use it
// (their link wraps iconv_open): while a FailingIconvOpen lives, iconv_open fails on
// every thread as when the system cannot open a conversion.

namespace vantrel {

class FailingIconvOpen {
 public:
  FailingIconvOpen();
  ~FailingIconvOpen();
  FailingIconvOpen(const FailingIconvOpen&) = delete;
  FailingIconvOpen& operator=(const FailingIconvOpen&) = delete;
};

}  // namespace vantrel
