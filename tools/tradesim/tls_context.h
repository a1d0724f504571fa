#pragma once

#include <string>

#include "base/unique_handle.h"

typedef struct ssl_ctx_st SSL_CTX;
extern "C" void SSL_CTX_free(SSL_CTX*);

namespace vantrel::tradesim {

using SslContext = unique_handle<SSL_CTX, SSL_CTX_free>;

// Makes a server TLS context with a fresh self-signed certificate for 127.0.0.1 and
// localhost (an EC P-256 key, valid from an hour ago for 30 days). The key and the
// certificate live only in memory. Returns an empty context and fills `error` on failure.
SslContext MakeSelfSignedContext(std::string& error);

}  // namespace vantrel::tradesim
