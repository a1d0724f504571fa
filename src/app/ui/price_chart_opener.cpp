/*
 * Names watches and opens one price chart window per query, raising the window already open for
 * it. A QPointer entry becomes null once its chart window is deleted on close, so the next Open of
 * that query builds a new window. Each new window gets its own history reader, which its two data
 * callbacks share.
 */
#include "app/ui/price_chart_opener.h"

#include <memory>

#include "app/history/history_reader.h"
#include "app/history/price_recorder.h"
#include "app/ui/price_chart_window.h"
#include "app/ui/qt_text.h"

namespace vantrel {

QString ChartWatchName(const ChartWatch& watch) {
  QString name = QString::number(watch.number) + QLatin1Char(' ') + toQString(watch.category);
  if (!watch.suffix.empty()) name += QLatin1Char(' ') + toQString(watch.suffix);
  return name;
}

PriceChartOpener::PriceChartOpener(QWidget* owner, std::filesystem::path historyFile,
                                   CurrentWatches watches)
    : owner_(owner), historyFile_(std::move(historyFile)), watches_(std::move(watches)) {}

std::vector<MainWindow::WatchChoice> PriceChartOpener::Choices() const {
  std::vector<MainWindow::WatchChoice> choices;
  for (const ChartWatch& watch : watches_()) {
    choices.push_back({watch.watchKey, ChartWatchName(watch)});
  }
  return choices;
}

PriceChartWindow* PriceChartOpener::Open(const Text& watchKey) {
  // operator[] adds an empty entry for a query seen the first time; the assignment below fills it.
  QPointer<PriceChartWindow>& open = open_[watchKey.bytes()];
  if (open) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  // A query that no current watch has keeps this name and no limit, so its chart draws no limit
  // line.
  PriceChartWindow::WatchInfo info{watchKey, QStringLiteral("(不在当前列表)"), std::nullopt};
  for (const ChartWatch& watch : watches_()) {
    if (watch.watchKey == watchKey) {
      info.name = ChartWatchName(watch);
      info.limit = watch.priceLimit;
      break;
    }
  }

  auto reader = std::make_shared<HistoryReader>(historyFile_);
  open = new PriceChartWindow(
      std::move(info),
      {[reader](const Text& key, HistoryTime from) { return reader->Points(key, from); },
       [reader](const Text& key, HistoryTime from) { return reader->FirstSeen(key, from); }},
      PriceRecorder::SystemNow, owner_);
  open->show();
  return open;
}

}  // namespace vantrel
