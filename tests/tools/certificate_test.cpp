// The simulator's certificates, checked in-process by OpenSSL's own verifier at times of the
// test's choosing, and the atomic write of the file a client is given to trust.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "atomic_file.h"
#include "server_certificate.h"
#include "support/child_process.h"

namespace vantrel::tradesim {
namespace {

using vantrel::testing::ReadFile;
using vantrel::testing::TempFolder;

constexpr std::time_t kNow = 1'800'000'000;  // January 2027
constexpr long kDay = 24 * 3600;
constexpr long kGoodUntil = -kDay + 3652 * kDay;  // a day ago, plus ten years

using Store = unique_handle<X509_STORE, X509_STORE_free>;
using StoreContext = unique_handle<X509_STORE_CTX, X509_STORE_CTX_free>;
using Bio = unique_handle<BIO, BIO_free>;

// What a client that trusts `trust` alone makes of the certificate `shown` for `host` (an
// IP address or a DNS name) at `when`: X509_V_OK or the reason it refuses.
int Verify(X509* shown, X509* trust, std::time_t when, const std::string& host) {
  Store store(X509_STORE_new());
  StoreContext context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_add_cert(store.get(), trust) != 1 ||
      X509_STORE_CTX_init(context.get(), store.get(), shown, nullptr) != 1) {
    return -1;
  }
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_time(parameters, when);
  if (X509_VERIFY_PARAM_set1_ip_asc(parameters, host.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(parameters, host.c_str(), 0);
  }
  X509_verify_cert(context.get());
  return X509_STORE_CTX_get_error(context.get());
}

// Each kind passes or fails for its own reason, and only that one: the refused ones pass
// when their one fault is taken away (another name, another time).
TEST(TradesimCertificate, EachKindPassesOrFailsForItsOwnReason) {
  struct Case {
    CertificateKind kind;
    long at;  // seconds from the time it was made
    const char* host;
    int expected;
  };
  const Case cases[] = {
      {CertificateKind::kGood, 0, "127.0.0.1", X509_V_OK},
      {CertificateKind::kGood, 0, "localhost", X509_V_OK},
      {CertificateKind::kGood, -kDay + 60, "127.0.0.1", X509_V_OK},
      {CertificateKind::kGood, -kDay - 60, "127.0.0.1", X509_V_ERR_CERT_NOT_YET_VALID},
      {CertificateKind::kGood, kGoodUntil - 60, "127.0.0.1", X509_V_OK},
      {CertificateKind::kGood, kGoodUntil + 60, "127.0.0.1", X509_V_ERR_CERT_HAS_EXPIRED},
      {CertificateKind::kGood, 0, "127.0.0.2", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {CertificateKind::kWrongName, 0, "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
      {CertificateKind::kWrongName, 0, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
      {CertificateKind::kWrongName, 0, "wrong.invalid", X509_V_OK},
      {CertificateKind::kExpired, 0, "127.0.0.1", X509_V_ERR_CERT_HAS_EXPIRED},
      {CertificateKind::kExpired, -300 * kDay + 60, "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
      {CertificateKind::kExpired, -300 * kDay - 60, "localhost", X509_V_OK},
      {CertificateKind::kUntrustedCa, 0, "127.0.0.1", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {CertificateKind::kCaSigned, 0, "127.0.0.1", X509_V_OK},
      {CertificateKind::kCaSigned, 0, "localhost", X509_V_OK},
      {CertificateKind::kCaSigned, kGoodUntil + 60, "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CertificateKindName(c.kind)) + " at " + std::to_string(c.at) +
                 " s for " + c.host);
    std::string error;
    auto made = MakeServerCertificate(c.kind, kNow, error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(Verify(made->certificate.get(), made->trust.get(), kNow + c.at, c.host), c.expected)
        << X509_verify_cert_error_string(c.expected);
  }
}

TEST(TradesimCertificate, EachKindTrustsWhatItShould) {
  std::string error;
  for (CertificateKind kind :
       {CertificateKind::kGood, CertificateKind::kWrongName, CertificateKind::kExpired}) {
    auto made = MakeServerCertificate(kind, kNow, error);
    ASSERT_TRUE(made) << error;
    EXPECT_EQ(X509_cmp(made->certificate.get(), made->trust.get()), 0);  // its own anchor
  }
  auto signed_ = MakeServerCertificate(CertificateKind::kCaSigned, kNow, error);
  ASSERT_TRUE(signed_) << error;
  EXPECT_EQ(X509_check_ca(signed_->certificate.get()), 0);
  EXPECT_NE(X509_check_ca(signed_->trust.get()), 0);
  EXPECT_EQ(X509_check_issued(signed_->trust.get(), signed_->certificate.get()), X509_V_OK);
  // The unrelated certificate is not a CA and issued nothing of the server's.
  auto untrusted = MakeServerCertificate(CertificateKind::kUntrustedCa, kNow, error);
  ASSERT_TRUE(untrusted) << error;
  EXPECT_EQ(X509_check_ca(untrusted->trust.get()), 0);
  EXPECT_NE(X509_check_issued(untrusted->trust.get(), untrusted->certificate.get()), X509_V_OK);
  // Each start makes a fresh key: a file left from another run does not fit.
  auto again = MakeServerCertificate(CertificateKind::kGood, kNow, error);
  auto first = MakeServerCertificate(CertificateKind::kGood, kNow, error);
  ASSERT_TRUE(again && first) << error;
  EXPECT_EQ(EVP_PKEY_eq(again->key.get(), first->key.get()), 0);

  for (const char* name : {"good", "wrong-name", "expired", "untrusted-ca", "ca-signed"}) {
    auto kind = CertificateKindFromName(name);
    ASSERT_TRUE(kind) << name;
    EXPECT_STREQ(CertificateKindName(*kind), name);
  }
  EXPECT_FALSE(CertificateKindFromName("Good"));
}

TEST(TradesimCertificate, PemHoldsTheCertificateAndNoKey) {
  std::string error;
  auto made = MakeServerCertificate(CertificateKind::kCaSigned, kNow, error);
  ASSERT_TRUE(made) << error;
  const std::string pem = CertificatePem(made->trust.get());
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n")) << pem;
  EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n")) << pem;
  EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Certificate read(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(X509_cmp(read.get(), made->trust.get()), 0);
}

std::size_t Entries(const std::string& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

// A file that is there already (with another mode) is replaced by a whole new one, readable
// by all, whatever the umask.
TEST(TradesimAtomicFile, ReplacesTheFileWithTheModeGiven) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/trust.pem";
  std::ofstream(path) << "left from before, and longer than what replaces it";
  ::chmod(path.c_str(), 0600);
  const mode_t umask = ::umask(077);
  std::string error;
  const bool written = WriteFileAtomically(path, "new\n", 0644, error);
  ::umask(umask);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(ReadFile(path), "new\n");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(Entries(folder.path()), 1u);
}

TEST(TradesimAtomicFile, FailureNamesThePathAndLeavesNothingBehind) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  std::filesystem::create_directory(folder.path() + "/folder");
  for (const std::string& path :
       {folder.path() + "/missing/trust.pem", folder.path() + "/folder"}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "x", 0644, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(Entries(folder.path()), 1u);  // the folder alone: no temporary file is left
  }
}

}  // namespace
}  // namespace vantrel::tradesim
