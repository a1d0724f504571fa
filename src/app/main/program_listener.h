#pragma once

// What the running program does with the watch engine's news: a hit plays the alert tone
// and adds its row to the main window's list, a checked price goes to the price history,
// a line goes to standard error. Owned by main(); called on the engine's thread, it only
// hands the work on (the window queues to its own thread, the recorder to the history's).

#include <functional>
#include <string>

#include "app/desktop/alert_sound.h"
#include "app/engine/engine_listener.h"
#include "app/history/price_recorder.h"
#include "app/ui/window_port.h"

namespace vantrel {

class ProgramListener : public EngineListener {
 public:
  ProgramListener(WindowPort& window, MediaPlayer& player, PriceRecorder& recorder,
                  std::function<void(const std::string& line)> say)
      : window_(window), player_(player), recorder_(recorder), say_(std::move(say)) {}

  void Hit(const WatchSettings& watch, const ListRow& row) override;
  void PriceChecked(const WatchSettings& watch, std::optional<double> amount) override;
  void Say(const std::string& line) override { say_(line); }

 private:
  WindowPort& window_;
  MediaPlayer& player_;
  PriceRecorder& recorder_;
  std::function<void(const std::string&)> say_;
};

}  // namespace vantrel
