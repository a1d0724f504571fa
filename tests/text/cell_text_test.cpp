/*
 * Checks that CapCellText leaves texts of up to 1000 characters whole and cuts longer ones to 999
 * characters plus an ellipsis, counting characters rather than bytes.
 */
#include "text/cell_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/text_printer.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// A zero or negative count gives an empty string.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CellText, CutsAfter999CharactersOnACharacterBoundary) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"1000 one-byte characters", Repeat("a", 1000), Repeat("a", 1000)},
      {"1000 two-byte characters", Repeat("注", 1000), Repeat("注", 1000)},
      {"1001 one-byte characters", Repeat("a", 1001), Repeat("a", 999) + "…"},
      {"1001 two-byte characters", Repeat("注", 1001), Repeat("注", 999) + "…"},
      // Byte 1000 is the first half of a two-byte character: the cut keeps it whole.
      {"mixed widths", "a" + Repeat("注", 1500), "a" + Repeat("注", 998) + "…"},
      {"8 MB", Repeat("x", 8 << 20), Repeat("x", 999) + "…"},
  };
  for (const auto& c : cases) {
    // Both sides go through fromUtf8, so each 注 is one two-byte character: "a" plus 998 of them
    // makes 999 characters in 1997 bytes.
    const Text capped = CapCellText(fromUtf8(c.utf8));
    EXPECT_EQ(capped, fromUtf8(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace vantrel
