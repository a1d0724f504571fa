#pragma once

// Splits an absolute http or https URL into the parts that SessionHttpRequest sends: the
// scheme, the host, the port (the scheme's default when the URL names none), the path and
// what follows it (query and fragment). User information before "@" is dropped. Stateless.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct UrlParts {
  bool secure = false;  // https
  std::string host;     // as written; an IPv6 literal keeps its brackets
  int port = 0;
  std::string path;   // empty when the URL has none
  std::string extra;  // "?query" and "#fragment", as written
};

// Nothing for anything but an http or https URL with a host and a valid port, or for a URL
// holding control characters or spaces.
std::optional<UrlParts> splitUrl(std::string_view url);

}  // namespace vantrel
