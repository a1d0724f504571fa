#pragma once

// How code page 936 cuts bytes into characters, the one rule every layer walks texts by.
// A byte from 0x81 to 0xFE leads a two-byte character together with the byte after it;
// every other byte is a character of its own: ASCII, 0x80 (the euro sign) and 0xFF (no
// character). A lead byte that ends the text, with nothing after it, stands alone too.

#include <cstddef>
#include <string_view>

namespace vantrel {

constexpr bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Length in bytes (1 or 2) of the character that starts at 0-based `index` of `bytes`;
// 0 when `index` lies at or past the end.
constexpr std::size_t characterLength(std::string_view bytes, std::size_t index) {
  if (index >= bytes.size()) return 0;
  return isLeadByte(static_cast<unsigned char>(bytes[index])) && index + 1 < bytes.size() ? 2 : 1;
}

}  // namespace vantrel
