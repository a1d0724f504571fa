#pragma once

// What the running program does with the watch engine's news: a hit plays the alert tone
// and raises a desktop notification as the settings in force say, and adds its row to the
// main window's list; a checked price goes to the price history, a line goes to standard
// error. Owned by main(); called on the engine's thread, it only hands the work on (the
// window and the notifications queue to their own thread, the recorder to the history's).

#include <functional>
#include <string>

#include "app/desktop/alert_sound.h"
#include "app/desktop/desktop_notifications.h"
#include "app/desktop/live_settings.h"
#include "app/engine/engine_listener.h"
#include "app/history/price_recorder.h"
#include "app/ui/main_window.h"

namespace vantrel {

class ProgramListener : public EngineListener {
 public:
  struct Alerts {
    MediaPlayer& player;
    const LiveSettings& settings;
    DesktopNotifications& notifications;
  };

  ProgramListener(MainWindow& window, Alerts alerts, PriceRecorder& recorder,
                  std::function<void(const std::string& line)> say)
      : window_(window), alerts_(alerts), recorder_(recorder), say_(std::move(say)) {}

  void Hit(const WatchSettings& watch, const ListRow& row) override;
  void PriceChecked(const WatchSettings& watch, std::optional<double> amount) override;
  void Say(const std::string& line) override { say_(line); }

 private:
  MainWindow& window_;
  Alerts alerts_;
  PriceRecorder& recorder_;
  std::function<void(const std::string&)> say_;
};

}  // namespace vantrel
