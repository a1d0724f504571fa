// HTTP answers of arbitrary bytes through the transfer code: a loopback server sends the
// input as the whole answer to a GET and closes the connection, and the transfer reads the
// status line, the header block and the body (by length, chunked, up to the close, cut
// short, over its cap) as it would from any server. Besides the sanitizers, checks the
// shape of what the transfer reports: a failure says why, in a step of the exchange; a
// success has a status line with a status code, header lines without carriage returns or
// line feeds, and no more body than was sent or than the cap allows.

#include <chrono>
#include <string>
#include <string_view>

#include "canned_server.h"
#include "fuzz_check.h"
#include "http/transfer.h"

namespace {

using vantrel::fuzz::check;

constexpr std::size_t kBodyCap = std::size_t{16} << 10;

vantrel::fuzz::CannedServer& Server() {
  static vantrel::fuzz::CannedServer server;
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Server().setAnswer(std::string(input));

  TransferRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(Server().port()) + "/fuzz";
  request.followRedirects = false;  // a Location may name any host: stay on loopback
  request.timeouts = {.resolveMs = 2000, .connectMs = 2000, .sendMs = 2000, .receiveMs = 2000};
  request.limits.totalDeadline = std::chrono::seconds(5);
  request.limits.maxBodyBytes = kBodyCap;
  const TransferResult result = performTransfer(request);

  check(result.body.size() <= input.size());
  if (result.failedStep != TransferStep::None) {
    check(static_cast<bool>(result.error));
    check(result.failedStep == TransferStep::Send || result.failedStep == TransferStep::Response ||
          result.failedStep == TransferStep::Body);
    return 0;
  }
  check(!result.error);
  check(result.headersComplete);
  check(result.statusLine.starts_with("HTTP/"));
  check(result.statusLine.find_first_of("\r\n") == std::string::npos);
  check(result.status >= 100 && result.status <= 999);
  check(result.body.size() <= kBodyCap);
  for (const std::string& line : result.headerLines) {
    check(line.find_first_of("\r\n") == std::string::npos);
  }
  return 0;
}
