/*
 * Tests the code page 936 text operations by their results on raw byte strings. Positions are
 * 1-based, and -1 means not found. Most cases check that the operations work on characters rather
 * than bytes: the trail byte of a two-byte character never starts a match, is never folded or
 * trimmed, and is never split on. A random test compares find against a reference walk that steps
 * one character at a time with characterLength, and a last test feeds each operation a lone lead
 * byte at the end of its input.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <climits>
#include <iterator>
#include <random>

#include "text/character.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

// Cases are written as cp936 bytes rather than UTF-8 literals. Text::fromBytes stops at the first
// NUL byte, so T("x\0y") is "x".
Text T(std::string_view cp936) { return Text::fromBytes(cp936); }

// "中" is D6 D0 in code page 936; "\xB0\x41" is a character whose trail byte is 'A'.
const Text kZhong = "中"_t;

// One table row shared by the find and findLast tests; an empty start means the operation's
// default.
struct FindCase {
  const char* name;
  Text text;
  Text search;
  // For find this is the first position searched, and values below 1 mean 1. For findLast it ends
  // a window of the characters before it: 4 on "abcb" leaves "abc".
  std::optional<int> start;
  bool ignoreCase;
  int expected;
};

TEST(TextFind, FirstOccurrence) {
  // A start that falls on a trail byte moves on to the next character: in D6D0 D6D0, start 2 skips
  // the first character's trail, so the match is found at 3.
  const FindCase cases[] = {
      {"plain", T("abcb"), T("b"), {}, false, 2},
      {"from start 3", T("abcb"), T("b"), 3, false, 4},
      {"start below 1 is the beginning", T("abcb"), T("b"), -7, false, 2},
      {"start beyond the end", T("abcb"), T("b"), 9, false, -1},
      {"absent", T("abcb"), T("x"), {}, false, -1},
      {"case differs", T("aBc"), T("b"), {}, false, -1},
      {"ignore case", T("aBc"), T("b"), {}, true, 2},
      {"empty search in text", T("abc"), T(""), {}, false, 1},
      {"empty search in empty text", T(""), T(""), {}, false, -1},
      {"empty search past the end", T("abc"), T(""), 4, false, -1},
      {"trail byte never matches",
       T("\xB0\x41"
         "A"),
       T("A"),
       {},
       false,
       3},
      {"trail byte not folded",
       T("\xB0\x61"
         "a"),
       T("A"),
       {},
       true,
       3},
      {"start inside a character", T("\xD6\xD0\xD6\xD0"), kZhong, 2, false, 3},
      {"two-byte search",
       T("a\xD6\xD0"
         "b"),
       kZhong,
       {},
       false,
       2},
      {"match may not end inside a character", T("a\xD6\xD0"), T("a\xD6"), {}, false, -1},
      {"needle longer than text", T("ab"), T("abc"), {}, false, -1},
      // Past a long ASCII run the boundaries are crossed in steps: a trail byte there
      // still never opens a match.
      {"trail byte after a long run", T("abcdefghijk\xB0\x41"), T("A"), {}, false, -1},
      {"trail byte after a long run, then the letter", T("abcdefghijk\xB0\x41xyzA"), T("a"), 9,
       true, 17},
      {"two-byte characters between runs", T("abcdefgh\xD6\xD0\xB0\x41\xD6ijklmnop\xD6\xD0"),
       kZhong, 10, false, 22},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find(c.text, c.search, c.start, c.ignoreCase), c.expected) << c.name;
  }
}

// Where a text can be cut into characters, a match is a position where the search's
// characters stand, ASCII letters folded when asked. Checked on random texts built from
// the bytes that matter: letters in both cases, lead bytes, trail bytes that are letters,
// and the single bytes 0x80 and 0xFF.
TEST(TextFind, AgreesWithACharacterByCharacterWalk) {
  // The lone lead "\xD6" joins with whatever piece follows it. The nine-letter run makes texts
  // long enough to exercise the stepped boundary crossing.
  const std::string_view pieces[] = {"a",        "A",        "b",    "B",    " ",    "\xB0\x41",
                                     "\xB0\x61", "\xD6\xD0", "\xD6", "\x80", "\xFF", "abcdefghi"};
  // Reference matcher that returns a 1-based position or -1. It tries only positions where a
  // character begins.
  auto walk = [](std::string_view hay, std::string_view needle, size_t from, bool fold) {
    auto same = [fold](unsigned char x, unsigned char y) {
      if (fold && x >= 'a' && x <= 'z') x -= 'a' - 'A';
      if (fold && y >= 'a' && y <= 'z') y -= 'a' - 'A';
      return x == y;
    };
    // Positions before from are still walked rather than jumped over, because jumping straight to
    // from could land inside a two-byte character.
    for (size_t i = 0; i < hay.size(); i += characterLength(hay, i)) {
      if (i < from) continue;
      if (needle.empty()) return static_cast<int>(i) + 1;
      size_t k = 0;
      // Stopping at the end of hay leaves k short of needle.size(), which counts as no match.
      while (k < needle.size() && i + k < hay.size()) {
        const size_t length = characterLength(hay, i + k);
        // Two-byte characters compare byte for byte and are never folded. If the needle ends after
        // a lead byte, substr yields one byte and the comparison fails, so a match never ends
        // inside a character.
        const bool ok =
            length == 2 ? hay.substr(i + k, 2) == needle.substr(k, 2) : same(hay[i + k], needle[k]);
        if (!ok) break;
        k += length;
      }
      if (k == needle.size()) return static_cast<int>(i) + 1;
    }
    return -1;
  };
  std::mt19937 random(936);
  auto pick = [&](int count) {
    std::string bytes;
    for (int n = 0; n < count; ++n) bytes += pieces[random() % std::size(pieces)];
    return bytes;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string hay = pick(static_cast<int>(random() % 12));
    const std::string needle = pick(static_cast<int>(random() % 3));
    // The start runs from -1 to hay.size()+1, covering starts below 1 and past the end: a 4-byte
    // hay gives random()%7-1, that is -1..5.
    const int start = static_cast<int>(random() % (hay.size() + 3)) - 1;
    const bool fold = random() % 2;
    ASSERT_EQ(find(T(hay), T(needle), start, fold),
              walk(hay, needle, start > 1 ? start - 1 : 0, fold))
        << testing::PrintToString(hay) << " / " << testing::PrintToString(needle) << " from "
        << start << (fold ? " ignoring case" : "");
  }
}

TEST(TextFind, LastOccurrence) {
  const FindCase cases[] = {
      {"whole text", T("abcb"), T("b"), {}, false, 4},
      {"window abc", T("abcb"), T("b"), 4, false, 2},
      {"start beyond the end", T("abcb"), T("b"), 99, false, 4},
      {"start of 1", T("abcb"), T("b"), 1, false, -1},
      {"start below 1", T("abcb"), T("b"), -3, false, -1},
      {"must lie wholly in the window", T("abcb"), T("cb"), 4, false, -1},
      {"ignore case", T("AbAb"), T("a"), {}, true, 3},
      {"trail byte never matches", T("A\xB0\x41"), T("A"), {}, false, 1},
      {"absent", T("abc"), T("x"), {}, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findLast(c.text, c.search, c.start, c.ignoreCase), c.expected) << c.name;
  }
}

// Replaced text is not searched again: "aaa" with a→aa gives six a's. A count of 0 replaces
// nothing, and an empty search leaves the text unchanged.
TEST(TextReplace, RulesOfStartCountAndCase) {
  struct Case {
    const char* name;
    Text text, search, replacement;
    std::optional<int> start, count;
    bool ignoreCase;
    Text expected;
  };
  const Case cases[] = {
      {"all", T("a-b-c"), T("-"), T("+"), {}, {}, false, T("a+b+c")},
      {"absent replacement deletes", T("a-b-c"), T("-"), T(""), {}, {}, false, T("abc")},
      {"from start", T("a-b-c"), T("-"), T("+"), 3, {}, false, T("a-b+c")},
      {"count", T("a-b-c-d"), T("-"), T("+"), {}, 2, false, T("a+b+c-d")},
      {"count 0 replaces nothing", T("a-b"), T("-"), T("+"), {}, 0, false, T("a-b")},
      {"not searched again", T("aaa"), T("a"), T("aa"), {}, {}, false, T("aaaaaa")},
      {"ignore case", T("xAx"), T("a"), T("b"), {}, {}, true, T("xbx")},
      {"trail byte untouched",
       T("\xB0\x41"
         "A"),
       T("A"),
       T("z"),
       {},
       {},
       false,
       T("\xB0\x41z")},
      {"empty search", T("abc"), T(""), T("z"), {}, {}, false, T("abc")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace(c.text, c.search, c.replacement, c.start, c.count, c.ignoreCase), c.expected)
        << c.name;
  }
}

// A final separator adds no empty piece, but a leading or doubled one does. An empty separator
// returns the whole text as one piece, and an empty text returns no pieces.
TEST(TextSplit, Pieces) {
  struct Case {
    const char* name;
    Text text, separator;
    TextList expected;
  };
  const Case cases[] = {
      {"empty pieces kept, none after a final separator",
       T("a,,b,"),
       T(","),
       {T("a"), T(""), T("b")}},
      {"leading separator", T(",a"), T(","), {T(""), T("a")}},
      {"empty text", T(""), T(","), {}},
      {"empty separator", T("abc"), T(""), {T("abc")}},
      {"CR LF separator", T("x\r\ny"), T("\r\n"), {T("x"), T("y")}},
      {"separator as trail byte",
       T("\xB0\x2C"
         ",z"),
       T(","),
       {T("\xB0\x2C"), T("z")}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.separator), c.expected) << c.name;
}

// Only spaces and the A1 A1 ideographic space are trimmed, from both ends; tab and CR LF stay.
TEST(TextTrim, SpacesAndIdeographicSpaces) {
  EXPECT_EQ(trim(T("  \xA1\xA1"
                   "a b\xA1\xA1 ")),
            T("a b"));
  EXPECT_EQ(trim(T(" a\r\n")), T("a\r\n"));
  EXPECT_EQ(trim(T("\ta ")), T("\ta"));
  EXPECT_EQ(trim(T("   ")), T(""));
  // A1 A1 made of a trail byte and a lead byte is not an ideographic space.
  EXPECT_EQ(trim(T("\xB0\xA1\xA1")), T("\xB0\xA1\xA1"));
}

// Counts of zero or less give an empty text, and counts past the end are clamped. mid is 1-based:
// a start of 0 or one past the end gives an empty text.
TEST(TextCut, LeftRightMid) {
  const Text abc = T("abc");
  EXPECT_EQ(left(abc, 5), abc);
  EXPECT_EQ(left(abc, 0), T(""));
  EXPECT_EQ(left(abc, -1), T(""));
  EXPECT_EQ(left(abc, 2), T("ab"));
  EXPECT_EQ(right(abc, 2), T("bc"));
  EXPECT_EQ(right(abc, 9), abc);
  EXPECT_EQ(right(abc, -2), T(""));
  EXPECT_EQ(mid(abc, 4, 1), T(""));
  EXPECT_EQ(mid(abc, 0, 1), T(""));
  EXPECT_EQ(mid(abc, 2, 9), T("bc"));
  EXPECT_EQ(mid(abc, 2, 0), T(""));
}

// Only ASCII letters standing alone are raised: the 'a' inside B0 61 stays lower case.
TEST(TextCase, UpperAndCompare) {
  EXPECT_EQ(upperCase(T("ab\xB0\x61z")), T("AB\xB0\x61Z"));
  EXPECT_TRUE(equal(T("Ab"), T("aB"), true));
  EXPECT_FALSE(equal(T("Ab"), T("aB")));
  EXPECT_TRUE(equal(Text{}, T("")));
  EXPECT_LT(compare(T("a"), T("b")), 0);
  EXPECT_GT(compare(T("ab"), T("a")), 0);
  EXPECT_GT(compare(T("\x80"), T("a")), 0);  // bytes compare unsigned
}

// bytesToText stops at the first NUL. textToInteger skips leading whitespace, including the
// ideographic space, reads full-width digits and minus, and stops at the first other character, so
// "1.5" gives 1. A text with no digits gives 0, and values out of range clamp to INT_MIN or
// INT_MAX.
TEST(TextConvert, BytesAndIntegers) {
  EXPECT_EQ(bytesToText(Bytes(std::string_view("A\0B", 3))), T("A"));
  EXPECT_EQ(bytesToText(Bytes()), T(""));
  EXPECT_EQ(textToBytes(T("ab")), Bytes(std::string_view("ab")));
  EXPECT_EQ(integerToText(-305), T("-305"));
  EXPECT_EQ(integerToText(0), T("0"));
  EXPECT_EQ(integerToText(INT_MIN), T("-2147483648"));

  struct Case {
    Text text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {T("150"), 150},
      {T("1.5"), 1},
      {T("2.9"), 2},
      {T("-3"), -3},
      {T("+7"), 7},
      {T("abc"), 0},
      {T("  42x"), 42},
      {T(""), 0},
      {T("-"), 0},
      {T("\t\r\n12"), 12},
      {"１２３"_t, 123},  // full-width digits
      {"－４５"_t, -45},  // full-width minus
      {"　９"_t, 9},      // ideographic space
      {T("99999999999"), INT_MAX},
      {T("-99999999999"), INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(textToInteger(c.text), c.expected) << c.text.bytes();
}

TEST(TextBadInput, NeverReadsPastTheEnd) {
  // A lone lead byte at the end of every kind of input.
  const Text lone = T("ab\xD6");
  // The lone D6 at the end is treated as a one-byte character, so find locates it at position 3.
  EXPECT_EQ(find(lone, T("\xD6")), 3);
  EXPECT_EQ(findLast(lone, T("b")), 2);
  EXPECT_EQ(upperCase(lone), T("AB\xD6"));
  EXPECT_EQ(trim(T("\xD6 ")), T("\xD6 "));  // the space is the lead byte's trail
  EXPECT_EQ(split(lone, T("\xD6")), TextList{T("ab")});
  EXPECT_EQ(replace(lone, T("\xD6"), T("?")), T("ab?"));
  // The trailing lone lead A3 ends the number without being read past, so the result is 1.
  EXPECT_EQ(textToInteger(T("1\xA3")), 1);
  EXPECT_EQ(Text::fromBytes(std::string_view("x\0y", 3)), T("x"));
}

}  // namespace
}  // namespace vantrel
