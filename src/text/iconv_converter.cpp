/*
 * Owns one iconv descriptor: open gives a converter only when iconv_open succeeds, a move hands
 * the descriptor over and nulls the source, and the destructor or move assignment closes it.
 * convert resets the shift state, drains output through a 4 KB buffer, replaces each unconvertible
 * byte and flushes the state at the end.
 */
#include "text/iconv_converter.h"

#include <iconv.h>

#include <cerrno>
#include <utility>

namespace vantrel {
namespace {

iconv_t toIconv(void* handle) { return static_cast<iconv_t>(handle); }

}  // namespace

std::optional<IconvConverter> IconvConverter::open(const char* toCharset, const char* fromCharset) {
  iconv_t handle = iconv_open(toCharset, fromCharset);
  // iconv_open signals failure with (iconv_t)-1, not null.
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  return IconvConverter(handle);
}

IconvConverter::IconvConverter(IconvConverter&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

IconvConverter& IconvConverter::operator=(IconvConverter&& other) noexcept {
  if (this != &other) {
    if (handle_) iconv_close(toIconv(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

IconvConverter::~IconvConverter() {
  if (handle_) iconv_close(toIconv(handle_));
}

std::optional<std::string> IconvConverter::convert(std::string_view input,
                                                   std::string_view replacement) const {
  if (!handle_) return std::nullopt;
  iconv_t cd = toIconv(handle_);
  // Null input and output pointers reset the descriptor to its initial shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);

  std::string output;
  char buffer[4096];
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    // errno is saved before append can change it.
    int error = errno;
    output.append(buffer, static_cast<size_t>(out - buffer));
    // E2BIG only means the buffer filled; it was just drained into output, so the loop goes on.
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return std::nullopt;
    // Skip one byte that cannot be converted (or a sequence cut off at the end) and
    // mark the spot, then go on after it.
    output.append(replacement);
    ++in;
    --inLeft;
  }
  // Flush a pending shift sequence of stateful charsets.
  char* out = buffer;
  size_t outLeft = sizeof buffer;
  if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
  output.append(buffer, static_cast<size_t>(out - buffer));
  return output;
}

}  // namespace vantrel
