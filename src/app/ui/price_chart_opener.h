#pragma once

// Opens the price chart of a watch for the main window: names the watch by its place and
// label in the current list, gives the chart its limit, and brings an open chart of the
// same watch to the front instead of opening a second one. Owned by main(); used on the
// user-interface thread only.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QPointer>

#include "app/ui/main_window.h"
#include "app/watches/watch_table.h"
#include "text/text.h"

namespace vantrel {

class PriceChartWindow;

class PriceChartOpener {
 public:
  using CurrentWatches = std::function<WatchList()>;

  // Charts open as windows of `owner` (closed with it), reading `historyFile`.
  PriceChartOpener(QWidget* owner, std::filesystem::path historyFile, CurrentWatches watches);

  // Opens (or raises) the chart of the watch searching with `watchKey`; returns it.
  PriceChartWindow* Open(const Text& watchKey);

  // Every watch of the current list, for the main window's history menu.
  std::vector<MainWindow::WatchChoice> Choices() const;

 private:
  QWidget* owner_;
  std::filesystem::path historyFile_;
  CurrentWatches watches_;
  std::map<std::string, QPointer<PriceChartWindow>> open_;  // by query
};

}  // namespace vantrel
