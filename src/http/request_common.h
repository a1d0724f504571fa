#pragma once

// What the two request routines (ObjectHttpRequest and SessionHttpRequest) share: the
// method table, the collection of the cookies a response sets, the certificate errors they
// tolerate, and where credentials go. Stateless; any thread.

#include <optional>
#include <string>

#include "http/transfer.h"
#include "text/text.h"

namespace vantrel {

// The method of a method index: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE,
// 7 CONNECT; absent or any other value is GET.
std::string methodName(std::optional<int> index);

// Appends the first name=value pair of every "Set-Cookie" line of `responseHeaders` (lines
// separated by CR LF) to `list`, each followed by "; ", and then drops a "; " that ends
// `list`.
void appendSetCookies(Text& list, const Text& responseHeaders);

// Certificate errors a request may tolerate, as bits.
enum CertificateError : int {
  kUnknownIssuer = 0x0100,   // a certificate from an untrusted authority
  kWrongUsage = 0x0200,      // a certificate used for what it is not meant for
  kNameMismatch = 0x1000,    // a certificate name that does not match the host
  kDateOutOfRange = 0x2000,  // a certificate date out of range
};

// The four errors that both routines tolerate.
inline constexpr int kToleratedCertificateErrors =
    kUnknownIssuer | kWrongUsage | kNameMismatch | kDateOutOfRange;

// Sets the request's certificate checks so that the `tolerated` errors pass: the chain is
// checked unless the issuer, usage and date errors are all tolerated, the name unless a
// mismatch is.
void tolerateCertificateErrors(TransferRequest& request, int tolerated);

enum class CredentialTarget { Server, Proxy };

// Basic credentials for the server or for the proxy (which never sees them pass to the
// server).
void setCredentials(TransferRequest& request, CredentialTarget target, Credentials credentials);

}  // namespace vantrel
