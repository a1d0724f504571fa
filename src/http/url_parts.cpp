/*
 * Splits an absolute URL in one forward pass. It first rejects control characters and spaces, then
 * reads the scheme before "://" to set the secure flag and default port. The authority is cut at
 * the first "/", "?" or "#" and loses any user information; host and port are separated and the
 * port is checked. What remains is split into the path and the query-and-fragment tail.
 */
#include "http/url_parts.h"

#include <algorithm>

#include "base/ascii.h"

namespace vantrel {

std::optional<UrlParts> splitUrl(std::string_view url) {
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; })) {
    return std::nullopt;
  }
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  const std::string_view scheme = url.substr(0, schemeEnd);
  if (equalsIgnoringAsciiCase(scheme, "http")) {
    parts.port = 80;
  } else if (equalsIgnoringAsciiCase(scheme, "https")) {
    parts.secure = true;
    parts.port = 443;
  } else {
    return std::nullopt;
  }

  const std::string_view rest = url.substr(schemeEnd + 3);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  // rfind, so an "@" inside the user information itself, as in "u@x:p@host", still leaves only
  // "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t closing = authority.find(']');
    if (closing == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, closing + 1);
    const std::string_view after = authority.substr(closing + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (host.empty() || host == "[]") return std::nullopt;
  if (!port.empty()) {
    // At most five digits keeps the sum within 99999 before the range check: "65536" fails the
    // range, "123456" its length.
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    parts.port = value;
  }
  parts.host = std::string(host);

  const std::string_view tail = rest.substr(authorityEnd);
  const std::size_t extraStart = std::min(tail.find_first_of("?#"), tail.size());
  parts.path = std::string(tail.substr(0, extraStart));
  parts.extra = std::string(tail.substr(extraStart));
  return parts;
}

}  // namespace vantrel
