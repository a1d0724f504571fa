/*
 * Reads and writes the hold settings as JSON and draws one hold per answer from them. Configure,
 * settings and Draw all take the same mutex, so a change from the control interface is seen by the
 * next draw on any connection thread, and the generator is seeded once in the constructor.
 */
#include "latency.h"

#include <algorithm>
#include <utility>

namespace vantrel::tradesim {

bool Latency::Settings::FromJson(const nlohmann::json& body, Settings& settings,
                                 std::string& error) {
  if (!body.is_object()) {
    error = "the latency is a JSON object";
    return false;
  }
  // Values are read into a copy, so on any error `settings` is left as it was; a key left out
  // keeps its current value.
  Settings read = settings;
  const std::pair<const char*, std::chrono::milliseconds*> fields[] = {{"latency_ms", &read.base},
                                                                       {"jitter_ms", &read.jitter}};
  for (const auto& [key, value] : fields) {
    if (!body.contains(key)) continue;
    const nlohmann::json& number = body[key];
    const long long max = kMax.count();
    // Unsigned and signed integers are checked separately; a float or a string fails both, so 2.5
    // and "5" are rejected, as is 3600001.
    const bool inRange =
        number.is_number_unsigned()
            ? number.get<unsigned long long>() <= static_cast<unsigned long long>(max)
            : number.is_number_integer() && number.get<long long>() >= 0 &&
                  number.get<long long>() <= max;
    if (!inRange) {
      error = std::string(key) + " must be a whole number from 0 to " + std::to_string(max);
      return false;
    }
    *value = std::chrono::milliseconds(number.get<long long>());
  }
  settings = read;
  return true;
}

nlohmann::json Latency::Settings::ToJson() const {
  return {{"latency_ms", base.count()}, {"jitter_ms", jitter.count()}};
}

Latency::Latency(std::uint64_t seed, const Settings& settings)
    : settings_(settings), random_(seed) {}

void Latency::Configure(const Settings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
}

Latency::Settings Latency::settings() {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::chrono::milliseconds Latency::Draw() {
  std::lock_guard lock(mutex_);
  // Zero jitter returns the base without a draw, so the generator does not advance.
  if (settings_.jitter.count() == 0) return settings_.base;
  std::uniform_int_distribution<long long> offset(-settings_.jitter.count(),
                                                  settings_.jitter.count());
  // Example: base 100, jitter 150 and an offset of -150 give -50, which is clamped to 0.
  return std::chrono::milliseconds(
      std::max<long long>(0, settings_.base.count() + offset(random_)));
}

}  // namespace vantrel::tradesim
