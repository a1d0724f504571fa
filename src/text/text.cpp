#include "text/text.h"

namespace vantrel {

Text Text::fromBytes(std::string_view cp936) {
  Text text;
  text.bytes_.assign(cp936.substr(0, cp936.find('\0')));
  return text;
}

}  // namespace vantrel
