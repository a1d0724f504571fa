/*
 * Checks the cookie helpers: CookieName takes the trimmed text before the first "=",
 * HasCookieNamed compares such names exactly, and MergeCookies combines the list sent with the
 * list received, writing results back through its pointers.
 */
#include "http/cookie_utils.h"

#include <gtest/gtest.h>

#include "support/text_printer.h"

#include <ostream>

namespace vantrel {

namespace {

Text raw(std::string_view bytes) { return Text::fromBytes(bytes); }

TEST(CookieName, TextBeforeTheFirstEqualsTrimmed) {
  struct Case {
    const char* item;
    const char* name;
  } cases[] = {
      {"a=1", "a"}, {" a =1", "a"}, {" flag ", "flag"}, {"=v", ""}, {"a=b=c", "a"}, {"", ""},
  };
  // For " a =1" the cut at the first "=" leaves " a ", which is trimmed to "a"; "=v" and "" both
  // give an empty name.
  for (const auto& c : cases) EXPECT_EQ(CookieName(raw(c.item)), raw(c.name)) << c.item;
}

TEST(HasCookieNamed, ComparesNamesExactly) {
  const TextList items = {raw("a=1"), raw(" b =2"), raw("flag")};
  EXPECT_FALSE(HasCookieNamed({}, raw("a")));
  EXPECT_TRUE(HasCookieNamed(items, raw("b")));
  EXPECT_TRUE(HasCookieNamed(items, raw("flag")));
  EXPECT_FALSE(HasCookieNamed(items, raw("B")));
  // "a=1" is not a name of the list, because a name stops at the first "=".
  EXPECT_FALSE(HasCookieNamed(items, raw("a=1")));
}

TEST(MergeCookies, ReceivedFirstDeletedGoneDuplicatesOnce) {
  struct Case {
    const char* current;
    const char* received;
    const char* merged;
    const char* receivedAfter;
  } cases[] = {
      {"a=1; b=2;", "b=3; c=deleted", "b=3; a=1", "b=3; c=deleted"},
      {"", "", "", ""},
      {"", "a=1; b=deleted; a=1; c=2", "a=1; c=2", "a=1; b=deleted; a=1; c=2"},
      {"a=1; c=9", "c=deleted", "a=1", "c=deleted"},  // the sent cookie goes too
      {"  a=1  ", "", "a=1", ""},
      {"a=1; a=2", "", "a=1", ""},    // first sent cookie of a name wins
      {"", " x=1;", "x=1", "x=1; "},  // a final ";" gets its space
      {"sid=deleted", "", "", ""},
      {"a=1", "b=2", "b=2; a=1", "b=2"},
      {"a=1; b=2", "b=deleted; a=deleted", "", "b=deleted; a=deleted"},
      {"x=deletedy", "", "x=deletedy", ""},
  };
  // Trace of the first case: received b=3 comes first and sent a=1 follows, sent b=2 loses to b=3,
  // and c=deleted is dropped. The merge is also stored into current, while received keeps all its
  // items and only has its spacing rewritten.
  for (const auto& c : cases) {
    Text current = raw(c.current);
    Text received = raw(c.received);
    EXPECT_EQ(MergeCookies(&current, &received), raw(c.merged)) << c.current << " + " << c.received;
    EXPECT_EQ(current, raw(c.merged)) << c.current;
    EXPECT_EQ(received, raw(c.receivedAfter)) << c.received;
  }
}

TEST(MergeCookies, NullArgumentsCountAsEmpty) {
  Text received = raw("a=1; a=1");
  EXPECT_EQ(MergeCookies(nullptr, &received), raw("a=1"));
  Text current = raw("b=2;");
  EXPECT_EQ(MergeCookies(&current, nullptr), raw("b=2"));
  EXPECT_EQ(MergeCookies(nullptr, nullptr), Text());
}

}  // namespace
}  // namespace vantrel
