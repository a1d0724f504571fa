/*
 * Opens the watches window for the main window, making it once and reusing it after, and fills the
 * state at a glance from the engine states.
 */
#include "app/ui/watches_window_opener.h"

#include "app/ui/main_window.h"
#include "app/ui/state_glance.h"

namespace vantrel {

WatchesWindowOpener::WatchesWindowOpener(MainWindow& window, WatchFileEditor& editor,
                                         WatchesWindow::Services services)
    : main_(window), editor_(editor), services_(std::move(services)) {
  main_.setWatchesOpener([this] { Open(); });
}

// The callback captures this opener, so it is cleared before the opener goes.
WatchesWindowOpener::~WatchesWindowOpener() { main_.setWatchesOpener({}); }

WatchesWindow* WatchesWindowOpener::Open() {
  if (!window_) window_ = std::make_unique<WatchesWindow>(editor_, services_, nullptr);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return window_.get();
}

void WatchesWindowOpener::Tick() {
  if (services_.states) main_.stateGlance()->setState(GlanceText(services_.states()));
}

}  // namespace vantrel
