#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace vantrel::tradesim {

// How long each answer of the service is held after its request has been read, as a far
// service's answers are: a base time plus a jitter drawn uniformly from -jitter to +jitter,
// never below zero. Set from the command line, changed through the control interface and
// drawn from by every connection thread. Thread-safe.
class Latency {
 public:
  static constexpr std::chrono::milliseconds kMax{3600000};

  struct Settings {
    std::chrono::milliseconds base{0};
    std::chrono::milliseconds jitter{0};

    // {"latency_ms": N, "jitter_ms": J}, each 0 to kMax; a key left out keeps its value in
    // `settings`. False with `error` filled when a value is out of range or not a number.
    static bool FromJson(const nlohmann::json& body, Settings& settings, std::string& error);
    nlohmann::json ToJson() const;
  };

  Latency(std::uint64_t seed, const Settings& settings);

  void Configure(const Settings& settings);
  Settings settings();
  // The hold for one answer.
  std::chrono::milliseconds Draw();

 private:
  std::mutex mutex_;
  Settings settings_;
  std::mt19937_64 random_;
};

}  // namespace vantrel::tradesim
