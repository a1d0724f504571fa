#include "app/engine/trade_host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vantrel {
namespace {

// The longest host name DNS allows.
constexpr std::size_t kMaxHostLength = 253;
// How much of a refused value the warning line repeats.
constexpr std::size_t kShownValueLength = 64;

bool IsIpv6Literal(std::string_view text) {
  if (text.size() > INET6_ADDRSTRLEN) return false;
  in6_addr address;
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

bool IsHostName(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// The value as the warning line shows it: at most kShownValueLength bytes, with every
// byte that is not printable ASCII written as \xNN, so the warning stays one line.
std::string Shown(std::string_view value) {
  std::string shown;
  for (const char c : value.substr(0, kShownValueLength)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  if (value.size() > kShownValueLength) shown += "...";
  return shown;
}

}  // namespace

std::optional<std::string> ParseTradeHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  // "[::1]:8443" style addresses are written with brackets; everything else splits at
  // the last colon.
  if (!value.empty() && value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string_view::npos || !IsIpv6Literal(value.substr(1, close - 1))) {
      return std::nullopt;
    }
    host = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    if (const size_t colon = value.rfind(':'); colon != std::string_view::npos) {
      host = value.substr(0, colon);
      port = value.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.size() > kMaxHostLength || !IsHostName(host)) return std::nullopt;
  }
  if (!port.empty()) {
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
  }
  return std::string(value);
}

std::string_view BuiltInTradeHost() { return VANTREL_DEFAULT_TRADE_HOST; }

TradeHostChoice ChooseTradeHost(const char* environmentValue, std::string_view builtInDefault) {
  TradeHostChoice choice{std::string(builtInDefault), {}};
  if (environmentValue == nullptr || *environmentValue == '\0') {
    choice.warning =
        "vantrel: VANTREL_TRADE_HOST is not set; watching the trade service at " + choice.host;
    return choice;
  }
  if (auto host = ParseTradeHost(environmentValue)) {
    choice.host = *host;
    return choice;
  }
  choice.warning = "vantrel: VANTREL_TRADE_HOST=\"" + Shown(environmentValue) +
                   "\" is not host or host:port; watching the trade service at " + choice.host;
  return choice;
}

}  // namespace vantrel
