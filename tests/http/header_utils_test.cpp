/*
 * Checks the header-text helpers: normalising a raw header block, splitting a line into name and
 * value, cutting text before, between or after a marker, finding a header's value in a block,
 * splitting text into characters, and finding or removing repeated items. Cases are given as raw
 * bytes so that two-byte characters can be mixed in, and those cases show that a marker never
 * matches from inside such a character.
 */
#include "http/header_utils.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <ostream>

#include <climits>
#include <optional>

#include "text/codepage.h"

namespace vantrel {

namespace {

Text raw(std::string_view bytes) { return Text::fromBytes(bytes); }

// Lines are split on CR LF, empty lines and lines without a colon are dropped, and the rest are
// joined by CR LF with none at the end. In the name, the first byte and each byte after a hyphen
// are upper-cased when they are ASCII letters, and the value is left alone.
TEST(NormalizeHeaderBlock, RewritesNamesAndDropsLinesWithoutColon) {
  struct Case {
    const char* block;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"accept: */*\r\nno colon here\r\n\r\nx-requested-with: 1",
       "Accept: */*\r\nX-Requested-With: 1"},
      {"content-type : a", "Content-Type : a"},  // the space before the colon is name
      {"x-: 1", "X-: 1"},
      {"\r\nhost: h\r\n", "Host: h"},  // leading empty line, trailing CR LF
      {"a:b-c: d-e", "A:b-c: d-e"},    // only the first colon ends the name
      {"a--b:1", "A--B:1"},
      {":x", ":x"},                              // empty name, still a header line
      {"1a-\xD6\xD0-z: v", "1a-\xD6\xD0-Z: v"},  // non-letters stay, two-byte name kept
      {"\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeHeaderBlock(raw(c.block)), raw(c.expected)) << c.block;
  }
}

// Only a lower-case ASCII first byte changes; the rest of the text stays as it is, as "aBC" shows.
TEST(CapitalizeFirst, UpperCasesOnlyAnAsciiFirstByte) {
  EXPECT_EQ(CapitalizeFirst(Text()), Text());
  EXPECT_EQ(CapitalizeFirst(raw("abc")), raw("Abc"));
  EXPECT_EQ(CapitalizeFirst(raw("aBC")), raw("ABC"));
  EXPECT_EQ(CapitalizeFirst(raw("1a")), raw("1a"));
  EXPECT_EQ(CapitalizeFirst("中a"_t), "中a"_t);
}

TEST(HeaderNameAndValue, SplitAtTheFirstColonAndTrim) {
  struct Case {
    const char* line;
    const char* name;
    const char* value;
  } cases[] = {
      {"no colon", "", ""},
      {"", "", ""},
      {"Date: Mon, 01 Jan 10:00:00", "Date", "Mon, 01 Jan 10:00:00"},
      {"  Host :  h  ", "Host", "h"},
      {":", "", ""},
      {"X:\tv\r", "X", "\tv\r"},  // only spaces are trimmed
  };
  // Both parts are cut at the first colon and trimmed of spaces only, so a tab and a CR stay in
  // the value; a line without a colon gives two empty results.
  for (const auto& c : cases) {
    EXPECT_EQ(HeaderName(raw(c.line)), raw(c.name)) << c.line;
    EXPECT_EQ(HeaderValue(raw(c.line)), raw(c.value)) << c.line;
  }
  EXPECT_EQ(HeaderName("　名: 值　"_t), "名"_t);  // ideographic spaces
  EXPECT_EQ(HeaderValue("　名: 值　"_t), "值"_t);
}

// The result always runs from the text's start to a found marker. A start of zero or more searches
// forward from that offset. A negative start searches backward within a window that shrinks as the
// start grows more negative, and a marker counts only when it lies wholly inside that window, as
// the trailing comments trace. An empty marker, an empty text or a start far out of range gives
// empty text.
TEST(TextBefore, ForwardAndBackwardSearches) {
  struct Case {
    const char* text;
    const char* marker;
    std::optional<int> start;
    std::optional<bool> ignoreCase;
    const char* expected;
  } cases[] = {
      {"a: b: c", ": ", std::nullopt, std::nullopt, "a"},
      {"a: b: c", ": ", 0, std::nullopt, "a"},
      {"a: b: c", ": ", 1, std::nullopt, "a"},
      {"a: b: c", ": ", 3, std::nullopt, "a: b"},  // result always starts at the text's start
      {"a: b: c", ": ", 7, std::nullopt, ""},
      {"a: b: c", ": ", -1, std::nullopt, "a: b"},  // -1: the whole text, backwards
      {"a: b: c", ": ", -2, std::nullopt, "a"},     // window "a: b:" cuts the second marker
      {"a: b: c", ": ", -3, std::nullopt, "a"},
      {"a: b: c", ": ", -4, std::nullopt, "a"},  // window "a: " holds it wholly
      {"a: b: c", ": ", -5, std::nullopt, ""},   // window "a:" does not
      {"a: b: c", ": ", INT_MIN, std::nullopt, ""},
      {"a: b: c", ": ", INT_MAX, std::nullopt, ""},
      {"a: b: c", "|", std::nullopt, std::nullopt, ""},
      {"a: b: c", "", std::nullopt, std::nullopt, ""},
      {"", ": ", -1, std::nullopt, ""},
      {"Key=Value", "v", std::nullopt, std::nullopt, ""},
      {"Key=Value", "v", std::nullopt, true, "Key="},
      {"KEY=vALUE", "e", -1, true, "KEY=vALU"},
      {"\xD6\xD0:x", "\xD0:", std::nullopt, std::nullopt, ""},  // not inside a character
      {"\xD6\xD0:x", "\xD0:", -1, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBefore(raw(c.text), raw(c.marker), c.start, c.ignoreCase), raw(c.expected))
        << c.text << " / " << c.marker << " / " << c.start.value_or(999);
  }
}

// The result is the text between the left marker and the next right marker after it, and in a
// marker only the exact placeholder "#引号" matches a double quote. A missing right marker, an empty
// span or a start past the text gives empty text. Start 3 skips the first "k=", and ignoreCase
// lets "k=" match "K=".
TEST(TextBetween, CutsBetweenMarkersWithTheQuotePlaceholder) {
  struct Case {
    Text text;
    Text left;
    Text right;
    std::optional<int> start;
    std::optional<bool> ignoreCase;
    Text expected;
  } cases[] = {
      {raw("k=1; path=/"), raw("k="), raw(";"), {}, {}, raw("1")},
      {raw("a x=\"5\" b"), "x=#引号"_t, "#引号"_t, {}, {}, raw("5")},
      {raw("a x=#\"5\" b"), "x=#引號"_t, "#引号"_t, {}, {}, Text()},  // exact placeholder only
      {raw("k=;"), raw("k="), raw(";"), {}, {}, Text()},
      {raw("k=1"), raw("k="), raw(";"), {}, {}, Text()},
      {raw("j=1;"), raw("k="), raw(";"), {}, {}, Text()},
      {raw("k=1; k=2;"), raw("k="), raw(";"), 3, {}, raw("2")},
      {raw("k=1; k=2;"), raw("k="), raw(";"), -5, {}, raw("1")},
      {raw("k=1; k=2;"), raw("k="), raw(";"), 100, {}, Text()},
      {raw("K=1;"), raw("k="), raw(";"), {}, true, raw("1")},
      {raw("K=1;"), raw("k="), raw(";"), {}, false, Text()},
      {raw("a;b;c"), raw(";"), raw(";"), {}, {}, raw("b")},  // right searched after left
      {"名=中文;"_t, "名="_t, raw(";"), {}, {}, "中文"_t},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected)
        << c.text.bytes();
  }
}

// With no start the last marker wins, and -1 takes the first one; start 5 limits the search to the
// window the trailing comment names, whose only marker is at offset 3. An empty marker returns the
// whole text.
TEST(TextAfter, LastOccurrenceByDefaultFirstWithNegativeStart) {
  struct Case {
    const char* text;
    const char* marker;
    std::optional<int> start;
    std::optional<bool> ignoreCase;
    const char* expected;
  } cases[] = {
      {"k=v; a=1; b=2", "; ", std::nullopt, std::nullopt, "b=2"},
      {"k=v; a=1; b=2", "; ", -1, std::nullopt, "a=1; b=2"},
      {"k=v; a=1; b=2", "; ", 5, std::nullopt, "a=1; b=2"},  // window "k=v; a=1"
      {"k=v; a=1; b=2", "; ", -6, std::nullopt, "b=2"},      // first at or after 6
      {"k=v; a=1; b=2", "; ", 10, std::nullopt, ""},
      {"k=v; a=1; b=2", "; ", 100, std::nullopt, ""},
      {"k=v; a=1; b=2", "; ", -100, std::nullopt, ""},
      {"k=v; a=1; b=2", "; ", INT_MIN, std::nullopt, ""},
      {"k=v; a=1; b=2", "|", std::nullopt, std::nullopt, ""},
      {"k=v; a=1; b=2", "", std::nullopt, std::nullopt, "k=v; a=1; b=2"},
      {"", "", std::nullopt, std::nullopt, ""},
      {"a=1; B=2", "b=", std::nullopt, true, "2"},
      {"a=1; B=2", "b=", std::nullopt, std::nullopt, ""},
      {"\xD6\xD0:x", "\xD0:", std::nullopt, std::nullopt, ""},
      {"x:\xD6\xD0", ":", std::nullopt, std::nullopt, "\xD6\xD0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextAfter(raw(c.text), raw(c.marker), c.start, c.ignoreCase), raw(c.expected))
        << c.text << " / " << c.marker << " / " << c.start.value_or(999);
  }
}

// Only the first line that begins with the name is looked at, case-sensitively, and its value
// counts only when the name is followed by ": ". So "Connection-Extra" hides a later "Connection"
// line, and "Connection:close" gives empty text.
TEST(FindHeaderValue, FirstLineStartingWithTheNameDecides) {
  struct Case {
    const char* block;
    const char* name;
    const char* expected;
  } cases[] = {
      {"Host: h\r\nConnection: keep-alive", "Connection", "keep-alive"},
      {"connection: close", "Connection", ""},  // case-sensitive
      {"Connection: a: b", "Connection", "a: b"},
      {"Connection-Extra: x\r\nConnection: y", "Connection", ""},  // prefix line decides
      {"Conn", "Connection", ""},
      {"Connection:close", "Connection", ""},
      {"", "Connection", ""},
      {"\r\nHost: h", "Host", "h"},  // empty first line does not start with the name
      {"Host: h\r\nX: y", "", "h"},  // an empty name makes the first line decide
      {"X-Id: 1\r\nX-Id: 2", "X-Id", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindHeaderValue(raw(c.block), raw(c.name)), raw(c.expected)) << c.block;
  }
}

TEST(SplitCharacters, OneItemPerCharacterWithCrLfAsOne) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a\r\n\xD6\xD0", {"a", "\r\n", "\xD6\xD0"}},
      {"\r\r\n\n", {"\r", "\r\n", "\n"}},
      {"a\xD6", {"a", "\xD6"}},  // a lead byte at the end stands alone
      {"\x80"
       "a",
       {"\x80", "a"}},  // 0x80 is a character of its own
      {"\x81\x40\xFE", {"\x81\x40", "\xFE"}},
  };
  // The list is seeded with a stale item to show that the call replaces the list's contents. The
  // return value is the number of characters, and it is still given when the list pointer is null.
  for (const auto& c : cases) {
    TextList items = {raw("stale")};
    ASSERT_EQ(SplitCharacters(raw(c.text), &items), static_cast<int>(c.items.size())) << c.text;
    ASSERT_EQ(items.size(), c.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], raw(c.items[i]));
  }
  EXPECT_EQ(SplitCharacters(raw("ab"), nullptr), 2);
}

// Indexes are 1-based and -1 means no match, so the repeated "a" reports 1 and the empty item
// reports 2.
TEST(FindItem, FirstExactMatch) {
  const TextList items = {raw("a"), raw(""), raw("b"), raw("a")};
  EXPECT_EQ(FindItem({}, raw("a")), -1);
  EXPECT_EQ(FindItem(items, raw("a")), 1);
  EXPECT_EQ(FindItem(items, raw("")), 2);
  EXPECT_EQ(FindItem(items, raw("b")), 3);
  EXPECT_EQ(FindItem(items, raw("A")), -1);
}

// With bySeparator the text is split on the separator, otherwise into characters as
// SplitCharacters does. The first of equal items is kept, compared case-sensitively, and the
// survivors are joined by the separator. A trailing separator adds no item, so "a; b; a; " gives
// "a; b".
TEST(RemoveDuplicates, KeepsFirstOfEqualItems) {
  struct Case {
    Text text;
    const char* separator;
    bool bySeparator;
    Text expected;
  } cases[] = {
      {raw("a; b; a"), "; ", true, raw("a; b")},
      {raw("abca"), ",", false, raw("a,b,c")},
      {raw(""), "; ", true, raw("")},
      {raw(""), ",", false, raw("")},
      {raw("a; b; a; "), "; ", true, raw("a; b")},
      {raw("A; a"), "; ", true, raw("A; a")},
      {raw("; ; a"), "; ", true, raw("; a")},  // one empty item kept
      {"中a中"_t, "", false, "中a"_t},
      {raw("a\r\na\r\n"), "|", false, raw("a|\r\n")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveDuplicates(c.text, raw(c.separator), c.bySeparator), c.expected)
        << c.text.bytes();
  }
}

}  // namespace
}  // namespace vantrel
