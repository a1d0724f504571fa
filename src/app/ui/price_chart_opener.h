#pragma once

// Opens the price chart of a watch for the main window: names the watch as everywhere
// else (its number in the watch file, its category and suffix: "5 通货 崇高"), gives the
// chart its limit, and brings an open chart of the same watch to the front instead of
// opening a second one. Owned by main(); used on the user-interface thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "app/ui/main_window.h"
#include "text/text.h"

namespace vantrel {

class PriceChartWindow;

// A watch of the current watch file as the charts show it.
struct ChartWatch {
  int number = 0;  // in the watch file, disabled watches counted
  Text watchKey;   // its query
  Text category;
  Text suffix;
  std::int32_t priceLimit = 0;  // its `below`
};

// "5 通货 崇高"; "5 通货" for a watch without a suffix.
QString ChartWatchName(const ChartWatch& watch);

class PriceChartOpener {
 public:
  // The watches as they are now, in the file's order.
  using CurrentWatches = std::function<std::vector<ChartWatch>()>;

  // Charts open as windows of `owner` (closed with it), reading `historyFile`.
  PriceChartOpener(QWidget* owner, std::filesystem::path historyFile, CurrentWatches watches);

  // Opens (or raises) the chart of the watch searching with `watchKey`; returns it.
  PriceChartWindow* Open(const Text& watchKey);

  // Every current watch, for the main window's history menu.
  std::vector<MainWindow::WatchChoice> Choices() const;

 private:
  QWidget* owner_;
  std::filesystem::path historyFile_;
  CurrentWatches watches_;
  std::map<std::string, QPointer<PriceChartWindow>> open_;  // by query
};

}  // namespace vantrel
