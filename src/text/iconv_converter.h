#pragma once

// A move-only owner of one iconv conversion descriptor. It belongs to the thread that
// uses it (iconv keeps shift state between calls).

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class IconvConverter {
 public:
  // Empty when iconv does not know one of the names or cannot open the conversion.
  static std::optional<IconvConverter> open(const char* toCharset, const char* fromCharset);

  IconvConverter(IconvConverter&& other) noexcept;
  IconvConverter& operator=(IconvConverter&& other) noexcept;
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;
  ~IconvConverter();

  // Converts all of `input`. An input sequence that is invalid, cut off at the end or not
  // representable in the target charset is replaced by `replacement` (already in the
  // target charset) and the conversion goes on after it. Empty on a failure of iconv
  // itself. The shift state is reset before each call.
  std::optional<std::string> convert(std::string_view input, std::string_view replacement) const;

  bool valid() const { return handle_ != nullptr; }

 private:
  explicit IconvConverter(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;  // iconv_t
};

}  // namespace vantrel
