// The program's own watch cycle (its request routines, its JSON documents, its price
// check) run over the built-in watches in turn, in a program of its own without the
// window, the tick or the watch threads. Prints the CPU time one cycle takes, measured
// exactly as vantrel-cycle-floor measures the floor, so that the two set side by side
// show what the cycle's code costs beyond the floor and, against the whole program, what
// the way the program runs its cycles adds. PAUSE_MS and PER_TICK pace the cycles as
// they pace the floor's.
// Usage: vantrel-own-cycle HOST:PORT [CYCLES [PAUSE_MS [PER_TICK]]]

#include <cstdint>
#include <cstdio>
#include <optional>

#include "app/engine/trade_services.h"
#include "app/engine/watch_cycle.h"
#include "app/watches/watch_table.h"
#include "paced_cycles.h"

namespace {

// Hits go nowhere: the measured runs are set up to have none.
class NoWindow : public vantrel::WindowPort {
 public:
  void appendRow(const vantrel::ListRow&) override {}
  vantrel::Text editBoxText(int) const override { return {}; }
  void setClipboardText(const vantrel::Text&) override {}
};

}  // namespace

int main(int argc, char* argv[]) {
  vantrel::bench::CycleOptions options;
  if (!vantrel::bench::ReadCycleOptions(argc, argv, "vantrel-own-cycle", options)) return 2;

  NoWindow window;
  vantrel::WatchServices services = vantrel::MakeTradeServices(window);
  services.playAlert = [] {};
  bool fetched = false;  // the cycle got as far as the price check of a fetch answer
  services.priceChecked = [&fetched](const vantrel::Watch&, std::optional<std::int32_t>) {
    fetched = true;
  };
  const vantrel::TradeEndpoints endpoints =
      vantrel::MakeTradeEndpoints(options.host, vantrel::BuiltInLeague());
  const vantrel::WatchList watches = vantrel::BuiltInWatches();

  const auto cpu = vantrel::bench::MeasureCycles(options, [&](int index) {
    fetched = false;
    vantrel::WatchSearch(*watches[static_cast<std::size_t>(index) % watches.size()], endpoints,
                         services);
    return fetched;
  });
  std::printf("cycle_cpu_ms_per_cycle %.3f\ncycle_user_cpu_ms_per_cycle %.3f\ncycles %d\n",
              cpu.allMs, cpu.userMs, cpu.counted);
  return 0;
}
