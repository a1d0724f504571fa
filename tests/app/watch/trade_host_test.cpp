/*
 * Checks which host strings the trade host parser accepts, and how the chooser falls back to a
 * default and warns when the value is missing or rejected.
 */
#include "app/watch/trade_host.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(TradeHost, AcceptsHostAndHostPort) {
  struct Case {
    const char* value;
    bool valid;
  };
  // The cases expect any port to be digits from 1 to 65535 and an IPv6 address to be in brackets.
  // They also expect no scheme, no path, no space and no empty part.
  const Case cases[] = {
      {"trade.example", true}, {"127.0.0.1:8443", true}, {"[::1]:8443", true},
      {"[::1]", true},         {"host:65535", true},     {"", false},
      {":8443", false},        {"host:", false},         {"host:0", false},
      {"host:65536", false},   {"host:12x", false},      {"https://host", false},
      {"host/path", false},    {"ho st", false},         {"[::1", false},
      {"[::1]x", false},       {"host:999999", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTradeHost(c.value).has_value(), c.valid) << c.value;
  }
}

TEST(TradeHost, FallsBackWithOneLine) {
  auto set = ChooseTradeHost("sim.local:9000", "default:1");
  EXPECT_EQ(set.host, "sim.local:9000");
  EXPECT_TRUE(set.warning.empty());

  // A null value counts as unset rather than invalid, and the warning says so.
  auto unset = ChooseTradeHost(nullptr, "default:1");
  EXPECT_EQ(unset.host, "default:1");
  EXPECT_NE(unset.warning.find("not set"), std::string::npos);

  auto bad = ChooseTradeHost("http://x", "default:1");
  EXPECT_EQ(bad.host, "default:1");
  EXPECT_NE(bad.warning.find("http://x"), std::string::npos);
  // A rejected value is echoed in a warning that stays on one line.
  EXPECT_EQ(bad.warning.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace vantrel
