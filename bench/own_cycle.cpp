// The program's own watch cycle (its request routines, its JSON documents, its price
// check) run over the built-in watches in turn, in a program of its own without the
// window, the tick or the watch threads. Prints the CPU time one cycle takes, measured
// exactly as vantrel-cycle-floor measures the floor, so that the two set side by side
// show what the cycle's code costs beyond the floor and, against the whole program, what
// the way the program runs its cycles adds. PAUSE_MS and PER_TICK pace the cycles as
// they pace the floor's.
// Usage: vantrel-own-cycle HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/watch/trade_services.h"
#include "app/watch/watch_cycle.h"
#include "app/watch/watch_table.h"

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// CPU time so far: in user space and in all (user and kernel).
struct Cpu {
  double user;
  double all;
};

Cpu CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {Seconds(usage.ru_utime), Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// Hits go nowhere: the measured runs are set up to have none.
class NoWindow : public vantrel::WindowPort {
 public:
  void appendRow(const vantrel::ListRow&) override {}
  vantrel::Text editBoxText(int) const override { return {}; }
  void setClipboardText(const vantrel::Text&) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantrel-own-cycle HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 300;
  const std::chrono::milliseconds pause(argc > 3 ? std::atoi(argv[3]) : 0);
  const int perTick = argc > 4 ? std::atoi(argv[4]) : 0;

  NoWindow window;
  vantrel::WatchServices services = vantrel::MakeTradeServices(window);
  services.playAlert = [] {};
  const vantrel::TradeEndpoints endpoints =
      vantrel::MakeTradeEndpoints(host, vantrel::BuiltInLeague());
  const vantrel::WatchList watches = vantrel::BuiltInWatches();

  Cpu started{0, 0};
  auto tick = std::chrono::steady_clock::now();
  for (int i = -21; i < cycles; ++i) {  // the first 21 warm the connections up
    if (i == 0) started = CpuSeconds();
    if (perTick > 0 && (i + 21) % perTick == 0) {
      tick += std::chrono::seconds(1);
      std::this_thread::sleep_until(tick);
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    const std::size_t watch = static_cast<std::size_t>(i + 21) % watches.size();
    vantrel::WatchSearch(*watches[watch], endpoints, services);
  }
  const Cpu ended = CpuSeconds();
  const auto perCycle = [cycles](double seconds) {
    return cycles > 0 ? seconds * 1000 / cycles : 0.0;
  };
  std::printf("cycle_cpu_ms_per_cycle %.3f\ncycle_user_cpu_ms_per_cycle %.3f\ncycles %d\n",
              perCycle(ended.all - started.all), perCycle(ended.user - started.user), cycles);
  return 0;
}
