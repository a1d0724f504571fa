/*
 * Checks ParseRateLimitHeaders against raw header blocks. Parse turns each block of CRLF-ended
 * lines into Text, and Dump flattens the result into one string that is compared with the expected
 * one. The first test covers the shapes of the rule list and of the limit and state triplets:
 * whitespace, letter case, repeats, missing parts, malformed, zero, negative and oversized values.
 * The second test checks kMaxRateLimitValueBytes and kMaxRateLimitHeaderBytes. Going past either
 * bound leaves an announcement marked partial, with no rules and an empty policy.
 */
#include "app/pacing/rate_limit_headers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vantrel {
namespace {

// "policy | Rule limits / state | ..." with each list as "a:b:c,a:b:c", and " (part)"
// when the announcement was not read whole; "none" when the answer announces nothing.
std::string Dump(const std::optional<RateLimitAnnouncement>& a) {
  // An absent announcement reads "none", unlike a present one with nothing read, which reads "" or
  // " (part)".
  if (!a) return "none";
  std::string out = a->policy;
  for (const RateLimitRule& rule : a->rules) {
    out += " | " + rule.name + " ";
    for (std::size_t i = 0; i < rule.limits.size(); ++i) {
      const RateLimit& l = rule.limits[i];
      // The comma goes before every triplet but the first, so an empty list adds nothing and
      // leaves two spaces, as in "Ip  / ".
      out += std::string(i ? "," : "") + std::to_string(l.hits) + ":" +
             std::to_string(l.periodSeconds) + ":" + std::to_string(l.restrictionSeconds);
    }
    out += " / ";
    for (std::size_t i = 0; i < rule.state.size(); ++i) {
      const RateLimitUse& u = rule.state[i];
      out += std::string(i ? "," : "") + std::to_string(u.used) + ":" +
             std::to_string(u.periodSeconds) + ":" + std::to_string(u.restrictedSeconds);
    }
  }
  // A false whole marks an announcement of which something was left unread, even when every rule
  // that was read is sound.
  return a->whole ? out : out + " (part)";
}

std::optional<RateLimitAnnouncement> Parse(const std::string& lines) {
  return ParseRateLimitHeaders(Text::fromBytes(lines));
}

TEST(RateLimitHeaders, ReadsEveryShape) {
  struct Case {
    const char* name;
    std::string headers;
    std::string expected;
  };
  // Only the first case carries the policy line; the others have an empty policy, so their
  // expected strings begin with " | ".
  const std::string policy = "X-Rate-Limit-Policy: trade-search-request-limit\r\n";
  // Rules come out in the order of the rule list, not the order of the header lines. Periods
  // longer than a day are scaled to 86400. For example, 20:172800:0 spans two days and reads
  // 10:86400:0, while 3:200000:0 and 1:172800:0 both read 1:86400:0. Restrictions are capped at
  // 86400, so 90000 becomes 86400, and hits are capped at 1000000.
  const Case cases[] = {
      {"one rule",
       policy + "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n"
                "X-Rate-Limit-Ip-State: 1:10:0\r\n",
       "trade-search-request-limit | Ip 5:10:60 / 1:10:0"},
      {"several rules and triplets",
       "X-Rate-Limit-Rules: Account,Ip\r\nX-Rate-Limit-Ip: 5:10:60,15:60:300\r\n"
       "X-Rate-Limit-Ip-State: 2:10:0,7:60:0\r\nX-Rate-Limit-Account: 3:5:10\r\n"
       "X-Rate-Limit-Account-State: 0:5:0\r\n",
       " | Account 3:5:10 / 0:5:0 | Ip 5:10:60,15:60:300 / 2:10:0,7:60:0"},
      {"whitespace and case of header names",
       "x-rate-limit-rules:  Ip ,\tAccount \r\nX-RATE-LIMIT-IP:5:10:60 , 15:60:300\r\n"
       "x-rate-limit-account: 3 : 5 : 10\r\n",
       " | Ip 5:10:60,15:60:300 /  | Account 3:5:10 / "},
      {"missing state", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n",
       " | Ip 5:10:60 / "},
      {"state without rules", "X-Rate-Limit-Ip: 5:10:60\r\nX-Rate-Limit-Ip-State: 1:10:0\r\n",
       "none"},
      {"no headers", "Content-Type: application/json\r\n", "none"},
      {"empty rule list", "X-Rate-Limit-Rules: \r\n", "none"},
      {"rule without limits", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip-State: 1:10:0\r\n",
       " | Ip  / 1:10:0 (part)"},
      {"a listed rule without limits beside a sound one",
       "X-Rate-Limit-Rules: Ip,Account\r\nX-Rate-Limit-Ip: 5:10:60\r\n",
       " | Ip 5:10:60 /  | Account  /  (part)"},
      {"malformed number", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:1O:60\r\n",
       " | Ip  /  (part)"},
      {"two fields", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10\r\n", " | Ip  /  (part)"},
      {"four fields", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60:1\r\n",
       " | Ip  /  (part)"},
      {"empty limits", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip:\r\n", " | Ip  /  (part)"},
      {"one bad triplet leaves the others",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60,,15:60:300,1:x:1\r\n",
       " | Ip 5:10:60,15:60:300 /  (part)"},
      {"a malformed rule leaves the other rules",
       "X-Rate-Limit-Rules: Account,Ip\r\nX-Rate-Limit-Account: lots\r\n"
       "X-Rate-Limit-Ip: 2:10:60\r\n",
       " | Account  /  | Ip 2:10:60 /  (part)"},
      {"negative", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: -5:10:60\r\n", " | Ip  /  (part)"},
      {"zero hits", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 0:10:60\r\n", " | Ip  /  (part)"},
      {"zero period", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:0:60\r\n", " | Ip  /  (part)"},
      {"huge values are capped",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 99999999999999999999999:86400:999999999\r\n"
       "X-Rate-Limit-Ip-State: 99999999999:86400:99999999\r\n",
       " | Ip 1000000:86400:86400 / 1000000:86400:86400"},
      {"a ninth limit and more",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 1:1:1,2:2:2,3:3:3,4:4:4,5:5:5,6:6:6,7:7:7,"
       "8:8:8,9:9:9,10:10:10\r\n",
       " | Ip 1:1:1,2:2:2,3:3:3,4:4:4,5:5:5,6:6:6,7:7:7,8:8:8,9:9:9,10:10:10 / "},
      // A longer period reads as a day, its hits divided by the days it spans.
      {"periods up to a day as announced, longer ones as a day",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 20:7200:60,5:86400:90000,20:172800:0,"
       "3:200000:0,1:172800:0,7:999999999999999999999:0\r\n"
       "X-Rate-Limit-Ip-State: 4:7200:0,5:172800:172800\r\n",
       " | Ip 20:7200:60,5:86400:86400,10:86400:0,1:86400:0,1:86400:0,1:86400:0 / "
       "4:7200:0,5:86400:86400"},
      {"state of another shape",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n"
       "X-Rate-Limit-Ip-State: 1:10,2:10:0\r\n",
       " | Ip 5:10:60 / 2:10:0 (part)"},
      {"state reporting a restriction",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\nX-Rate-Limit-Ip-State: 6:10:45\r\n",
       " | Ip 5:10:60 / 6:10:45"},
      {"unusable names are passed over, the rest read",
       "X-Rate-Limit-Rules: I p,Ip!,,Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n",
       " | Ip 5:10:60 /  (part)"},
      {"only unusable names", "X-Rate-Limit-Rules: I p\r\n", " (part)"},
      {"a name repeated in another case is one rule",
       "X-Rate-Limit-Rules: Ip,IP,ip\r\nx-rate-limit-ip: 5:10:60\r\n", " | Ip 5:10:60 / "},
      {"lines of one name are one list",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Rules: Account\r\nX-Rate-Limit-Ip: 5:10:60\r\n"
       "X-Rate-Limit-Account: 9:9:9\r\nX-Rate-Limit-Ip: 2:20:60\r\n",
       " | Ip 5:10:60,2:20:60 /  | Account 9:9:9 / "},
      {"limits of a rule not listed are not read",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\nX-Rate-Limit-Other: 1:1:1\r\n",
       " | Ip 5:10:60 / "},
  };
  // The case name is streamed after the check, so a failure names its row.
  for (const Case& c : cases) EXPECT_EQ(Dump(Parse(c.headers)), c.expected) << c.name;
}

// Every rule and every limit within the bounds is read; one byte more is too large, and
// then nothing of the announcement is.
TEST(RateLimitHeaders, ReadsEverythingWithinTheBoundsAndNothingBeyond) {
  // 300 rules of two limits each, with a state for every limit of the first.
  std::string names;
  std::string lines;
  // Each rule gets two limits, and only R0 gets a state line.
  for (int i = 0; i < 300; ++i) {
    names += std::string(i ? "," : "") + "R" + std::to_string(i);
    lines += "X-Rate-Limit-R" + std::to_string(i) + ": 5:10:60,15:60:300\r\n";
  }
  // One rule-list line, 300 limit lines and one state line still read whole, so this many rules
  // stays inside both bounds.
  const auto many = Parse("X-Rate-Limit-Rules: " + names + "\r\n" + lines +
                          "X-Rate-Limit-R0-State: 1:10:0,2:60:0\r\n");
  ASSERT_TRUE(many);
  EXPECT_TRUE(many->whole);
  ASSERT_EQ(many->rules.size(), 300u);
  EXPECT_EQ(many->rules.back().name, "R299");
  EXPECT_EQ(many->rules.back().limits.size(), 2u);
  EXPECT_EQ(many->rules.front().state.size(), 2u);

  // The rule list, the limits and a filler line, `total` bytes of names and values in all,
  // the limits' value `value` bytes long.
  const auto announcement = [](std::size_t value, std::size_t total) {
    // Byte counts here cover names and values only: the 18-byte name plus "Ip", without ": " or
    // CRLF.
    const std::string rules = "X-Rate-Limit-Rules: Ip\r\n";  // 18 + 2 bytes
    // The value is 8 + (value − 15) + 7 bytes, exactly `value`. The spaces are padding around the
    // second triplet, which is still read.
    std::string limits = "5:10:60," + std::string(value - 15, ' ') + "9:99:99";
    std::string header = rules + "X-Rate-Limit-Ip: " + limits + "\r\n";  // 15 + value
    // This is 20 for the rule list, 15 for the name "X-Rate-Limit-Ip", plus the value.
    const std::size_t used = 20 + 15 + value;
    const std::string filler = "X-Rate-Limit-Fill";  // 17 bytes
    // Each filler line counts 17 name bytes plus a value of at most kMaxRateLimitValueBytes. That
    // keeps every filler value inside the value bound, so only the total varies, and the loop
    // stops when exactly `total` bytes are used.
    for (std::size_t left = total - used; left > 0;) {
      const std::size_t size = std::min(left - filler.size(), kMaxRateLimitValueBytes);
      header += filler + ": " + std::string(size, 'x') + "\r\n";
      left -= filler.size() + size;
    }
    // The status line and a 20000-byte cookie come before the rate-limit lines. They are not part
    // of `total`, and the first case still reads whole with them present.
    return Parse("HTTP/1.1 200 OK\r\nSet-Cookie: " + std::string(20000, 'c') + "\r\n" + header);
  };
  struct Case {
    std::size_t value;
    std::size_t total;
    const char* expected;
  };
  // The first row sits exactly at both bounds and reads whole. The second is one byte past the
  // value bound and the third one byte past the total bound; each yields a partial announcement
  // with no rules.
  const Case cases[] = {
      {kMaxRateLimitValueBytes, kMaxRateLimitHeaderBytes, " | Ip 5:10:60,9:99:99 / "},
      {kMaxRateLimitValueBytes + 1, kMaxRateLimitHeaderBytes, " (part)"},
      {100, kMaxRateLimitHeaderBytes + 1, " (part)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(announcement(c.value, c.total)), c.expected) << c.value << " " << c.total;
  }
}

}  // namespace
}  // namespace vantrel
