#pragma once

#include <string>

#include "base/unique_handle.h"
#include "server_certificate.h"

typedef struct ssl_ctx_st SSL_CTX;
extern "C" void SSL_CTX_free(SSL_CTX*);

namespace vantrel::tradesim {

using SslContext = unique_handle<SSL_CTX, SSL_CTX_free>;

// Makes a server TLS context (TLS 1.2 and up, HTTP/1.1 only) that shows `certificate` with
// its key. The context keeps its own references; the certificate may go afterwards.
// Returns an empty context and fills `error` on failure.
SslContext MakeServerContext(const ServerCertificate& certificate, std::string& error);

}  // namespace vantrel::tradesim
