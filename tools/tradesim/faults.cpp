/*
 * Parses, stores and hands out the faults that the simulated server puts into its answers.
 * Fault::FromJson checks a control body field by field, filling kind-specific defaults before
 * reading overrides, and Fault::ToJson writes the fields back out. FaultTable keeps the faults in
 * force under one mutex: Set replaces by endpoint and watch, Clear removes by filter, and Take
 * picks the fault for a request and counts down its uses.
 */
#include "faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantrel::tradesim {
namespace {

// Maps kinds to names in both directions: FromJson searches it by name and FaultKindName by kind,
// so a kind must be listed here to be accepted or named.
constexpr std::array<std::pair<Fault::Kind, const char*>, 16> kKinds = {{
    {Fault::Kind::kSlow, "slow"},
    {Fault::Kind::kTrickle, "trickle"},
    {Fault::Kind::kHang, "hang"},
    {Fault::Kind::kStall, "stall"},
    {Fault::Kind::kStatus, "status"},
    {Fault::Kind::kMalformed, "malformed"},
    {Fault::Kind::kEmpty, "empty"},
    {Fault::Kind::kDeep, "deep"},
    {Fault::Kind::kScript, "script"},
    {Fault::Kind::kHugeString, "huge_string"},
    {Fault::Kind::kHuge, "huge"},
    {Fault::Kind::kFewIds, "few_ids"},
    {Fault::Kind::kDrop, "drop"},
    {Fault::Kind::kStatusAnswer, "status_answer"},
    {Fault::Kind::kCut, "cut"},
    {Fault::Kind::kSearchId, "search_id"},
}};

// Reads an optional integer setting into out; an absent key leaves out at its default and
// succeeds. Fractional or non-numeric values fail, as do values outside low..high inclusive, for
// example "watch": 8 sets error to "watch must be a whole number from 0 to 7". Non-negative JSON
// integers are held unsigned by nlohmann::json, so the upper bound is compared in that type.
template <typename T>
bool ReadNumber(const nlohmann::json& settings, const char* key, T& out, T low, T high,
                std::string& error) {
  if (!settings.contains(key)) return true;
  const auto& value = settings[key];
  if (!value.is_number_integer() || value.get<long long>() < static_cast<long long>(low) ||
      (value.is_number_unsigned()
           ? value.get<unsigned long long>() > static_cast<unsigned long long>(high)
           : value.get<long long>() > static_cast<long long>(high))) {
    error = std::string(key) + " must be a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  }
  out = value.get<T>();
  return true;
}

}  // namespace

// Any value other than kSearch and kFetch, kOther included, is named "other".
const char* EndpointName(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::kSearch:
      return "search";
    case Endpoint::kFetch:
      return "fetch";
    default:
      return "other";
  }
}

// Only "search" and "fetch" parse, so FromJson can't produce a fault for kOther.
std::optional<Endpoint> EndpointFromName(std::string_view name) {
  if (name == "search") return Endpoint::kSearch;
  if (name == "fetch") return Endpoint::kFetch;
  return std::nullopt;
}

// Gives "?" for a kind that kKinds doesn't list.
const char* FaultKindName(Fault::Kind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  return "?";
}

// Sets error and returns nullopt at the first bad field, so a body with several problems reports
// only the first. Fields that aren't given keep the defaults declared in Fault.
std::optional<Fault> Fault::FromJson(const nlohmann::json& settings, std::string& error) {
  if (!settings.is_object()) {
    error = "a fault is a JSON object";
    return std::nullopt;
  }
  Fault fault;
  // A missing or non-string endpoint gets the same error as an unknown name.
  auto endpoint = settings.contains("endpoint") && settings["endpoint"].is_string()
                      ? EndpointFromName(settings["endpoint"].get<std::string>())
                      : std::nullopt;
  if (!endpoint) {
    error = "endpoint must be \"search\" or \"fetch\"";
    return std::nullopt;
  }
  fault.endpoint = *endpoint;
  const std::string kind = settings.value("kind", "");
  auto found = std::find_if(kKinds.begin(), kKinds.end(),
                            [&](const auto& entry) { return kind == entry.second; });
  if (found == kKinds.end()) {
    error = "unknown fault kind \"" + kind + "\"";
    return std::nullopt;
  }
  fault.kind = found->first;
  // Kind defaults are set before the numbers are read, so an explicit size or delay_ms overrides
  // them: kHuge gets 64 MiB + 1 MiB = 68,157,440 bytes and kHugeString 32 MiB = 33,554,432 bytes.
  if (fault.kind == Kind::kHuge) fault.size = (64u << 20) + (1u << 20);
  if (fault.kind == Kind::kHugeString) fault.size = 32u << 20;
  if (fault.kind == Kind::kTrickle) fault.delayMs = 100;
  if (fault.kind == Kind::kCut) fault.size = 100;
  // Stops at the first failing setting; chunk and depth start at 1, so zero is refused for them,
  // while size may reach 2^32 = 4,294,967,296.
  if (!ReadNumber(settings, "watch", fault.watch, 0, 7, error) ||
      !ReadNumber(settings, "times", fault.times, 0, 1000000, error) ||
      !ReadNumber(settings, "delay_ms", fault.delayMs, 0, 3600000, error) ||
      !ReadNumber(settings, "status", fault.status, 100, 599, error) ||
      !ReadNumber<std::size_t>(settings, "count", fault.count, 0, 100, error) ||
      !ReadNumber<std::size_t>(settings, "chunk", fault.chunk, 1, 1 << 20, error) ||
      !ReadNumber<std::size_t>(settings, "depth", fault.depth, 1, 10000000, error) ||
      !ReadNumber<std::uint64_t>(settings, "size", fault.size, 0, 1ull << 32, error)) {
    return std::nullopt;
  }
  // Names may not hold a colon, CR or LF and values may not hold CR or LF, so one configured
  // header can't turn into extra header lines in the answer head.
  if (settings.contains("headers")) {
    if (!settings["headers"].is_object()) {
      error = "headers is an object of strings";
      return std::nullopt;
    }
    for (const auto& [name, value] : settings["headers"].items()) {
      bool clean = value.is_string() && !name.empty() &&
                   name.find_first_of(":\r\n") == std::string::npos &&
                   value.get<std::string>().find_first_of("\r\n") == std::string::npos;
      if (!clean) {
        error = "headers is an object of strings without line breaks";
        return std::nullopt;
      }
      fault.headers.emplace_back(name, value.get<std::string>());
    }
  }
  // Without a body key the body stays nullopt, leaving the kind to pick its own default.
  if (settings.contains("body")) {
    if (!settings["body"].is_string()) {
      error = "body is a string";
      return std::nullopt;
    }
    fault.body = settings["body"].get<std::string>();
  }
  return fault;
}

// Writes every numeric field, including those the kind ignores, and always a headers object, even
// an empty one; body appears only when set.
nlohmann::json Fault::ToJson() const {
  nlohmann::json json = {{"endpoint", EndpointName(endpoint)},
                         {"kind", FaultKindName(kind)},
                         {"watch", watch},
                         {"times", times},
                         {"delay_ms", delayMs},
                         {"status", status},
                         {"count", count},
                         {"chunk", chunk},
                         {"depth", depth},
                         {"size", size}};
  nlohmann::json headerObject = nlohmann::json::object();
  for (const auto& [name, value] : headers) headerObject[name] = value;
  json["headers"] = std::move(headerObject);
  if (body) json["body"] = *body;
  return json;
}

// Keeps at most one fault per endpoint and watch pair; the new one is appended after the remaining
// faults.
void FaultTable::Set(const Fault& fault) {
  std::lock_guard lock(mutex_);
  std::erase_if(faults_, [&](const Fault& f) {
    return f.endpoint == fault.endpoint && f.watch == fault.watch;
  });
  faults_.push_back(fault);
}

// A nullopt endpoint matches every endpoint and watch 0 matches every watch, so Clear(nullopt, 0)
// empties the table.
void FaultTable::Clear(std::optional<Endpoint> endpoint, int watch) {
  std::lock_guard lock(mutex_);
  std::erase_if(faults_, [&](const Fault& f) {
    return (!endpoint || f.endpoint == *endpoint) && (watch == 0 || f.watch == watch);
  });
}

// A fault for the request's own watch wins at once; otherwise the first watch-0 fault of the
// endpoint is the fallback, and a request with watch 0 matches only watch-0 faults. The copy is
// taken before counting: with times 3 the caller sees 3 and the table keeps 2, at 1 the fault is
// erased after this use, and at 0 it stays until cleared.
std::optional<Fault> FaultTable::Take(Endpoint endpoint, int watch) {
  std::lock_guard lock(mutex_);
  auto pick = faults_.end();
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->endpoint != endpoint) continue;
    if (watch != 0 && it->watch == watch) {
      pick = it;
      break;
    }
    if (it->watch == 0 && pick == faults_.end()) pick = it;
  }
  if (pick == faults_.end()) return std::nullopt;
  Fault fault = *pick;
  if (pick->times > 0 && --pick->times == 0) faults_.erase(pick);
  return fault;
}

// The array follows table order, which is the order of the Set calls.
nlohmann::json FaultTable::ToJson() {
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const Fault& fault : faults_) list.push_back(fault.ToJson());
  return list;
}

}  // namespace vantrel::tradesim
