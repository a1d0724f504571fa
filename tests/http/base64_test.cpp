/*
 * Checks EncodeBase64 on fixed vectors and on the length and padding rule for every input length
 * below 64. Each expected value is compared as Text built from the raw bytes of the ASCII string.
 */
#include "http/base64.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <ostream>

#include <string>

namespace vantrel {

namespace {

// Covers the RFC 4648 vectors, then inputs with NUL and high bytes, and inputs whose output uses
// '+' and '/'. Zero bytes are built with an explicit length so they are not cut at the first NUL.
TEST(EncodeBase64, Rfc4648VectorsAndAllBitPatterns) {
  struct Case {
    std::string data;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0", 1), "AA=="},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xFF\xFF\xFF", "////"},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFB\xFF", "+/8="},
      {std::string("\x00\xFF\xFE\x00", 4), "AP/+AA=="},
      {"user:\xD6\xD0", "dXNlcjrW0A=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(Bytes(c.data)), Text::fromBytes(c.encoded)) << c.encoded;
  }
}

TEST(EncodeBase64, LengthAndFillFollowTheRemainder) {
  for (std::size_t n = 0; n < 64; ++n) {
    const Text encoded = EncodeBase64(Bytes(std::string(n, '\x5A')));
    // Every 3 input bytes, including a partial last group, give 4 output characters. For example,
    // n = 4 gives (4 + 2) / 3 * 4 = 8.
    ASSERT_EQ(static_cast<std::size_t>(encoded.size()), (n + 2) / 3 * 4);
    // A last group of 1 byte gets two '=' and a last group of 2 bytes gets one. So n = 4 gives 2,
    // n = 5 gives 1, and n = 6 gives 0.
    const std::size_t fill = n % 3 == 0 ? 0 : 3 - n % 3;
    const std::string& bytes = encoded.bytes();
    // '=' appears only as the tail. Its first position is therefore size - fill, and with no fill
    // there is none at all.
    EXPECT_EQ(bytes.find('='), fill == 0 ? std::string::npos : bytes.size() - fill) << n;
  }
}

}  // namespace
}  // namespace vantrel
