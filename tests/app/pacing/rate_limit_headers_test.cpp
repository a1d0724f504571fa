#include "app/pacing/rate_limit_headers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vantrel {
namespace {

// "policy | Rule limits / state | ..." with each list as "a:b:c,a:b:c"; "none" when the
// answer announces nothing.
std::string Dump(const std::optional<RateLimitAnnouncement>& a) {
  if (!a) return "none";
  std::string out = a->policy;
  for (const RateLimitRule& rule : a->rules) {
    out += " | " + rule.name + " ";
    for (std::size_t i = 0; i < rule.limits.size(); ++i) {
      const RateLimit& l = rule.limits[i];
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
  return out;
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
  const std::string policy = "X-Rate-Limit-Policy: trade-search-request-limit\r\n";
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
       " | Ip  / 1:10:0"},
      {"malformed number", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:1O:60\r\n", " | Ip  / "},
      {"two fields", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10\r\n", " | Ip  / "},
      {"four fields", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60:1\r\n", " | Ip  / "},
      {"one bad triplet spoils the list",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60,,15:60:300\r\n", " | Ip  / "},
      {"negative", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: -5:10:60\r\n", " | Ip  / "},
      {"zero hits", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 0:10:60\r\n", " | Ip  / "},
      {"zero period", "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:0:60\r\n", " | Ip  / "},
      {"huge values are capped",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 99999999999999999999999:86400:999999999\r\n"
       "X-Rate-Limit-Ip-State: 99999999999:86400:99999999\r\n",
       " | Ip 1000000:3600:3600 / 1000000:3600:3600"},
      {"state of another shape",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n"
       "X-Rate-Limit-Ip-State: 1:10\r\n",
       " | Ip 5:10:60 / "},
      {"state reporting a restriction",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\nX-Rate-Limit-Ip-State: 6:10:45\r\n",
       " | Ip 5:10:60 / 6:10:45"},
      {"unusable and repeated names are passed over",
       "X-Rate-Limit-Rules: I p,Ip!,,Ip,Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\n", " | Ip 5:10:60 / "},
      {"limits of a rule not listed are not read",
       "X-Rate-Limit-Rules: Ip\r\nX-Rate-Limit-Ip: 5:10:60\r\nX-Rate-Limit-Other: 1:1:1\r\n",
       " | Ip 5:10:60 / "},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(Parse(c.headers)), c.expected) << c.name;
}

TEST(RateLimitHeaders, AThousandRulesKeepTheFirstFew) {
  std::string names;
  std::string lines;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "R" + std::to_string(i);
    names += std::string(i ? "," : "") + name;
    lines += "X-Rate-Limit-" + name + ": 5:10:60,15:60:300\r\n";
  }
  std::string longList;
  for (int i = 0; i < 1000; ++i) longList += i ? ",1:1:1" : "1:1:1";
  const auto a = Parse("X-Rate-Limit-Rules: " + names + "\r\n" + lines +
                       "X-Rate-Limit-R0-State: " + longList + "\r\n");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->rules.size(), kMaxRateLimitRules);
  EXPECT_EQ(a->rules.back().name, "R" + std::to_string(kMaxRateLimitRules - 1));
  EXPECT_EQ(a->rules[0].limits.size(), 2u);
  EXPECT_TRUE(a->rules[0].state.empty());  // more limits than any rule may have
}

}  // namespace
}  // namespace vantrel
