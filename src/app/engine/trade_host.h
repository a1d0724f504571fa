#pragma once

// The host of the trade service: VANTREL_TRADE_HOST as "host" or "host:port", else the
// default the program was built with.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The host when `value` is a host name or IPv4 address of at most 253 characters, or an
// IPv6 address in brackets, with an optional port (1 to 65535), such as
// "trade.example", "127.0.0.1:8443" or "[::1]:8443"; empty otherwise.
std::optional<std::string> ParseTradeHost(std::string_view value);

struct TradeHostChoice {
  std::string host;
  std::string warning;  // one line for standard error when the setting was not usable
};

// Chooses the host from the environment value (nullptr when unset) and the built-in
// default. The warning repeats at most the first 64 bytes of a refused value, with
// control and non-ASCII bytes escaped, so it is always one short line.
TradeHostChoice ChooseTradeHost(const char* environmentValue, std::string_view builtInDefault);

// The default the program was built with (the CMake cache variable VANTREL_TRADE_HOST).
std::string_view BuiltInTradeHost();

}  // namespace vantrel
