/*
 * Checks the trade-service host setting. ParseTradeHost accepts a host, or an IPv6 address in
 * brackets, with an optional port from 1 to 65535. ChooseTradeHost uses the value when it parses
 * and otherwise falls back to a default with a one-line warning.
 */
#include "app/engine/trade_host.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(TradeHost, AcceptsHostAndHostPort) {
  struct Case {
    const char* value;
    bool valid;
  };
  // A port must be all digits from 1 to 65535, and the value may hold no scheme, path or space.
  // Brackets may hold only an IPv6 address, so an IPv4 address or a name inside them is refused.
  const Case cases[] = {
      {"trade.example", true},
      {"127.0.0.1:8443", true},
      {"[::1]:8443", true},
      {"[::1]", true},
      {"host:65535", true},
      {"", false},
      {":8443", false},
      {"host:", false},
      {"host:0", false},
      {"host:65536", false},
      {"host:12x", false},
      {"https://host", false},
      {"host/path", false},
      {"ho st", false},
      {"[::1", false},
      {"[::1]x", false},
      {"host:999999", false},
      // A bracketed host is an IPv6 address and nothing else.
      {"[2001:db8::7]:443", true},
      {"[::ffff:127.0.0.1]", true},
      {"[]", false},
      {"[@127.0.0.2:9/x?]", false},
      {"[127.0.0.1]:8443", false},
      {"[::1/x]", false},
      {"[host.example]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTradeHost(c.value).has_value(), c.valid) << c.value;
  }
}

TEST(TradeHost, HostNamesEndAt253Characters) {
  // Labels of 63, 63, 63 and 61 characters, joined by three dots, make 253: the longest name
  // accepted. One character more is refused, with or without a port.
  const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                              std::string(63, 'c') + "." + std::string(61, 'd');
  ASSERT_EQ(longest.size(), 253u);
  EXPECT_TRUE(ParseTradeHost(longest).has_value());
  EXPECT_TRUE(ParseTradeHost(longest + ":65535").has_value());
  EXPECT_FALSE(ParseTradeHost(longest + "e").has_value());
  EXPECT_FALSE(ParseTradeHost(longest + "e:443").has_value());
  EXPECT_FALSE(ParseTradeHost(std::string(10000, 'a')).has_value());
}

TEST(TradeHost, FallsBackWithOneLine) {
  auto set = ChooseTradeHost("sim.local:9000", "default:1");
  EXPECT_EQ(set.host, "sim.local:9000");
  EXPECT_TRUE(set.warning.empty());

  // A null value means the setting is absent, so the default is taken and the warning says it is
  // not set.
  auto unset = ChooseTradeHost(nullptr, "default:1");
  EXPECT_EQ(unset.host, "default:1");
  EXPECT_NE(unset.warning.find("not set"), std::string::npos);

  auto bad = ChooseTradeHost("http://x", "default:1");
  EXPECT_EQ(bad.host, "default:1");
  EXPECT_NE(bad.warning.find("http://x"), std::string::npos);
  EXPECT_EQ(bad.warning.find('\n'), std::string::npos);

  // A long or multi-line value is shown cut and escaped: still one short line.
  const std::string huge = "x\ny" + std::string(10000, 'z');
  auto refused = ChooseTradeHost(huge.c_str(), "default:1");
  EXPECT_EQ(refused.host, "default:1");
  EXPECT_EQ(refused.warning.find('\n'), std::string::npos);
  // The newline between x and y shows as \x0A, and the 10000-character tail is cut, so the warning
  // stays one line under 200 characters.
  EXPECT_NE(refused.warning.find("x\\x0Ay"), std::string::npos) << refused.warning;
  EXPECT_LT(refused.warning.size(), 200u);
}

}  // namespace
}  // namespace vantrel
