#include "text/character.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_printer.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {
namespace {

Text T(std::string_view cp936) { return Text::fromBytes(cp936); }

// Every byte value once: 0x81-0xFE lead a character, every other byte stands alone.
TEST(Character, LeadBytesAreExactly0x81To0xFE) {
  for (int b = 1; b <= 0xFF; ++b) {
    const std::string pair = {static_cast<char>(b), 'A'};
    EXPECT_EQ(characterLength(pair, 0), (b >= 0x81 && b <= 0xFE) ? 2u : 1u) << std::hex << b;
  }
  EXPECT_EQ(characterLength("ab", 2), 0u);
  EXPECT_EQ(characterLength("", 0), 0u);
}

// How texts are cut into characters, and what every layer of the text module makes of
// that cut: walking, the conversion to UTF-16 (one unit per character here) and finding
// each character where it stands.
TEST(Character, EveryLayerCutsTheSameCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> characters;
  };
  const Case cases[] = {
      {"euro sign then ASCII",
       "\x80"
       "a",
       {"\x80", "a"}},
      {"two euro signs", "\x80\x80", {"\x80", "\x80"}},
      {"0x80 as a trail byte", "\xD6\x80", {"\xD6\x80"}},
      {"0xFF stands alone",
       "\xFF"
       "a",
       {"\xFF", "a"}},
      {"lowest and highest lead", "\x81\x40\xFE\x41", {"\x81\x40", "\xFE\x41"}},
      {"lead byte at the end", "a\xD6", {"a", "\xD6"}},
      {"euro sign between characters", "\xD6\xD0\x80\xD6\xD0", {"\xD6\xD0", "\x80", "\xD6\xD0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> walked;
    for (std::size_t i = 0; i < c.bytes.size(); i += characterLength(c.bytes, i)) {
      walked.push_back(c.bytes.substr(i, characterLength(c.bytes, i)));
    }
    EXPECT_EQ(walked, c.characters);
    EXPECT_EQ(toUtf16(T(c.bytes)).size(), c.characters.size());

    int position = 1;
    for (const std::string& character : c.characters) {
      EXPECT_EQ(find(T(c.bytes), T(character), position), position) << character;
      position += static_cast<int>(character.size());
    }
  }
}

// The euro sign (0x80) is a one-byte character in the text operations too: what follows
// it is a character of its own, found, split, replaced and upper-cased as such.
TEST(Character, EuroSignInTextOperations) {
  const Text euroA = "€a"_t;
  ASSERT_EQ(euroA.bytes(),
            "\x80"
            "a");
  EXPECT_EQ(find(euroA, T("a")), 2);
  EXPECT_EQ(find(euroA, T("A"), {}, true), 2);
  EXPECT_EQ(findLast("a€a"_t, T("a")), 3);
  EXPECT_EQ(split("€,€"_t, T(",")), (TextList{"€"_t, "€"_t}));
  EXPECT_EQ(replace("€a€a"_t, T("a"), T("b")), "€b€b"_t);
  EXPECT_EQ(upperCase("€a"_t), "€A"_t);
  EXPECT_EQ(trim("€ "_t), "€"_t);
  EXPECT_EQ(textToInteger("€"_t), 0);
  EXPECT_EQ(toUtf8("1€2"_t), "1€2");
}

}  // namespace
}  // namespace vantrel
