#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "https_server.h"

namespace vantrel::tradesim {

// One request to the service endpoints as received, and what became of it.
struct LogEntry {
  std::uint64_t seq = 0;
  HttpRequest request;
  std::string endpoint;  // "search", "fetch" or "other"
  int watch = 0;
  std::size_t bodySize = 0;  // as received; the kept body may be cut
  int status = 0;            // 0 while the answer is under way, -1 when none was sent
  std::string fault;
  bool limited = false;
  bool penalty = false;
  double elapsedMs = 0;  // from receipt until the answer was done
};

// The log of requests to the service endpoints (control requests are not logged): the last
// kCapacity entries, each with at most kBodyBytes of its body. Thread-safe.
class RequestLog {
 public:
  static constexpr std::size_t kCapacity = 10000;
  static constexpr std::size_t kBodyBytes = 8 * 1024;

  // Adds an entry and returns its sequence number (from 1).
  std::uint64_t Add(LogEntry entry);
  // Changes the entry `seq` if it is still kept.
  void Update(std::uint64_t seq, const std::function<void(LogEntry&)>& change);
  // Entries with a sequence number above `since`, as JSON.
  nlohmann::json Since(std::uint64_t since);
  void Clear();
  std::uint64_t count();

 private:
  std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::uint64_t next_ = 1;
};

bool IsValidUtf8(std::string_view bytes);
std::string EncodeBase64(std::string_view bytes);

}  // namespace vantrel::tradesim
