#pragma once

#include "text/text.h"

namespace vantrel {

// Standard Base64 (RFC 4648, section 4) with "=" fill and no line breaks. Empty data give
// the empty text.
Text EncodeBase64(const Bytes& data);

}  // namespace vantrel
