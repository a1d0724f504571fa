/*
 * Checks HTTP/1.1 header syntax, maps status codes to reason phrases and picks a proxy for a
 * scheme from a proxy list. isToken rests on the token character set of the HTTP/1.1 standard, and
 * validHeader builds on it. proxyForScheme walks the list once and then tidies the entry it chose.
 * No state is kept.
 */
#include "http/http_syntax.h"

#include "base/ascii.h"

namespace vantrel {
namespace {

// Digits, ASCII letters and the fifteen symbols below; space, control bytes, bytes above 127 and
// separators such as ":" or "/" are rejected.
bool isTokenCharacter(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isTokenCharacter(c)) return false;
  }
  return true;
}

std::string proxyForScheme(std::string_view proxyList, bool secure) {
  const std::string_view wanted = secure ? "https" : "http";
  std::string chosen;
  bool chosenForScheme = false;
  std::size_t pos = 0;
  while (pos < proxyList.size()) {
    std::size_t end = proxyList.find_first_of("; \t", pos);
    if (end == std::string_view::npos) end = proxyList.size();
    std::string_view entry = proxyList.substr(pos, end - pos);
    // end + 1 may pass the list's size, which ends the loop; runs of separators give empty
    // entries, and those are skipped.
    pos = end + 1;
    if (entry.empty()) continue;
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      // A generic entry is taken only while nothing is chosen, and a matching scheme entry
      // replaces it even when it comes later: with "p:8080;https=s:443", secure gives "s:443" and
      // plain gives "p:8080".
      if (chosen.empty()) chosen = std::string(entry);
    } else if (!chosenForScheme && equalsIgnoringAsciiCase(entry.substr(0, equals), wanted)) {
      chosen = std::string(entry.substr(equals + 1));
      chosenForScheme = true;
    }
  }
  if (startsWithIgnoringAsciiCase(chosen, "http://")) chosen.erase(0, 7);
  while (!chosen.empty() && chosen.back() == '/') chosen.pop_back();
  if (chosen.empty()) return chosen;
  const std::size_t closing = chosen.rfind(']');
  const std::size_t colon = chosen.rfind(':');
  // A colon inside brackets belongs to an IPv6 address, not to a port: "[::1]" gets ":80", while
  // "[::1]:3128" is kept as it is.
  if (colon == std::string::npos || (closing != std::string::npos && colon < closing)) {
    chosen += ":80";
  }
  return chosen;
}

std::string_view standardReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return {};
  }
}

bool validHeader(std::string_view name, std::string_view value) {
  // The view is built with length 3 so that the NUL is part of the set; the literal alone would
  // stop at the NUL and test only CR and LF.
  return isToken(name) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace vantrel
