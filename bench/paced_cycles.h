#pragma once

// Runs a cycle many times, back to back or paced, and measures the process's CPU time per
// cycle: the common part of the programs that measure one cycle beside the whole
// program (vantrel-cycle-floor, vantrel-own-cycle), so that both count alike.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace vantrel::bench {

// HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]] from the command line.
struct CycleOptions {
  std::string host;
  int cycles = 300;
  // With a pause the cycles come that far apart instead of back to back: a processor
  // that mostly waits runs each cycle slower than one kept busy.
  std::chrono::milliseconds pause{0};
  // With PER_TICK as well they come in groups of that many, one group a second, as the
  // program's ticks start its watches (seven, 20 ms apart).
  int perTick = 0;
};

// False, after saying how to call `program`, when the host is missing.
inline bool ReadCycleOptions(int argc, char* argv[], const char* program, CycleOptions& options) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]\n", program);
    return false;
  }
  options.host = argv[1];
  if (argc > 2) options.cycles = std::atoi(argv[2]);
  if (argc > 3) options.pause = std::chrono::milliseconds(std::atoi(argv[3]));
  if (argc > 4) options.perTick = std::atoi(argv[4]);
  return true;
}

// CPU milliseconds per cycle: in user space and in all (user and kernel).
struct CyclesCpu {
  double userMs = 0;
  double allMs = 0;
  int counted = 0;  // cycles that ran whole
};

// Runs `cycle(index)` 21 times to warm the connections up, then options.cycles times
// measured, paced as the options say. `cycle` returns whether the cycle ran whole; only
// those count.
template <typename Cycle>
CyclesCpu MeasureCycles(const CycleOptions& options, Cycle cycle) {
  const auto cpuSeconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    const double user = seconds(usage.ru_utime);
    return std::pair{user, user + seconds(usage.ru_stime)};
  };
  constexpr int kWarmUp = 21;
  std::pair<double, double> started{0, 0};
  int counted = 0;
  auto tick = std::chrono::steady_clock::now();
  for (int i = -kWarmUp; i < options.cycles; ++i) {
    if (i == 0) started = cpuSeconds();
    if (options.perTick > 0 && (i + kWarmUp) % options.perTick == 0) {
      tick += std::chrono::seconds(1);
      std::this_thread::sleep_until(tick);
    }
    if (options.pause.count() > 0) std::this_thread::sleep_for(options.pause);
    if (cycle(i + kWarmUp) && i >= 0) ++counted;
  }
  const auto ended = cpuSeconds();
  const auto perCycle = [counted](double seconds) {
    return counted ? seconds * 1000 / counted : 0.0;
  };
  return {perCycle(ended.first - started.first), perCycle(ended.second - started.second), counted};
}

}  // namespace vantrel::bench
