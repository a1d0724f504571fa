// The price history's costs. Recording: a tick of seven checks through the recorder and
// the writer thread into a real history file (one batch per five ticks, as in the program),
// beside a watch cycle against the trade simulator. The chart: opening a watch's chart on
// a day or a week of one-second checks in the file (it opens on the span its data fills).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/engine/trade_services.h"
#include "app/engine/watch_cycle.h"
#include "app/history/history_reader.h"
#include "app/history/history_store.h"
#include "app/history/history_writer.h"
#include "app/history/price_recorder.h"
#include "app/ui/price_chart_window.h"
#include "app/watches/watch_table.h"
#include "support/child_process.h"

// VANTREL_TRADESIM names another build of the simulator to run. The figures are this
// process's CPU time, so the simulator's own build does not change them.
namespace {
const char* const kBuiltTradesim = VANTREL_TRADESIM_PATH;
std::string TradesimPath() {
  const char* chosen = std::getenv("VANTREL_TRADESIM");
  return chosen != nullptr && *chosen != '\0' ? chosen : kBuiltTradesim;
}
}  // namespace
#undef VANTREL_TRADESIM_PATH
#define VANTREL_TRADESIM_PATH TradesimPath()
#include "support/trade_simulator.h"

namespace vantrel {
namespace {

class NoWindow : public WindowPort {
 public:
  void appendRow(const ListRow&) override {}
  Text editBoxText(int) const override { return {}; }
  void setClipboardText(const Text&) override {}
};

// One simulator for the whole run, answering watch 1 with three listings.
testing::TradeSimulator& Simulator() {
  static testing::TradeSimulator simulator;
  static const bool configured = [] {
    simulator.Post(
        "/control/scenario",
        {{"watch", 1},
         {"listings",
          {{{"price", 120}, {"typeLine", "崇高石"}, {"value", "5/20"}, {"note", "~价格 120"}},
           {{"price", 130}, {"typeLine", "崇高石"}, {"value", "3/20"}, {"note", "~价格 130"}},
           {{"price", 135}, {"typeLine", "崇高石"}, {"value", "1/20"}, {"note", "~价格 135"}}}}});
    return true;
  }();
  static_cast<void>(configured);
  return simulator;
}

void BM_WatchCycle(benchmark::State& state) {
  NoWindow window;
  WatchServices services = MakeTradeServices(window);
  services.playAlert = [] {};
  const TradeEndpoints endpoints = MakeTradeEndpoints(Simulator().host(), BuiltInLeague());
  const WatchList watches = BuiltInWatches();
  for (auto _ : state) {
    WatchSearch(*watches[0], endpoints, services);
  }
  if (watches[0]->currentPrice != 135) state.SkipWithError("the cycle read no price");
}
BENCHMARK(BM_WatchCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One tick: each of the seven watches checked once; one price in ten differs from the
// watch's last, the others extend its latest point. Every fifth tick the batch is written.
void BM_RecordTick(benchmark::State& state) {
  testing::TempFolder folder;
  const std::filesystem::path file = std::filesystem::path(folder.path()) / "history.sqlite3";
  HistoryWriter writer(
      [&file]() -> SinkOpening {
        HistoryStore::Opened opened = HistoryStore::OpenForWriting(file);
        return {std::move(opened.store), opened.problem, opened.lasting};
      },
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  PriceRecorder recorder([&writer](PriceCheck check) { writer.Submit(std::move(check)); },
                         PriceRecorder::SystemNow);
  const WatchList watches = BuiltInWatches();
  writer.Flush();  // the file is open
  std::int64_t tick = 0;
  for (auto _ : state) {
    for (std::size_t w = 0; w < watches.size(); ++w) {
      const double price = 100.5 + static_cast<double>((tick + w) / 10 % 5);
      recorder.Record(watches[w]->queryBody, watches[w]->categoryLabel, price);
    }
    ++tick;
    if (tick % 5 == 0) writer.Flush();
  }
  if (!writer.IsOn()) state.SkipWithError("the history went off");
}
BENCHMARK(BM_RecordTick)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

constexpr HistoryTime kDayMs = 24LL * 3600 * 1000;

// Days of one-second checks of one watch in a history file, the price changing at every
// check (the most points the days can hold) or every 30 s.
struct DaysOfChecks {
  DaysOfChecks(int secondsPerChange, int days) {
    file = std::filesystem::path(folder.path()) / "history.sqlite3";
    HistoryStore::Opened opened = HistoryStore::OpenForWriting(file);
    const HistoryTime length = days * kDayMs;
    now = PriceRecorder::SystemNow();
    std::vector<PriceCheck> checks;
    double price = 0;
    for (HistoryTime t = now - length; t <= now; t += 1000) {
      const bool changes = ((t - (now - length)) / 1000) % secondsPerChange == 0;
      if (changes) price = 50 + static_cast<double>((t / 1000) % 97) / 4;
      checks.push_back({key, Text::fromBytes("cat"), t, price, changes});
    }
    opened.store->Write(checks);
  }
  testing::TempFolder folder;
  std::filesystem::path file;
  Text key = Text::fromBytes("{\"query\":1}");
  HistoryTime now = 0;
};

// Reading the week alone, without the window.
void BM_ReadWeek(benchmark::State& state) {
  const DaysOfChecks history(static_cast<int>(state.range(0)), 7);
  for (auto _ : state) {
    HistoryReader reader(history.file);
    benchmark::DoNotOptimize(reader.Points(history.key, history.now - 7 * kDayMs));
  }
}
BENCHMARK(BM_ReadWeek)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

QApplication& Application() {
  static int argc = 1;
  static char name[] = "watch_history_bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  return application;
}

void BM_ChartOpen(benchmark::State& state) {
  Application();
  const int days = static_cast<int>(state.range(1));
  const DaysOfChecks history(static_cast<int>(state.range(0)), days);
  bool shownAsFilled = true;
  for (auto _ : state) {
    auto reader = std::make_shared<HistoryReader>(history.file);
    PriceChartWindow chart(
        {history.key, QStringLiteral("1 cat"), 80},
        {[reader](const Text& key, HistoryTime from) { return reader->Points(key, from); },
         [reader](const Text& key, HistoryTime from) { return reader->FirstSeen(key, from); }},
        [&history] { return history.now; });
    chart.show();
    QApplication::processEvents();  // laid out and painted
    shownAsFilled = shownAsFilled && chart.span() == (days == 1 ? PriceChartWindow::Span::Day
                                                                : PriceChartWindow::Span::Week);
    benchmark::DoNotOptimize(chart.priceSeries());
  }
  if (!shownAsFilled) state.SkipWithError("the chart opened on another span");
  state.SetLabel(std::string(days == 1 ? "a day" : "a week") + " shown, a change every " +
                 std::to_string(state.range(0)) + " s");
}
BENCHMARK(BM_ChartOpen)
    ->Args({1, 1})
    ->Args({1, 7})
    ->Args({30, 1})
    ->Args({30, 7})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vantrel
