#pragma once

// The trade simulator as a child process on a free loopback port, with its control
// interface (scenarios, faults, the request log) driven through the program's own
// request routine, and the certificate file a client should trust to reach it.

#include <nlohmann/json.hpp>

#include <string>

#include "http/object_http_request.h"
#include "support/child_process.h"
#include "text/codepage.h"

namespace vantrel::testing {

class TradeSimulator {
 public:
  // Extra options go on the simulator's command line, for example
  // {"--latency-ms", "400"} or {"--cert-kind", "expired"}.
  explicit TradeSimulator(std::vector<std::string> extraArguments = {}) {
    std::vector<std::string> argv = {VANTREL_TRADESIM_PATH, "--port", "0", "--seed", "7"};
    // The certificate to trust goes to a file of ours, unless the options name one.
    caFile_ = folder_.path() + "/trust.pem";
    for (std::size_t i = 0; i + 1 < extraArguments.size(); ++i) {
      if (extraArguments[i] == "--cert-out") caFile_ = extraArguments[i + 1];
    }
    argv.insert(argv.end(), {"--cert-out", caFile_});
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    output_ = folder_.path() + "/tradesim.out";
    process_ = ChildProcess(argv, {.stdoutFile = output_, .stderrFile = folder_.path() + "/err"});
    WaitUntil([this] { return ReadFile(output_).find("listening on ") != std::string::npos; },
              std::chrono::seconds(10));
    const std::string text = ReadFile(output_);
    const size_t at = text.find("listening on ");
    if (at != std::string::npos) {
      host_ = text.substr(at + 13, text.find('\n', at) - at - 13);
    }
  }

  // "127.0.0.1:PORT", empty when the simulator did not start.
  const std::string& host() const { return host_; }
  // The PEM certificate a client should trust to reach the simulator (for the program:
  // VANTREL_CA_FILE), written before the simulator started listening; empty when it did
  // not start. With --cert-kind untrusted-ca it is one that does not help.
  std::string caFile() const { return host_.empty() ? std::string() : caFile_; }

  nlohmann::json Control(int method, const std::string& path, const nlohmann::json& body = {}) {
    int status = 0;
    Text headers = "Content-Type: application/json"_t;
    const Bytes answer =
        ObjectHttpRequest({.url = Text::fromBytes("https://" + host_ + path),
                           .method = method,
                           .body = body.is_null() ? std::optional<Text>() : fromUtf8(body.dump()),
                           .headers = &headers,
                           .status = &status});
    return nlohmann::json::parse(answer.view(), nullptr, false);
  }
  nlohmann::json Get(const std::string& path) { return Control(0, path); }
  nlohmann::json Post(const std::string& path, const nlohmann::json& body) {
    return Control(1, path, body);
  }
  nlohmann::json Delete(const std::string& path) { return Control(5, path); }

  // The service requests logged so far (not the control requests).
  nlohmann::json Log() { return Get("/control/log")["entries"]; }

 private:
  TempFolder folder_;
  std::string caFile_;
  std::string output_;
  ChildProcess process_;
  std::string host_;
};

}  // namespace vantrel::testing
