/*
 * Both builders cut the bytes at the first NUL, so a Text never holds one; takeBytes moves the
 * buffer before cutting.
 */
#include "text/text.h"

namespace vantrel {

Text Text::fromBytes(std::string_view cp936) {
  Text text;
  text.bytes_.assign(cp936.substr(0, cp936.find('\0')));
  return text;
}

Text Text::takeBytes(std::string&& cp936) {
  Text text;
  text.bytes_ = std::move(cp936);
  const std::size_t nul = text.bytes_.find('\0');
  if (nul != std::string::npos) text.bytes_.resize(nul);
  return text;
}

}  // namespace vantrel
