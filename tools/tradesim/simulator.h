#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "announced_limiter.h"
#include "faults.h"
#include "https_server.h"
#include "latency.h"
#include "market.h"
#include "rate_limiter.h"
#include "request_log.h"
#include "server_certificate.h"

namespace vantrel::tradesim {

inline constexpr std::string_view kSearchPath = "/api/trade/search/S11赛季";  // decoded
inline constexpr std::string_view kFetchPrefix = "/api/trade/fetch/";
inline constexpr std::size_t kMaxFetchIds = 10;

// What the simulator starts with, and what a reset returns to.
struct SimulatorConfig {
  int port = 8443;
  std::uint64_t seed = 0;
  std::chrono::milliseconds step{3000};  // how often each watch's market moves
  std::vector<Fault> faults;
  RateLimiter::Config limiter;
  AnnouncedLimiter::Config announced;
  Latency::Settings latency;
  CertificateKind certificate = CertificateKind::kGood;
  std::string certificateOut;  // where to write the certificate a client should trust, or empty
};

// The trade service stand-in: answers the search and fetch endpoints from the simulated
// market, after the latency's hold, applies the faults and the rate limiter, logs the
// requests and serves the control interface under /control/. One instance serves all
// connection threads.
class Simulator {
 public:
  explicit Simulator(const SimulatorConfig& config);

  void Handle(const HttpRequest& request, Exchange& exchange);

  Market& market() { return market_; }
  RateLimiter& limiter() { return limiter_; }
  FaultTable& faults() { return faults_; }
  RequestLog& log() { return log_; }

 private:
  void HandleControl(const HttpRequest& request, Exchange& exchange);
  void Control(const HttpRequest& request, Exchange& exchange);
  // Answers a service request once its hold is over: 429 when the announced budgets or the
  // rate limiter refuse it, otherwise as Serve does. Returns the status sent (-1 for none),
  // the limiter's decision and the fault.
  int Answer(const HttpRequest& request, Endpoint endpoint, int watch, Exchange& exchange,
             RateLimiter::Decision& decision, std::string& faultName);
  // Answers a service request; returns the status sent (-1 for none) and names the fault.
  int Serve(const HttpRequest& request, Endpoint endpoint, int watch, Exchange& exchange,
            std::string& faultName);
  void Reset();

  SimulatorConfig config_;
  Market market_;
  FaultTable faults_;
  RateLimiter limiter_;
  AnnouncedLimiter announced_;
  Latency latency_;
  RequestLog log_;
  std::atomic<int> inFlight_{0};     // service requests being held or answered now
  std::atomic<int> maxInFlight_{0};  // the most at once since start or reset
};

// Percent-decodes a path or a query value ("%E8%B5%9B" to its bytes); a malformed escape
// stays as it is.
std::string PercentDecode(std::string_view text);
// The value of the query parameter `name` in a raw query string, percent-decoded.
std::optional<std::string> QueryParameter(std::string_view query, std::string_view name);

// Parses the command line into `config`. False with `message` (usage or the error) when the
// program should not start; `help` tells the two apart.
bool ParseCommandLine(int argc, const char* const* argv, SimulatorConfig& config,
                      std::string& message, bool& help);

}  // namespace vantrel::tradesim
