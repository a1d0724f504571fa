/*
 * Tests RegexMatcher, which runs a pattern over a subject in Create and then answers queries by
 * 1-based match index and group index: text, byte position, counts, the pattern used and
 * replacement. When no Create has run, or Create has failed, every query gives empty text or zero
 * instead of throwing, and LastError holds the reason. Options that are not given default to
 * ignoring case, multi-line anchors and global matching. Copies share one set of matches, and a
 * later Create changes only the matcher it is called on.
 */
#include "script/regex_matcher.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <ostream>

#include <chrono>
#include <string>

#include "text/codepage.h"

namespace vantrel {

namespace {

Text raw(std::string_view bytes) { return Text::fromBytes(bytes); }

// The lazy .+? stops at the first "charset=" after "<meta", [^\w]? skips at most one quote, and
// group 1 takes letters, digits, '_' and '-'. Because '.' does not cross \n, \r\n or \r, a tag
// split over two lines gives no match.
const Text kCharsetPattern = raw("<meta.+?charset=[^\\w]?([-\\w]+)");

TEST(RegexMatcher, FindsTheCharsetOfAMetaTag) {
  struct Case {
    const char* subject;
    const char* charset;
  } cases[] = {
      {"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">", "gbk"},
      {"<meta charset=\"utf-8\">", "utf-8"},
      {"<meta charset='big5' />", "big5"},
      {"<title>\xD6\xD0\xCE\xC4</title><meta charset=gb2312>", "gb2312"},
      {"<meta http-equiv=\"Content-Type\"\ncontent=\"text/html; charset=gbk\">", ""},
      {"<meta http-equiv=\"Content-Type\"\r\ncontent=\"text/html; charset=gbk\">", ""},
      {"<meta http-equiv=\"Content-Type\"\rcontent=\"text/html; charset=gbk\">", ""},
      {"<html>no meta</html>", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    // GetSubmatchText(1, 1) asks for group 1 of the first match. When nothing matched it gives
    // empty text, which the cases with "" expect.
    ASSERT_TRUE(matcher.Create(kCharsetPattern, raw(c.subject))) << c.subject;
    EXPECT_EQ(matcher.GetSubmatchText(1, 1), raw(c.charset)) << c.subject;
  }
}

TEST(RegexMatcher, NoMatchIsASuccessfulRunWithEmptyAnswers) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create(kCharsetPattern, raw("<p>plain</p>")));
  EXPECT_EQ(matcher.GetMatchCount(), 0);
  EXPECT_EQ(matcher.GetSubmatchCount(), 0);
  EXPECT_EQ(matcher.GetSubmatchText(1, 1), Text());
  EXPECT_EQ(matcher.GetPattern(), kCharsetPattern);
}

// Each pattern is malformed: an open or stray parenthesis, an open class, a leading quantifier, a
// reversed range, or a trailing backslash. Create returns false, and afterwards Replace gives
// empty text rather than the subject.
TEST(RegexMatcher, InvalidPatternsMakeCreateFail) {
  for (const char* pattern : {"(a", "a)", "[a", "*a", "a{2,1}", "\\"}) {
    RegexMatcher matcher;
    EXPECT_FALSE(matcher.Create(raw(pattern), raw("aaa"))) << pattern;
    EXPECT_TRUE(matcher.LastError()) << pattern;
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    EXPECT_EQ(matcher.GetMatchText(1), Text());
    EXPECT_EQ(matcher.Replace(raw("b")), Text());
  }
}

TEST(RegexMatcher, EmptyBeforeTheFirstCreate) {
  RegexMatcher matcher;
  int position = 7;
  EXPECT_EQ(matcher.GetPattern(), Text());
  EXPECT_EQ(matcher.Replace(raw("x")), Text());
  EXPECT_EQ(matcher.GetMatchCount(), 0);
  // The position 7 set above is overwritten, so the out-parameter is written even when there is
  // nothing to report.
  EXPECT_EQ(matcher.GetMatchText(1, &position), Text());
  EXPECT_EQ(position, -2);  // empty text, empty subject
  EXPECT_EQ(matcher.GetSubmatchText(1, 1, &position), Text());
  EXPECT_EQ(position, -2);
  EXPECT_EQ(matcher.GetSubmatchCount(), 0);
}

// Positions count bytes of the subject as code page 936 text, although the expression sees
// UTF-16 units.
TEST(RegexMatcher, BytePositionsOnDoubleByteSubjects) {
  // Each case names a pattern, a subject, a match index, a group index, and the text and byte
  // position expected back.
  struct Case {
    Text pattern;
    Text subject;
    int matchIndex;
    int submatchIndex;  // 0: the match itself
    Text text;
    int position;
  } cases[] = {
      {raw("a"), raw("aa"), 2, 0, raw("a"), 1},
      {raw("a"), "中a中a"_t, 1, 0, raw("a"), 2},
      {raw("a"), "中a中a"_t, 2, 0, raw("a"), 5},
      {"中"_t, "a中b中"_t, 2, 0, "中"_t, 4},
      {"中(a)"_t, "中中a"_t, 1, 1, raw("a"), 4},
      {"(中+)(b)"_t, "x中中b"_t, 1, 2, raw("b"), 5},
      // A repeated text after two-byte characters and a group whose letters occur earlier
      // in its match: each position is where that match or group stands.
      {raw("a"), "中中aa"_t, 2, 0, raw("a"), 5},
      {raw("a(a)"), raw("aa"), 1, 1, raw("a"), 1},
      {raw("k"), raw("kK"), 2, 0, raw("K"), 1},
      {raw("a"), raw("aa"), 3, 0, Text(), 0},      // out of range: empty text at 0
      {raw("a"), raw("aa"), 1, 1, Text(), 0},      // no such group
      {raw("(x)?a"), raw("ba"), 1, 1, Text(), 0},  // group that took no part
      {raw("\\?"), raw("\x81\x20?"), 1, 0, raw("?"), 2},
      // An invalid byte pair reads as '?' in the expression but is no '?' in the bytes.
      {raw("\\?"), raw("\x81\x20"), 1, 0, raw("?"), -2},
  };
  // position starts at 99 so that a query which leaves it unwritten fails the check. Trace for
  // "中a中a", match 2: the bytes are 中(0-1), a(2), 中(3-4), a(5), so position is 5, although the
  // expression sees that 'a' at UTF-16 index 3. The out-of-range cases give 0, while the invalid
  // byte pair gives -2.
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(c.pattern, c.subject)) << c.subject.bytes();
    int position = 99;
    const Text text = c.submatchIndex == 0
                          ? matcher.GetMatchText(c.matchIndex, &position)
                          : matcher.GetSubmatchText(c.matchIndex, c.submatchIndex, &position);
    EXPECT_EQ(text, c.text) << c.subject.bytes() << " #" << c.matchIndex;
    EXPECT_EQ(position, c.position) << c.subject.bytes() << " #" << c.matchIndex;
  }
}

// 0x80 (the euro sign) and 0xFF are one-byte characters: a match after them stands one
// byte further on for each.
TEST(RegexMatcher, BytePositionsAfterOneByteCharactersAbove0x7F) {
  // Trace for "€€a€a", match 2: the bytes are €(0), €(1), a(2), €(3), a(4), so position is 4.
  const struct {
    Text subject;
    int matchIndex;
    int position;
  } cases[] = {
      {"€a"_t, 1, 1},
      {"€€a€a"_t, 2, 4},
      {raw("\xFF"
           "aa"),
       2, 2},
      {raw("\x80\xD6\xD0"
           "a"),
       1, 3},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(raw("a"), c.subject));
    int position = 99;
    EXPECT_EQ(matcher.GetMatchText(c.matchIndex, &position), raw("a"));
    EXPECT_EQ(position, c.position) << c.subject.bytes();
  }
}

// x* matches empty at offsets 0, 1 and 2 of "ab", which gives three matches. The third lies at the
// subject's end, and its position comes back as -2.
TEST(RegexMatcher, EmptyMatchAtTheEndHasNoPosition) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create(raw("x*"), raw("ab")));
  ASSERT_EQ(matcher.GetMatchCount(), 3);
  int position = 0;
  EXPECT_EQ(matcher.GetMatchText(2, &position), Text());
  EXPECT_EQ(position, 0);
  EXPECT_EQ(matcher.GetMatchText(3, &position), Text());  // at offset 2 of "ab"
  EXPECT_EQ(position, -2);
}

// An empty optional leaves that option at its default. The "a$" case shows that in multi-line mode
// $ holds before "\r\n". In the \w+ case, the two bytes between the spaces form no word character,
// so only "ab" and "cd" match.
TEST(RegexMatcher, OptionsAndTheirDefaults) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::optional<bool> caseSensitive;
    std::optional<bool> multiline;
    std::optional<bool> global;
    int count;
  } cases[] = {
      {"A", "aA", {}, {}, {}, 2},  // ignores case, global
      {"A", "aA", true, {}, {}, 1},
      {"A", "aA", {}, {}, false, 1},
      {"^b", "a\nb", {}, {}, {}, 1},  // multi-line by default
      {"^b", "a\nb", {}, false, {}, 0},
      {"a$", "a\r\nb", {}, {}, {}, 1},
      {"\\w+", "ab \xD6\xD0 cd", {}, {}, {}, 2},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(
        matcher.Create(raw(c.pattern), raw(c.subject), c.caseSensitive, c.multiline, c.global))
        << c.pattern;
    EXPECT_EQ(matcher.GetMatchCount(), c.count) << c.pattern << " over " << c.subject;
  }
}

// With the sixth argument true, each #引号 in the pattern becomes a double quote before compiling,
// as GetPattern shows. Left out, or given as false, the placeholder stays literal: it then fails
// against the quoted subject but matches itself.
TEST(RegexMatcher, QuotePlaceholderExpandsOnlyWhenAsked) {
  RegexMatcher matcher;
  const Text pattern = "x=#引号(\\d+)#引号"_t;
  ASSERT_TRUE(matcher.Create(pattern, raw("a x=\"5\" b"), {}, {}, {}, true));
  EXPECT_EQ(matcher.GetSubmatchText(1, 1), raw("5"));
  EXPECT_EQ(matcher.GetPattern(), raw("x=\"(\\d+)\""));

  ASSERT_TRUE(matcher.Create(pattern, raw("a x=\"5\" b")));
  EXPECT_EQ(matcher.GetMatchCount(), 0);
  ASSERT_TRUE(matcher.Create("#引号"_t, "a#引号b"_t, {}, {}, {}, false));
  EXPECT_EQ(matcher.GetMatchCount(), 1);
  EXPECT_EQ(matcher.GetPattern(), "#引号"_t);
}

// An absent replacement removes every match, so "aaa" becomes empty text. $1 and $2 insert groups,
// and a subject with no match comes back unchanged.
TEST(RegexMatcher, ReplaceFirstOrEveryMatch) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::optional<bool> global;
    std::optional<Text> replacement;
    Text expected;
  } cases[] = {
      {"a", "aaa", false, raw("b"), raw("baa")},
      {"a", "aaa", true, raw("b"), raw("bbb")},
      {"a", "aaa", {}, std::nullopt, Text()},  // absent replacement removes every match
      {"(\\w+)=(\\w+)", "k=v; a=1", {}, raw("$2=$1"), raw("v=k; 1=a")},
      {"\xD6\xD0",
       "a\xD6\xD0"
       "b",
       {},
       "文"_t,
       "a文b"_t},
      {"z", "abc", {}, raw("y"), raw("abc")},
  };
  for (const auto& c : cases) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(raw(c.pattern), raw(c.subject), {}, {}, c.global));
    EXPECT_EQ(matcher.Replace(c.replacement), c.expected) << c.pattern << " over " << c.subject;
  }
}

// The count is the number of groups in the pattern. A group that took no part still counts, and
// its text is empty.
TEST(RegexMatcher, SubmatchCountIsTheNumberOfGroups) {
  RegexMatcher matcher;
  ASSERT_TRUE(matcher.Create(raw("(a)(b)?"), raw("ab")));
  EXPECT_EQ(matcher.GetSubmatchCount(), 2);
  ASSERT_TRUE(matcher.Create(raw("(a)(b)?"), raw("a")));
  EXPECT_EQ(matcher.GetSubmatchCount(), 2);
  EXPECT_EQ(matcher.GetSubmatchText(1, 2), Text());
  ASSERT_TRUE(matcher.Create(raw("a"), raw("a")));
  EXPECT_EQ(matcher.GetSubmatchCount(), 0);
}

// The copy answers from the original's matches. Its own Create gives it two matches of "c" while
// the original keeps its one "bb". Once the original is destroyed, the second copy still reports
// "bb" at byte 1 of "abbc".
TEST(RegexMatcher, CopiesShareMatchesAndCreateReplacesOnlyItsOwn) {
  auto original = std::make_unique<RegexMatcher>();
  ASSERT_TRUE(original->Create(raw("(b+)"), raw("abbc")));
  RegexMatcher copy = *original;
  EXPECT_EQ(copy.GetSubmatchText(1, 1), raw("bb"));
  EXPECT_EQ(copy.Replace(raw("<$1>")), raw("a<bb>c"));

  ASSERT_TRUE(copy.Create(raw("c"), raw("cc")));
  EXPECT_EQ(copy.GetMatchCount(), 2);
  EXPECT_EQ(original->GetMatchCount(), 1);
  EXPECT_EQ(original->GetMatchText(1), raw("bb"));

  RegexMatcher second = *original;
  original.reset();  // the shared expression and matches stay alive for the copy
  int position = 0;
  EXPECT_EQ(second.GetMatchText(1, &position), raw("bb"));
  EXPECT_EQ(position, 1);
  EXPECT_EQ(second.GetPattern(), raw("(b+)"));
}

// Nested quantifiers over 1024 'a' followed by '!' would backtrack for a very long time. Create
// has to return false within three seconds, with the reason in LastError and no matches.
TEST(RegexMatcher, CatastrophicPatternFailsCreateQuickly) {
  RegexMatcher matcher;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(matcher.Create(raw("(a+)+$"), Text::fromBytes(std::string(1024, 'a') + "!")));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  EXPECT_TRUE(matcher.LastError());
  EXPECT_EQ(matcher.GetMatchCount(), 0);
}

}  // namespace
}  // namespace vantrel
