#pragma once

// Conversions between Text in code page 936 and UTF-16 held in Bytes (16-bit little-endian
// units), for the raw buffers of the HTTP layer. Stateless; any thread.

#include <optional>

#include "text/text.h"

namespace vantrel {

// UTF-16 of `text` followed by one NUL unit (two zero bytes), without it when
// `dropTerminator` is true. The empty text gives empty Bytes, with no terminator.
Bytes AnsiToWide(const Text& text, std::optional<bool> dropTerminator = std::nullopt);

// Code page 936 text of the UTF-16 units in `wide` (an odd last byte is ignored), cut at the
// first NUL unit. A base letter followed by a combining mark becomes the precomposed letter
// where code page 936 holds one; any other character it cannot hold becomes '?'.
Text WideToAnsi(const Bytes& wide);

}  // namespace vantrel
