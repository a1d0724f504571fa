/*
 * Decides which trade host to watch: ParseTradeHost accepts a name, an IPv4 text or a bracketed
 * address, each with an optional port. ChooseTradeHost uses the environment value when it parses,
 * and otherwise the built-in default with a warning.
 */
#include "app/watch/trade_host.h"

#include <algorithm>
#include <cctype>

namespace vantrel {

std::optional<std::string> ParseTradeHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  // "[::1]:8443" style addresses are written with brackets; everything else splits at
  // the last colon.
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    // Rejects a missing closing bracket, and empty brackets "[]", where close is 1.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    host = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const size_t colon = value.rfind(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  if (host.front() != '[') {
    const bool nameChars = std::all_of(host.begin(), host.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
    if (!nameChars) return std::nullopt;
  }
  if (!port.empty()) {
    // At most five digits keeps stoi from overflowing; "65536" still passes here and fails the
    // range test, as does "0".
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
  }
  // The value is returned whole, brackets and port included.
  return std::string(value);
}

std::string_view BuiltInTradeHost() { return VANTREL_DEFAULT_TRADE_HOST; }

TradeHostChoice ChooseTradeHost(const char* environmentValue, std::string_view builtInDefault) {
  TradeHostChoice choice{std::string(builtInDefault), {}};
  // An empty value counts the same as an unset one.
  if (environmentValue == nullptr || *environmentValue == '\0') {
    choice.warning =
        "vantrel: VANTREL_TRADE_HOST is not set; watching the trade service at " + choice.host;
    return choice;
  }
  if (auto host = ParseTradeHost(environmentValue)) {
    choice.host = *host;
    return choice;
  }
  choice.warning = std::string("vantrel: VANTREL_TRADE_HOST=\"") + environmentValue +
                   "\" is not host or host:port; watching the trade service at " + choice.host;
  return choice;
}

}  // namespace vantrel
