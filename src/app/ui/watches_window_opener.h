#pragma once

// Ties the watches window and the state at a glance to the main window: opens the watches
// window when the main window asks ("监视列表", Ctrl+L, a click on the state at a glance),
// making it when first asked and raising it after, and fills the state at a glance at
// each tick of the main window. The watches window is a window of its own, not a child of
// the main window, so that its dialogs never block the main window, and it never keeps
// the program running once the main window is closed. Owned by main(), after the main
// window, the editor and the watch engine, which outlive it; it deletes the watches window
// when it goes. User-interface thread only.

#include <memory>

#include "app/ui/watches_window.h"

namespace vantrel {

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
  // The watches window once made; null before.
  WatchesWindow* window() const { return window_.get(); }

  // Refreshes the state at a glance; the main window's tick calls it once a second.
  void Tick();

 private:
  MainWindow& main_;
  WatchFileEditor& editor_;
  WatchesWindow::Services services_;
  std::unique_ptr<WatchesWindow> window_;
};

}  // namespace vantrel
