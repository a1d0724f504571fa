/*
 * Makes in-memory TLS material for the simulator's server with OpenSSL: an EC key, a certificate
 * of one of the named kinds, and the certificate a client is to trust. Issue fills and signs one
 * X.509 v3 certificate from a Subject, either self-signed or under an issuer.
 * MakeServerCertificate picks the Subjects and the signing arrangement for each kind. Failures
 * come back through `error`, built by LastSslError from OpenSSL's error queue.
 */
#include "server_certificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <utility>

namespace vantrel::tradesim {
namespace {

using Extension = unique_handle<X509_EXTENSION, X509_EXTENSION_free>;
using Serial = unique_handle<BIGNUM, BN_free>;
using MemoryBio = unique_handle<BIO, BIO_free>;

// Ten years is counted as 3652 days to allow for leap days.
constexpr long kDay = 24 * 3600;
constexpr long kTenYears = 3652 * kDay;

// Both name lookups scan this table, so a kind missing here prints as "?" and its name parses as
// no kind.
constexpr std::array<std::pair<CertificateKind, const char*>, 5> kKinds = {{
    {CertificateKind::kGood, "good"},
    {CertificateKind::kWrongName, "wrong-name"},
    {CertificateKind::kExpired, "expired"},
    {CertificateKind::kUntrustedCa, "untrusted-ca"},
    {CertificateKind::kCaSigned, "ca-signed"},
}};

// What one certificate says: its names, its validity (in seconds from now) and whether it
// may sign other certificates.
struct Subject {
  const char* commonName;
  std::string_view altNames;  // subjectAltName entries; empty for a CA
  // notBefore and notAfter are offsets in seconds applied to the `now` passed to Issue.
  long notBefore;
  long notAfter;
  bool authority = false;
};

// Valid from a day before `now`, so a client whose clock is slightly behind still accepts it.
constexpr Subject kServer{"127.0.0.1", kServerAltNames, -kDay, -kDay + kTenYears};
constexpr Subject kWrongName{"wrong.invalid", "DNS:wrong.invalid", -kDay, -kDay + kTenYears};
// Valid from 665 to 300 days before `now`. Its names are right, so only the dates fail.
constexpr Subject kExpired{"127.0.0.1", kServerAltNames, -665 * kDay, -300 * kDay};
// No altNames: the authority branch of Issue never adds subjectAltName.
constexpr Subject kAuthority{"vantrel-tradesim CA", "", -kDay, -kDay + kTenYears, true};

// EVP_EC_gen returns null on failure, which leaves the handle empty for the callers' checks.
PrivateKey NewKey() { return PrivateKey(EVP_EC_gen("P-256")); }

// Takes a second reference on the same X509. Each handle releases one, so the object is freed
// after both are gone.
Certificate Share(const Certificate& certificate) {
  X509_up_ref(certificate.get());
  return Certificate(certificate.get());
}

// Builds the extension from OpenSSL's config-string form, such as "critical,CA:FALSE". The issuer
// set in the context is where authority key identifier takes its keyid. Returns false if the
// string fails to parse or the extension cannot be added.
bool AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool AddName(X509_NAME* name, const char* field, const char* value) {
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
}

// A certificate for `subject` and its `key`, signed by `issuer` with `issuerKey`, or
// self-signed when `issuer` is null. A leaf names no key usage, so that a self-signed one
// can stand as its own trust anchor; it may serve TLS only.
Certificate Issue(const Subject& subject, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                  std::time_t now, std::string& error) {
  Certificate certificate(X509_new());
  Serial serial(BN_new());
  X509* self = certificate.get();
  // The serial is 63 random bits with the top one set, so it is positive and always the same
  // length. The issuer name is the issuer's subject, or the certificate's own when self-signed.
  if (!certificate || !serial ||
      BN_rand(serial.get(), 63, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(self)) ||
      X509_set_version(self, X509_VERSION_3) != 1 ||
      !X509_time_adj(X509_getm_notBefore(self), subject.notBefore, &now) ||
      !X509_time_adj(X509_getm_notAfter(self), subject.notAfter, &now) ||
      X509_set_pubkey(self, key) != 1 ||
      !AddName(X509_get_subject_name(self), "O", "vantrel-tradesim") ||
      !AddName(X509_get_subject_name(self), "CN", subject.commonName) ||
      X509_set_issuer_name(self, X509_get_subject_name(issuer ? issuer : self)) != 1) {
    error = LastSslError("certificate");
    return {};
  }
  // A self-signed certificate is its own issuer, both for the extensions' context and for the
  // signature.
  X509* signer = issuer ? issuer : self;
  bool extended =
      AddExtension(self, signer, NID_basic_constraints,
                   subject.authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
      AddExtension(self, signer, NID_subject_key_identifier, "hash") &&
      (!issuer || AddExtension(self, signer, NID_authority_key_identifier, "keyid:always"));
  // A CA gets key usage for signing certificates and CRLs. A leaf gets only extended key usage
  // serverAuth and its subjectAltName entries.
  if (subject.authority) {
    extended =
        extended && AddExtension(self, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extended = extended && AddExtension(self, signer, NID_ext_key_usage, "serverAuth") &&
               AddExtension(self, signer, NID_subject_alt_name, std::string(subject.altNames));
  }
  // Signs with SHA-256, using the issuer's key when there is an issuer and its own key otherwise.
  if (!extended || X509_sign(self, issuer ? issuerKey : key, EVP_sha256()) == 0) {
    error = LastSslError("certificate signing");
    return {};
  }
  return certificate;
}

}  // namespace

// Takes the earliest queued error and discards the rest, so a later call does not report a stale
// reason.
std::string LastSslError(const char* step) {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return std::string(step) + ": " + text;
}

std::optional<CertificateKind> CertificateKindFromName(std::string_view name) {
  for (const auto& [kind, text] : kKinds) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

const char* CertificateKindName(CertificateKind kind) {
  for (const auto& [k, text] : kKinds) {
    if (k == kind) return text;
  }
  return "?";
}

std::optional<ServerCertificate> MakeServerCertificate(CertificateKind kind, std::time_t now,
                                                       std::string& error) {
  // The server key is made first and serves every kind; only the CA kinds need more keys.
  ServerCertificate made{.key = NewKey(), .certificate = {}, .trust = {}};
  if (!made.key) {
    error = LastSslError("key generation");
    return std::nullopt;
  }
  // If Issue fails, it has filled `error` and both handles stay empty; the check at the end
  // catches that.
  auto selfSigned = [&](const Subject& subject) {
    made.certificate = Issue(subject, made.key.get(), nullptr, nullptr, now, error);
    if (made.certificate) made.trust = Share(made.certificate);
  };
  switch (kind) {
    case CertificateKind::kGood:
      selfSigned(kServer);
      break;
    case CertificateKind::kWrongName:
      selfSigned(kWrongName);
      break;
    case CertificateKind::kExpired:
      selfSigned(kExpired);
      break;
    case CertificateKind::kUntrustedCa:
    case CertificateKind::kCaSigned: {
      PrivateKey authorityKey = NewKey();
      // For kUntrustedCa, a third key signs the unrelated self-signed certificate the client is
      // given. For kCaSigned, the authority itself becomes the trust.
      PrivateKey otherKey = kind == CertificateKind::kUntrustedCa ? NewKey() : nullptr;
      if (!authorityKey || (kind == CertificateKind::kUntrustedCa && !otherKey)) {
        error = LastSslError("key generation");
        return std::nullopt;
      }
      Certificate authority = Issue(kAuthority, authorityKey.get(), nullptr, nullptr, now, error);
      if (!authority) return std::nullopt;
      made.certificate =
          Issue(kServer, made.key.get(), authority.get(), authorityKey.get(), now, error);
      // The unrelated certificate carries the same server names as the real one, so only the chain
      // fails. The authority key goes out of scope at the end of the case, so the authority can
      // sign nothing more.
      made.trust = otherKey ? Issue(kServer, otherKey.get(), nullptr, nullptr, now, error)
                            : std::move(authority);
      break;
    }
  }
  // Catches a failed Issue in any branch, including the server and trust certificates of the CA
  // kinds.
  if (!made.certificate || !made.trust) return std::nullopt;
  return made;
}

// Writes the PEM into a memory BIO and copies `length` bytes out of the BIO's buffer before the
// BIO, and that buffer, is freed.
std::string CertificatePem(X509* certificate) {
  MemoryBio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
    ERR_clear_error();
    return {};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace vantrel::tradesim
