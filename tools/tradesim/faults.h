#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::tradesim {

enum class Endpoint { kSearch, kFetch, kOther };

const char* EndpointName(Endpoint endpoint);
std::optional<Endpoint> EndpointFromName(std::string_view name);

// A fault switched on for an endpoint, optionally for one watch only and for a number of
// requests only. Its JSON form is the control body, for example
// {"endpoint":"fetch","kind":"slow","delay_ms":3000}.
struct Fault {
  enum class Kind {
    kSlow,          // waits delay_ms, then answers normally
    kTrickle,       // sends the normal answer in pieces of `chunk` bytes, delay_ms apart
    kHang,          // never answers; holds the connection until the client closes it
    kStall,         // sends the head and half the body, then holds the connection
    kStatus,        // answers `status` with `headers` and `body` (or a JSON error)
    kMalformed,     // the normal answer cut in half: not well-formed JSON
    kEmpty,         // 200 with an empty body
    kDeep,          // well-formed JSON nested `depth` arrays deep
    kScript,        // a JavaScript program instead of JSON (`body`, default while(1){})
    kHugeString,    // well-formed JSON holding a string of `size` bytes, streamed
    kHuge,          // a body of `size` bytes (default 64 MiB + 1 MiB), streamed
    kFewIds,        // a search answer with `count` ids, a fetch answer with `count` listings
    kDrop,          // closes the connection without an answer
    kStatusAnswer,  // answers `status` with the normal answer's body
    kCut,           // the normal answer, announced `size` bytes longer, then the connection ends
    kSearchId,      // the normal search answer with `body` as its search id
  };

  Endpoint endpoint = Endpoint::kSearch;
  Kind kind = Kind::kSlow;
  int watch = 0;  // 1..7 for one watch only, 0 for every request
  int times = 0;  // the number of requests it applies to; 0 = until switched off
  int delayMs = 2000;
  int status = 500;
  std::size_t count = 2;
  std::size_t chunk = 64;
  std::size_t depth = 100000;
  std::uint64_t size = 0;  // 0 = the kind's default
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;

  static std::optional<Fault> FromJson(const nlohmann::json& settings, std::string& error);
  nlohmann::json ToJson() const;
};

const char* FaultKindName(Fault::Kind kind);

// The faults in force. Thread-safe.
class FaultTable {
 public:
  void Set(const Fault& fault);  // replaces the fault of the same endpoint and watch
  // Clears the faults of an endpoint (all endpoints when nullopt), of one watch or all (0).
  void Clear(std::optional<Endpoint> endpoint, int watch);
  // The fault that applies to a request: the watch's own first, then the endpoint's.
  // Counts the use against `times`.
  std::optional<Fault> Take(Endpoint endpoint, int watch);
  nlohmann::json ToJson();

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

}  // namespace vantrel::tradesim
