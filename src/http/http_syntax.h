#pragma once

// Small rules of HTTP/1.1 syntax that the request layers share: header field validity,
// the standard reason phrases, and the choice of a proxy from a proxy list. Stateless.

#include <string>
#include <string_view>

namespace vantrel {

// True when `name` is a valid header name (a token) and `value` holds no CR, LF or NUL.
bool validHeader(std::string_view name, std::string_view value);

// True when `text` is a non-empty token (a method or a header name).
bool isToken(std::string_view text);

// The standard reason phrase of a status code, empty for an unknown code.
std::string_view standardReasonPhrase(int status);

// The proxy a proxy list names for a scheme. The list holds entries separated by ";" or
// white space, each "host:port" (any scheme) or "scheme=host:port"; so "http=p:8080" serves
// plain HTTP only. Empty when no entry applies. A proxy without a port gets port 80.
std::string proxyForScheme(std::string_view proxyList, bool secure);

}  // namespace vantrel
