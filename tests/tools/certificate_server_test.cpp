// The certificate the simulator shows, as a client that verifies it sees it (`curl --cacert`):
// trusting the file the simulator wrote with --cert-out, and nothing else.
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <string>

#include "tradesim_process.h"

namespace vantrel::tradesim::testing {
namespace {

class TradesimServerCertificate : public TradesimServer {};

TEST_F(TradesimServerCertificate, EachKindIsAcceptedOrRefusedByAVerifyingClient) {
  struct Case {
    const char* kind;  // nullptr: the default
    bool accepted;
    long reason;     // the certificate check's result when refused, -1: refused for the name
    bool chainGood;  // accepted when the host name is not checked
  };
  const Case cases[] = {
      {nullptr, true, X509_V_OK, true},
      {"good", true, X509_V_OK, true},
      {"ca-signed", true, X509_V_OK, true},
      {"wrong-name", false, -1, true},
      {"expired", false, X509_V_ERR_CERT_HAS_EXPIRED, false},
      {"untrusted-ca", false, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind ? c.kind : "default");
    TempFolder folder;
    const std::string trust = folder.path() + "/trust.pem";
    std::vector<std::string> arguments = {"--cert-out", trust};
    if (c.kind) arguments.insert(arguments.end(), {"--cert-kind", c.kind});
    Simulator sim(arguments);
    ASSERT_GT(sim.port(), 0) << sim.firstLine();
    for (const char* host : {"127.0.0.1", "localhost"}) {
      SCOPED_TRACE(host);
      const Reply reply = sim.Send({.path = "/control/status", .caFile = trust, .host = host});
      if (c.accepted) {
        EXPECT_EQ(reply.code, CURLE_OK) << reply.error;
        EXPECT_EQ(reply.status, 200);
      } else {
        EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << reply.error;
        EXPECT_EQ(reply.status, 0);
        if (c.reason >= 0) {
          EXPECT_EQ(reply.verifyResult, c.reason) << reply.error;
        }
      }
    }
    const Reply unnamed =
        sim.Send({.path = "/control/status", .caFile = trust, .checkName = false});
    EXPECT_EQ(unnamed.code == CURLE_OK, c.chainGood) << unnamed.error;
  }
}

// The file is there, whole, as soon as the port is announced: one certificate and no key,
// readable by all, put in place of what was there before.
TEST_F(TradesimServerCertificate, FileIsWrittenWholeBeforeThePortIsAnnounced) {
  TempFolder folder;
  const std::string trust = folder.path() + "/trust.pem";
  {
    std::ofstream old(trust);
    old << "left from another run\n";
  }
  ::chmod(trust.c_str(), 0600);
  Simulator sim({"--cert-out", trust});
  ASSERT_GT(sim.port(), 0) << sim.firstLine();
  const std::string pem = ReadFile(trust);
  EXPECT_TRUE(pem.starts_with("-----BEGIN CERTIFICATE-----\n")) << pem;
  EXPECT_TRUE(pem.ends_with("-----END CERTIFICATE-----\n")) << pem;
  EXPECT_EQ(pem.find("BEGIN", 6), std::string::npos) << pem;
  EXPECT_EQ(pem.find("PRIVATE"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat(trust.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(TradesimServerCertificate, FileThatCannotBeWrittenEndsTheProgram) {
  TempFolder folder;
  Simulator sim({"--cert-out", folder.path() + "/missing/trust.pem"});
  EXPECT_EQ(sim.port(), 0) << sim.firstLine();
  EXPECT_EQ(sim.WaitForExit(10s), 1);
}

}  // namespace
}  // namespace vantrel::tradesim::testing
