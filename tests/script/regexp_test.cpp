/*
 * Tests RegExp, which works on UTF-16 text. The pattern and options are set with setters, and
 * changing an option recompiles the pattern. Execute returns a shared collection of matches, each
 * with its value and its firstIndex in UTF-16 units. Replace returns an optional string and
 * expands $ sequences as scripts do. When either call fails it returns nothing and leaves the
 * reason in LastError, and the next success clears it. Compiled expressions are reused across
 * instances by pattern and options, and matching has to give up on runaway patterns within a few
 * seconds.
 */
#include "script/regexp.h"

#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <string>

namespace vantrel {
namespace {

// Fails the current test with the error message when Replace gives nothing, and returns "<failed>"
// so that the comparison shows the failure too.
std::u16string replaceWith(std::u16string_view pattern, std::u16string_view subject,
                           std::u16string_view replacement, bool global = false) {
  RegExp regExp;
  regExp.SetPattern(pattern);
  regExp.SetGlobal(global);
  auto result = regExp.Replace(subject, replacement);
  EXPECT_TRUE(result.has_value()) << regExp.LastError().message;
  return result.value_or(u"<failed>");
}

// Casts each code unit to char, so the result reads well only for ASCII. It serves only for
// failure messages.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(RegExpReplace, ExpandsDollarSequencesTheScriptWay) {
  struct Case {
    const char16_t* replacement;
    const char16_t* expected;
  } cases[] = {
      {u"$1", u"xay"},     {u"$2$1", u"xbay"}, {u"$&$&", u"xababy"}, {u"$`", u"xxy"},
      {u"$'", u"xyy"},     {u"$$", u"x$y"},    {u"$", u"x$y"},       {u"$3", u"x$3y"},
      {u"$0", u"x$0y"},    {u"$00", u"x$00y"}, {u"$10", u"xa0y"},    {u"$01", u"xay"},
      {u"$x", u"x$xy"},    {u"$2$", u"xb$y"},  {u"$$1", u"x$1y"},    {u"", u"xy"},
      {u"[$1]", u"x[a]y"},
  };
  // The pattern (a)(b) over "xaby" matches "ab". So $` inserts "x" and gives "xxy", and $' inserts
  // "y" and gives "xyy". $3, $0 and $00 name no group and stay literal. $10 is read as $1 followed
  // by '0', which gives "xa0y".
  for (const auto& c : cases) {
    EXPECT_EQ(replaceWith(u"(a)(b)", u"xaby", c.replacement), c.expected) << narrow(c.replacement);
  }
}

TEST(RegExpReplace, TwoDigitGroupsAndUnsetGroups) {
  const char16_t* twelve = u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)";
  // With twelve groups, $12 and $10 are two-digit references, giving "l" and "j". $13 names no
  // group, so it becomes $1 followed by '3', which gives "a3".
  EXPECT_EQ(replaceWith(twelve, u"abcdefghijkl", u"$12$10"), u"lj");
  EXPECT_EQ(replaceWith(twelve, u"abcdefghijkl", u"$13"), u"a3");  // falls back to $1
  EXPECT_EQ(replaceWith(u"(a)|(b)", u"b", u"[$1$2]"), u"[b]");     // unset group: empty
  EXPECT_EQ(replaceWith(u"(a)?b", u"b", u"[$1]"), u"[]");
}

TEST(RegExpReplace, FirstOrEveryMatch) {
  EXPECT_EQ(replaceWith(u"a", u"aaa", u"b", false), u"baa");
  EXPECT_EQ(replaceWith(u"a", u"aaa", u"b", true), u"bbb");
  EXPECT_EQ(replaceWith(u"z", u"aaa", u"b", true), u"aaa");
  EXPECT_EQ(replaceWith(u"(\\w+)@(\\w+)", u"me@host you@there", u"$2:$1", true),
            u"host:me there:you");
  // Empty matches: the search goes on one unit further, as scripts do.
  EXPECT_EQ(replaceWith(u"x*", u"abc", u"-", true), u"-a-b-c-");
  EXPECT_EQ(replaceWith(u"a*?", u"aa", u"X", true), u"XaXaX");
  EXPECT_EQ(replaceWith(u"x*", u"", u"-", true), u"-");
}

TEST(RegExpExecute, IndicesCountUtf16UnitsAndPairsStayWhole) {
  RegExp regExp;
  regExp.SetGlobal(true);
  regExp.SetPattern(u"a");
  // The emoji takes two UTF-16 units, so the first 'a' is at 2. 中 takes one unit, so the second
  // 'a' is at 4.
  auto matches = regExp.Execute(u"\U0001F600a\u4E2Da");
  ASSERT_TRUE(matches);
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ((*matches)[0].firstIndex, 2);
  EXPECT_EQ((*matches)[1].firstIndex, 4);

  // Empty matches never land inside a surrogate pair.
  regExp.SetPattern(u"x*");
  // x* on a single surrogate pair matches empty at 0 and at 2. Index 1 is never used, because it
  // would split the pair.
  matches = regExp.Execute(u"\U0001F600");
  ASSERT_TRUE(matches) << regExp.LastError().message;
  ASSERT_EQ(matches->size(), 2u);
  EXPECT_EQ((*matches)[1].firstIndex, 2);
}

// A malformed pattern makes both Execute and Replace fail, and the message names an offset. The
// next successful Execute clears LastError. A lone high surrogate makes the subject invalid
// UTF-16, and Execute refuses it.
TEST(RegExpExecute, FailuresCarryTheirReason) {
  RegExp regExp;
  regExp.SetPattern(u"(a");
  EXPECT_FALSE(regExp.Execute(u"a"));
  EXPECT_TRUE(regExp.LastError());
  EXPECT_NE(regExp.LastError().message.find("offset"), std::string::npos);
  EXPECT_FALSE(regExp.Replace(u"a", u"b"));

  regExp.SetPattern(u"a");
  EXPECT_TRUE(regExp.Execute(u"a"));
  EXPECT_FALSE(regExp.LastError());

  const char16_t lone[] = {u'a', 0xD800, u'b'};  // not UTF-16: refused, not misread
  EXPECT_FALSE(regExp.Execute(std::u16string_view(lone, 3)));
  EXPECT_TRUE(regExp.LastError());
}

TEST(RegExpExecute, CatastrophicPatternGivesUpQuickly) {
  struct Case {
    const char16_t* pattern;
    std::u16string subject;
  } cases[] = {
      {u"(a+)+b", std::u16string(5000, u'a')},
      {u"(a|aa)+$", std::u16string(3000, u'a') + u"!"},
      {u"(.*a){20}", std::u16string(2000, u'a')},
      {u"((a*)*)*b", std::u16string(64, u'a')},
  };
  // Each case has to finish within three seconds. Either outcome is allowed, but a failure has to
  // leave a reason in LastError.
  for (const auto& c : cases) {
    RegExp regExp;
    regExp.SetGlobal(true);
    regExp.SetPattern(c.pattern);
    const auto begin = std::chrono::steady_clock::now();
    auto matches = regExp.Execute(c.subject);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << narrow(c.pattern);
    if (!matches) {
      EXPECT_TRUE(regExp.LastError()) << narrow(c.pattern);
    }
  }
}

TEST(RegExpExecute, DotStopsAtEveryLineBreak) {
  RegExp regExp;
  regExp.SetGlobal(true);
  // With global set, .+ stops at \n, \r, the pair \r\n, U+2028 and U+0085, so each subject gives
  // exactly "ab" and "cd".
  regExp.SetPattern(u".+");
  for (const char16_t* subject :
       {u"ab\ncd", u"ab\rcd", u"ab\r\ncd", u"ab\u2028cd", u"ab\u0085cd"}) {
    auto matches = regExp.Execute(subject);
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 2u) << narrow(subject);
    EXPECT_EQ((*matches)[0].value, u"ab");
    EXPECT_EQ((*matches)[1].value, u"cd");
  }
}

TEST(RegExpExecute, ScriptSyntaxAndOptions) {
  struct Case {
    const char16_t* pattern;
    bool ignoreCase;
    bool multiline;
    const char16_t* subject;
    std::size_t count;
  } cases[] = {
      {u"\\u4e2d", false, false, u"\u4E2D", 1},  // \uXXXX escapes
      {u"\\w+", false, false, u"\u4E2D", 0},     // \w is ASCII
      {u"\u0434", true, false, u"\u0414", 1},    // Cyrillic folds with ignore-case
      {u"A", false, false, u"a", 0},
      {u"A", true, false, u"a", 1},
      {u"^b", false, false, u"a\nb", 0},
      {u"^b", false, true, u"a\nb", 1},
      {u"^b", false, true, u"a\r\nb", 1},
      {u"a$", false, false, u"a\n", 0},  // $ only at the very end
      {u"a$", false, true, u"a\r\n", 1},
      {u"[]", false, false, u"a", 0},
      {u"(a)?\\1b", false, false, u"b", 1},  // an unset back-reference matches empty
  };
  // \w covers ASCII only, so 中 gives no match. Without multi-line, $ holds only at the very end.
  // With multi-line, ^ and $ also hold at \n and \r\n. The empty class [] matches nothing.
  for (const auto& c : cases) {
    RegExp regExp;
    regExp.SetPattern(c.pattern);
    regExp.SetIgnoreCase(c.ignoreCase);
    regExp.SetMultiline(c.multiline);
    auto matches = regExp.Execute(c.subject);
    ASSERT_TRUE(matches) << narrow(c.pattern) << ": " << regExp.LastError().message;
    EXPECT_EQ(matches->size(), c.count) << narrow(c.pattern);
  }
}

TEST(RegExp, OptionChangesRecompileAndMovesKeepTheExpression) {
  RegExp regExp;
  regExp.SetPattern(u"A");
  // The first Execute compiles the pattern case-sensitively. SetIgnoreCase then has to take effect
  // on the next call.
  EXPECT_EQ(regExp.Execute(u"a")->size(), 0u);
  regExp.SetIgnoreCase(true);
  EXPECT_EQ(regExp.Execute(u"a")->size(), 1u);

  RegExp moved = std::move(regExp);
  EXPECT_EQ(moved.Pattern(), u"A");
  EXPECT_EQ(moved.Execute(u"a")->size(), 1u);

  // The collection outlives the expression that made it.
  std::shared_ptr<const RegExpMatchCollection> kept;
  {
    RegExp shortLived;
    shortLived.SetPattern(u"b+");
    // kept shares the matches, so they stay readable after shortLived is destroyed at the closing
    // brace.
    kept = shortLived.Execute(u"abbc");
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)[0].value, u"bb");
}

// Compiled expressions are kept for reuse by options and pattern: two expressions of one
// pattern with different options, used in turns, each keep their own; an expression
// handed to another thread still matches there.
TEST(RegExp, ReusedCompilationsKeepTheirOptions) {
  RegExp exact;
  exact.SetPattern(u"^a$");
  RegExp folding;
  folding.SetPattern(u"^a$");
  folding.SetIgnoreCase(true);
  folding.SetMultiline(true);
  // Alternating between the two expressions shows that a reused compilation keeps its own options.
  // exact neither folds case nor treats \n as a line start.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(exact.Execute(u"A")->size(), 0u);
    EXPECT_EQ(folding.Execute(u"x\nA")->size(), 1u);
    EXPECT_EQ(exact.Execute(u"x\na")->size(), 0u);  // no multi-line either
  }
  for (int pattern = 0; pattern < 20; ++pattern) {  // more patterns than are kept
    RegExp other;
    // Pattern n is n+1 'z' characters. Without global set, "z" and "zz" each match "zz" once, and
    // longer patterns find nothing, which gives the expected 1, 1, 0, 0 and so on.
    other.SetPattern(u"z" + std::u16string(static_cast<std::size_t>(pattern), u'z'));
    EXPECT_EQ(other.Execute(u"zz")->size(), pattern < 2 ? 1u : 0u);
  }
  // After twenty other patterns, folding still ignores case and still matches, whether its
  // compilation was kept or compiled again.
  EXPECT_EQ(folding.Execute(u"A")->size(), 1u);
  // The same expression, used on another thread, still matches there.
  std::thread([&] { EXPECT_EQ(folding.Execute(u"a")->size(), 1u); }).join();
}

}  // namespace
}  // namespace vantrel
