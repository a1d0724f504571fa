/*
 * Small shared steps of building a request and reading its answer: a method index turned into its
 * name, Set-Cookie pairs gathered into a list, tolerated certificate errors mapped onto two verify
 * switches, and credentials put in their slot.
 */
#include "http/request_common.h"

#include <array>
#include <utility>

#include "http/header_utils.h"
#include "text/codepage.h"
#include "text/text_ops.h"

namespace vantrel {

std::string methodName(std::optional<int> index) {
  static const std::array<const char*, 8> names = {"GET",     "POST",   "HEAD",  "PUT",
                                                   "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  const int i = index.value_or(0);
  // The range check keeps the lookup inside the table, so 9 or -1 gives "GET".
  return names[i < 0 || i > 7 ? 0 : static_cast<std::size_t>(i)];
}

void appendSetCookies(Text& list, const Text& responseHeaders) {
  const Text setCookie = "Set-Cookie"_t;
  const Text setCookieColon = "Set-Cookie:"_t;
  const Text separator = "; "_t;
  for (const Text& line : split(responseHeaders, "\r\n"_t)) {
    if (TextBefore(line, ": "_t) != setCookie) continue;
    // "Set-Cookie: a=1; Path=/" gives "a=1", and a line with no ";" just loses its "Set-Cookie:"
    // prefix.
    const Text cookie = find(line, ";"_t) > 0
                            ? TextBetween(line, setCookieColon, ";"_t)
                            : replace(line, setCookieColon, {}, std::nullopt, std::nullopt, true);
    list += trim(cookie) + separator;
  }
  if (right(list, 2) == separator) list = left(list, list.size() - 2);
}

void tolerateCertificateErrors(TransferRequest& request, int tolerated) {
  constexpr int chainErrors = kUnknownIssuer | kWrongUsage | kDateOutOfRange;
  // 0x3300 clears both checks, while 0x0300 keeps the chain check because the date bit is missing.
  request.verifyPeer = (tolerated & chainErrors) != chainErrors;
  request.verifyHost = (tolerated & kNameMismatch) == 0;
}

void setCredentials(TransferRequest& request, CredentialTarget target, Credentials credentials) {
  (target == CredentialTarget::Server ? request.serverCredentials : request.proxyCredentials) =
      std::move(credentials);
}

}  // namespace vantrel
