#include "text/codepage.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "failing_iconv.h"
#include "text/iconv_converter.h"

namespace vantrel {
namespace {

TEST(CodePage, LiteralsConvertFromUtf8) {
  EXPECT_EQ("崇高石"_t.bytes(), "\xB3\xE7\xB8\xDF\xCA\xAF");
  EXPECT_EQ("€"_t.bytes(), "\x80");
  EXPECT_EQ(toUtf8("发现目标"_t), "发现目标");
}

// Every valid two-byte character of code page 936 survives the trip through UTF-16,
// and every pair without a character becomes one question mark.
TEST(CodePage, EveryPairRoundTrips) {
  int valid = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      const Text text = Text::fromBytes(pair);
      const std::u16string wide = toUtf16(text);
      ASSERT_EQ(wide.size(), 1u) << lead << "," << trail;
      if (wide[0] == u'?') continue;
      ++valid;
      EXPECT_EQ(fromUtf16(wide), text) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GT(valid, 21000);  // GBK holds 21886 two-byte characters
}

TEST(CodePage, InvalidAndUnmappable) {
  struct Case {
    const char* name;
    std::string cp936;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"lone lead byte at the end", "a\xD6", u"a?"},
      {"0xFF is no character", "\xFF", u"?"},
      {"pair without a character", "\xA2\x40", u"?"},
      {"euro sign", "\x80", u"\u20AC"},
      {"ASCII", "Hi!", u"Hi!"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf16(Text::fromBytes(c.cp936)), c.utf16) << c.name;

  EXPECT_EQ(fromUtf16(u"a\u00E9b"), Text::fromBytes("a\xA8\xA6"
                                                    "b"));        // é is in GBK
  EXPECT_EQ(fromUtf16(u"x\u0E01y"), Text::fromBytes("x?y"));      // Thai is not
  EXPECT_EQ(fromUtf16(u"x\U0001F600y"), Text::fromBytes("x?y"));  // one ? per pair
  EXPECT_EQ(fromUtf16(u"x\xD800y"), Text::fromBytes("x?y"));      // lone surrogate
  EXPECT_EQ(fromUtf16(std::u16string_view(u"ab\0cd", 5)), Text::fromBytes("ab"));
}

TEST(CodePage, Utf8Borders) {
  EXPECT_EQ(utf8ToUtf16("\xE4\xB8"), u"\uFFFD");        // cut off
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(u"a中\U0001F600")), u"a中\U0001F600");
}

// The engine's strings read with the same decoder, except that a surrogate encoded on its
// own is a half of a pair rather than an error.
TEST(CodePage, EngineStringsAreCesu8) {
  struct Case {
    const char* name;
    std::string_view cesu8;
    std::string cp936;
  };
  const Case cases[] = {
      {"ASCII", "abc", "abc"},
      {"cut at U+0000", std::string_view("ab\0cd", 5), "ab"},
      {"cut at U+0000 after a character", std::string_view("\xE4\xB8\xAD\0x", 5), "\xD6\xD0"},
      {"a pair as two halves is one character", "a\xED\xA0\xBD\xED\xB8\x80z", "a?z"},
      {"a lone half", "a\xED\xA0\xBDz", "a?z"},
      {"a character beyond the BMP in four bytes", "a\xF0\x9F\x98\x80z", "a?z"},
      {"euro sign", "\xE2\x82\xAC", "\x80"},
      {"a byte that starts nothing", "a\xFFz", "a?z"},
      {"cut short", "a\xE4\xB8", "a?"},
  };
  for (const Case& c : cases) EXPECT_EQ(fromCesu8(c.cesu8).bytes(), c.cp936) << c.name;
  // The same encoded halves are an error each in UTF-8.
  EXPECT_EQ(fromUtf8("a\xED\xA0\xBD\xED\xB8\x80z").bytes(), "a??z");
}

// The direct conversions between UTF-8 and code page 936 give what the way through UTF-16
// gives, on texts built from the pieces where the two could part: ASCII runs, U+0000,
// characters in and out of the code page, pairs, halves, cut and invalid sequences. A
// conversion called exact converts back to the same bytes, and only such a one.
TEST(CodePage, DirectConversionsMatchTheWayThroughUtf16) {
  std::mt19937 random(936);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::string utf8Pieces[] = {"a",
                                    "Az09 ",
                                    std::string("\0", 1),
                                    "\xC3\xA9",
                                    "\xE4\xB8\xAD",
                                    "\xE2\x82\xAC",
                                    "\xE0\xB8\x81",
                                    "\xF0\x9F\x98\x80",
                                    "\xED\xA0\xBD",
                                    "\xED\xB8\x80",
                                    "\xE4\xB8",
                                    "\x80",
                                    "\xFF",
                                    "\xC0\xAF",
                                    "\xF4\x90\x80\x80",
                                    "\xEF\xBF\xBD",
                                    "\xC2",
                                    "\xE3\x80\x80"};
  const std::string codePagePieces[] = {"a",    "Az09 ",    "\xD6\xD0", "\xA2\x40", "\x80",
                                        "\xFF", "\xA1\xA1", "\x81",     "\xFE\xFE", "\xB3\xE7"};
  for (int round = 0; round < 20000; ++round) {
    std::string utf8;
    std::string codePage;
    for (int n = pick(12); n > 0; --n) {
      utf8 += utf8Pieces[pick(std::size(utf8Pieces))];
      codePage += codePagePieces[pick(std::size(codePagePieces))];
    }
    bool exact = false;
    const Text converted = fromUtf8(utf8, exact);
    ASSERT_EQ(converted, fromUtf16(utf8ToUtf16(utf8))) << testing::PrintToString(utf8);
    ASSERT_EQ(exact, toUtf8(converted) == utf8) << testing::PrintToString(utf8);
    const Text text = Text::fromBytes(codePage);
    ASSERT_EQ(toUtf8(text), utf16ToUtf8(toUtf16(text))) << testing::PrintToString(codePage);
  }
}

TEST(IconvConverter, ConvertsAndReplaces) {
  auto converter = IconvConverter::open("UTF-8", "GBK");
  ASSERT_TRUE(converter);
  EXPECT_EQ(converter->convert("\xD6\xD0", "?"), "中");
  EXPECT_EQ(converter->convert("a\xFF"
                               "b",
                               "?"),
            "a?b");
  EXPECT_EQ(converter->convert("a\xD6", "?"), "a?");  // cut off at the end

  IconvConverter moved = std::move(*converter);
  EXPECT_FALSE(converter->valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.valid());
  EXPECT_FALSE(IconvConverter::open("UTF-8", "NO-SUCH-CHARSET"));

  {
    FailingIconvOpen failing;
    EXPECT_FALSE(IconvConverter::open("UTF-8", "GBK"));
  }
  EXPECT_TRUE(IconvConverter::open("UTF-8", "GBK"));
}

}  // namespace
}  // namespace vantrel
