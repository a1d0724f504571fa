#pragma once

// Ties the watches window and the state at a glance to the main window: opens the watches
// window when the main window asks ("监视列表", Ctrl+L, a click on the state at a glance),
// making it when first asked and raising it after, and fills the state at a glance at
// each tick of the main window. Owned by main(), after the main window, the editor and the
// watch engine, which outlive it; it deletes the watches window when it goes. User-interface
// thread only.

#include <memory>

#include <QPointer>

#include "app/ui/watches_window.h"

namespace vantrel {

class FreshStates;
class MainWindow;
class WatchFileEditor;

class WatchesWindowOpener {
 public:
  WatchesWindowOpener(MainWindow& window, WatchFileEditor& editor,
                      WatchesWindow::Services services);
  ~WatchesWindowOpener();
  WatchesWindowOpener(const WatchesWindowOpener&) = delete;
  WatchesWindowOpener& operator=(const WatchesWindowOpener&) = delete;

  // Shows the watches window in front; returns it.
  WatchesWindow* Open();

  // Refreshes the state at a glance; the main window's tick calls it once a second.
  void Tick();

 private:
  MainWindow& main_;
  WatchFileEditor& editor_;
  WatchesWindow::Services services_;
  std::unique_ptr<FreshStates> glanceStates_;
  QPointer<WatchesWindow> window_;
};

}  // namespace vantrel
