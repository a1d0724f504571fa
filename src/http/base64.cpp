/*
 * Encodes bytes as standard Base64 by packing each group of three bytes into 24 bits and emitting
 * four 6-bit alphabet indices. A short final group is filled out with '='.
 */
#include "http/base64.h"

#include <string>

namespace vantrel {

Text EncodeBase64(const Bytes& data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::uint8_t* in = data.data();
  const std::size_t size = data.size();
  std::string out;
  // Four characters are reserved per started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    // A short last group is read as if followed by zero bytes.
    const std::uint32_t b0 = in[i];
    const std::uint32_t b1 = i + 1 < size ? in[i + 1] : 0;
    const std::uint32_t b2 = i + 2 < size ? in[i + 2] : 0;
    const std::uint32_t group = b0 << 16 | b1 << 8 | b2;
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    // With one byte left ('M', 0x4D), group is 0x4D0000 and the output is "TQ==".
    out += i + 1 < size ? kAlphabet[group >> 6 & 0x3F] : '=';
    out += i + 2 < size ? kAlphabet[group & 0x3F] : '=';
  }
  return Text::fromBytes(out);
}

}  // namespace vantrel
