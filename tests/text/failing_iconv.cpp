#include "failing_iconv.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> failing{false};

}  // namespace

// The link maps the converter's calls of iconv_open here (-Wl,--wrap=iconv_open) and
// __real_iconv_open to the C library's.
extern "C" iconv_t __real_iconv_open(const char* toCode, const char* fromCode);
extern "C" iconv_t __wrap_iconv_open(const char* toCode, const char* fromCode) {
  if (failing) {
    errno = EMFILE;
    return reinterpret_cast<iconv_t>(-1);
  }
  return __real_iconv_open(toCode, fromCode);
}

namespace vantrel {

FailingIconvOpen::FailingIconvOpen() { failing = true; }
FailingIconvOpen::~FailingIconvOpen() { failing = false; }

}  // namespace vantrel
