#pragma once

// The icon in the desktop's tray: a dot whose colour says how the watches fare at a glance
// (green: all checked normally; amber: waiting for the budget, paused by the service or
// held by the player; red: a watch fails), read from the watch engine's states once a
// second, and a menu that shows the window, holds or resumes all watching, and quits.
// The tray keeps nothing alive: closing the window still ends the program.
//
// Owned by main() on the user-interface thread, where every member and callback runs;
// made only where the desktop has a tray (QSystemTrayIcon::isSystemTrayAvailable()).

#include <functional>
#include <memory>
#include <optional>

#include <QIcon>
#include <QObject>

#include "app/engine/watch_state.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace vantrel {

enum class TrayLight { Green, Amber, Red };

// The light for the engine's states: the worst watch decides, and all watching held or
// paused by the service is amber even with no watch.
TrayLight TrayLightFor(const EngineStates& states);

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRefreshMs = 1000;

  struct Actions {
    std::function<EngineStates()> states;    // the engine's states, asked once a second
    std::function<void()> showWindow;        // bring the main window to the front
    std::function<void(bool held)> setHeld;  // hold all watching, or let it go on
    std::function<void()> quit;              // end the program as closing the window does
  };

  // Builds the icon and its menu, reads the states once and then every kRefreshMs. The
  // icon appears in the tray with `show()`.
  explicit TrayIcon(Actions actions, QObject* parent = nullptr);
  ~TrayIcon() override;

  void show();

  // Reads the states now and updates the icon, its tool tip and the menu (the timer's
  // work).
  void Refresh();

  TrayLight light() const { return light_; }
  QIcon icon() const;
  QMenu* menu() const { return menu_.get(); }

 private:
  void OnHoldChosen();
  void ShowStates(EngineStates states);
  void Apply(TrayLight light, const QString& toolTip);

  Actions actions_;
  std::unique_ptr<QMenu> menu_;  // a menu has no parent object: this owns it
  QAction* showAction_ = nullptr;
  QAction* holdAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;  // a child of this
  QTimer* timer_ = nullptr;          // a child of this
  EngineStates lastStates_;
  TrayLight light_ = TrayLight::Green;
  bool held_ = false;  // as the menu offers it: true offers to resume
  // What the menu last asked the engine to do, until its states show it done: they may be
  // a second old, and the menu should not flip back meanwhile.
  std::optional<bool> askedHeld_;
  int refreshesSinceAsked_ = 0;
};

}  // namespace vantrel
