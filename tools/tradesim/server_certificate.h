#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_handle.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
extern "C" void EVP_PKEY_free(EVP_PKEY*);
extern "C" void X509_free(X509*);

namespace vantrel::tradesim {

using PrivateKey = unique_handle<EVP_PKEY, EVP_PKEY_free>;
using Certificate = unique_handle<X509, X509_free>;

// The names a client reaches the simulator by; the certificates that should pass are made
// for both (as subjectAltName IP and DNS entries).
inline constexpr std::string_view kServerAltNames = "IP:127.0.0.1,DNS:localhost";

// Which certificate the server shows and which one a client is given to trust. Every kind
// but kGood and kCaSigned is refused by a client that verifies, each for its own reason.
enum class CertificateKind {
  kGood,         // self-signed for 127.0.0.1 and localhost, valid from a day ago for ten years;
                 // the client trusts the certificate itself
  kWrongName,    // self-signed for wrong.invalid only; the client trusts it
  kExpired,      // self-signed for the right names, expired 300 days ago; the client trusts it
  kUntrustedCa,  // signed by a CA made at start; the client trusts an unrelated self-signed
                 // certificate instead, as a file left from another run would be
  kCaSigned,     // signed by a CA made at start; the client trusts that CA
};

std::optional<CertificateKind> CertificateKindFromName(std::string_view name);
const char* CertificateKindName(CertificateKind kind);

// The server's key and certificate, and the certificate to put in a client's trust store.
// Made in memory at start and owned by whoever made them; the key never leaves the process.
struct ServerCertificate {
  PrivateKey key;
  Certificate certificate;  // what the server shows
  Certificate trust;        // what a client should trust (for kUntrustedCa, one that fails)
};

// Makes fresh keys and certificates of that kind (EC P-256, SHA-256 signatures), with their
// validity counted from `now`. nullopt with `error` filled on failure.
std::optional<ServerCertificate> MakeServerCertificate(CertificateKind kind, std::time_t now,
                                                       std::string& error);

// "step: " and the reason of the last OpenSSL failure; clears OpenSSL's error queue.
std::string LastSslError(const char* step);

// The certificate in PEM ("-----BEGIN CERTIFICATE-----" ...); empty on failure.
std::string CertificatePem(X509* certificate);

}  // namespace vantrel::tradesim
