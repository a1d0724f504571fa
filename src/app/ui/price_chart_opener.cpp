#include "app/ui/price_chart_opener.h"

#include <memory>

#include "app/history/history_reader.h"
#include "app/history/price_recorder.h"
#include "app/ui/price_chart_window.h"
#include "app/ui/qt_text.h"

namespace vantrel {

PriceChartOpener::PriceChartOpener(QWidget* owner, std::filesystem::path historyFile,
                                   CurrentWatches watches)
    : owner_(owner), historyFile_(std::move(historyFile)), watches_(std::move(watches)) {}

std::vector<MainWindow::WatchChoice> PriceChartOpener::Choices() const {
  std::vector<MainWindow::WatchChoice> choices;
  const WatchList watches = watches_();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    choices.push_back({watches[i]->queryBody, QString::number(i + 1) + QLatin1Char(' ') +
                                                  toQString(watches[i]->categoryLabel)});
  }
  return choices;
}

PriceChartWindow* PriceChartOpener::Open(const Text& watchKey) {
  QPointer<PriceChartWindow>& open = open_[watchKey.bytes()];
  if (open) {
    open->show();
    open->raise();
    open->activateWindow();
    return open;
  }
  PriceChartWindow::WatchInfo info{watchKey, {}, std::nullopt};
  const WatchList watches = watches_();
  for (std::size_t i = 0; i < watches.size(); ++i) {
    if (watches[i]->queryBody == watchKey) {
      info.name = QString::number(i + 1) + QLatin1Char(' ') + toQString(watches[i]->categoryLabel);
      info.limit = watches[i]->priceLimit;
      break;
    }
  }
  if (info.name.isEmpty()) info.name = QStringLiteral("(不在当前列表)");

  auto reader = std::make_shared<HistoryReader>(historyFile_);
  open = new PriceChartWindow(
      std::move(info),
      [reader](const Text& key, HistoryTime from) { return reader->Points(key, from); },
      PriceRecorder::SystemNow, owner_);
  open->show();
  return open;
}

}  // namespace vantrel
