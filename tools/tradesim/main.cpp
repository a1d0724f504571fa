// vantrel-tradesim: serves the trade service's search and fetch endpoints on loopback over
// HTTPS, from a simulated market, with switchable faults and rate limiting for tests.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>

#include "atomic_file.h"
#include "https_server.h"
#include "server_certificate.h"
#include "simulator.h"
#include "tls_context.h"

int main(int argc, char** argv) {
  using namespace vantrel::tradesim;

  SimulatorConfig config;
  std::string message;
  bool help = false;
  if (!ParseCommandLine(argc, argv, config, message, help)) {
    (help ? std::cout : std::cerr) << message;
    return help ? 0 : 2;
  }

  // SIGINT and SIGTERM are taken by sigwait below, in this thread only; every thread
  // started from here on inherits the mask. A client that goes away mid-answer must not
  // end the process with SIGPIPE.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  std::optional<ServerCertificate> certificate =
      MakeServerCertificate(config.certificate, std::time(nullptr), error);
  SslContext context = certificate ? MakeServerContext(*certificate, error) : SslContext();
  if (!context) {
    std::cerr << "vantrel-tradesim: " << error << "\n";
    return 1;
  }
  Simulator simulator(config);
  HttpsServer server(std::move(context),
                     [&simulator](const HttpRequest& request, Exchange& exchange) {
                       simulator.Handle(request, exchange);
                     });
  const int port = server.Start(config.port, error);
  if (port == 0) {
    std::cerr << "vantrel-tradesim: cannot listen on " << error << "\n";
    return 1;
  }
  // Written before the port is announced, so that whoever waits for the line finds it.
  if (!config.certificateOut.empty()) {
    const std::string pem = CertificatePem(certificate->trust.get());
    if (pem.empty()) error = LastSslError("PEM");
    if (pem.empty() || !WriteFileAtomically(config.certificateOut, pem, 0644, error)) {
      std::cerr << "vantrel-tradesim: cannot write the certificate: " << error << "\n";
      return 1;
    }
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
