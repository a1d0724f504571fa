// vantrel-tradesim: serves the trade service's search and fetch endpoints on loopback over
// HTTPS, from a simulated market, with switchable faults and rate limiting for tests.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "https_server.h"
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
  SslContext context = MakeSelfSignedContext(error);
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
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}
