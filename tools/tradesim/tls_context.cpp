/*
 * Builds the server OpenSSL context: it loads the certificate and key, sets TLS 1.2 as the
 * minimum, and adds an ALPN callback that only picks HTTP/1.1.
 */
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace vantrel::tradesim {
namespace {

// Offers HTTP/1.1 only: a client that asks for HTTP/2 through ALPN gets HTTP/1.1.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void*) {
  // ALPN wire format is a length byte then the name; sizeof minus one drops the trailing NUL.
  static const unsigned char kHttp11[] = "\x08http/1.1";
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outLength, kHttp11, sizeof kHttp11 - 1, in, inLength) !=
      OPENSSL_NPN_NEGOTIATED) {
    // With no shared protocol, the server sends no ALPN answer and the handshake continues.
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

SslContext MakeServerContext(const ServerCertificate& certificate, std::string& error) {
  SslContext context(SSL_CTX_new(TLS_server_method()));
  // The first failing step ends the chain; returning {} frees the partly set context.
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context.get(), certificate.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), certificate.key.get()) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    error = LastSslError("TLS context");
    return {};
  }
  // Blocking reads retry past non-application TLS records instead of failing.
  SSL_CTX_set_mode(context.get(), SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_alpn_select_cb(context.get(), SelectAlpn, nullptr);
  return context;
}

}  // namespace vantrel::tradesim
