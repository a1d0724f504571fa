#include "http/wide_text.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <ostream>

#include <vector>

#include "text/codepage.h"

namespace vantrel {

namespace {

Bytes bytes(std::vector<std::uint8_t> values) { return Bytes(std::move(values)); }
Text raw(std::string_view b) { return Text::fromBytes(b); }

TEST(AnsiToWide, LittleEndianUnitsWithOptionalTerminator) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> withTerminator;
    std::vector<std::uint8_t> without;
  } cases[] = {
      {"", {}, {}},
      {"A", {0x41, 0, 0, 0}, {0x41, 0}},
      {"\xD6\xD0", {0x2D, 0x4E, 0, 0}, {0x2D, 0x4E}},
      {"a\xD6\xD0\x80", {0x61, 0, 0x2D, 0x4E, 0xAC, 0x20, 0, 0}, {0x61, 0, 0x2D, 0x4E, 0xAC, 0x20}},
      {"\xD6", {'?', 0, 0, 0}, {'?', 0}},  // a lone lead byte at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToWide(raw(c.text)), bytes(c.withTerminator)) << c.text;
    EXPECT_EQ(AnsiToWide(raw(c.text), false), bytes(c.withTerminator)) << c.text;
    EXPECT_EQ(AnsiToWide(raw(c.text), true), bytes(c.without)) << c.text;
  }
}

TEST(WideToAnsi, OddByteIgnoredAndCutAtFirstNul) {
  struct Case {
    std::vector<std::uint8_t> wide;
    Text expected;
  } cases[] = {
      {{0x2D, 0x4E, 0, 0}, raw("\xD6\xD0")},
      {{0x41, 0, 0x42}, raw("A")},
      {{0x41, 0, 0, 0, 0x42, 0}, raw("A")},
      {{}, Text()},
      {{0x41}, Text()},
      {{0, 0, 0x41, 0}, Text()},
      {{0x41, 0, 0x42, 0}, raw("AB")},
      {{0x01, 0x0E}, raw("?")},                    // Thai: not in code page 936
      {{0x3D, 0xD8, 0x00, 0xDE}, raw("?")},        // a character beyond the BMP
      {{0x00, 0xD8, 0x41, 0x00}, raw("?A")},       // a lone surrogate
      {{0x65, 0, 0x01, 0x03}, "é"_t},              // e + acute, composed
      {{0x75, 0, 0x08, 0x03, 0x01, 0x03}, "ǘ"_t},  // u + diaeresis + acute
      {{0x61, 0, 0x03, 0x03}, raw("a?")},          // a + tilde: no such character
      {{0x01, 0x03, 0x61, 0}, raw("?a")},          // a mark with no base
      {{0x4B, 0x30, 0x99, 0x30}, "が"_t},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WideToAnsi(bytes(c.wide)), c.expected) << c.expected.bytes();
}

// Every character of code page 936 survives the way to UTF-16 and back.
TEST(WideText, EveryDoubleByteCharacterRoundTrips) {
  int failures = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const Text text = raw({pair, 2});
      const Bytes wide = AnsiToWide(text);
      ASSERT_EQ(wide.size(), 4u);
      if (wide.data()[0] == '?' && wide.data()[1] == 0) continue;  // no character there
      if (WideToAnsi(wide) != text && ++failures < 5) {
        ADD_FAILURE() << std::hex << lead << " " << trail;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vantrel
