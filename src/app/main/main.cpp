// Start-up: builds the main window, wires the watches, the key thread and the alert to
// it, runs the event loop until the window is closed, then stops and joins the watch
// threads before anything they use goes away.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <QApplication>

#include "app/desktop/alert_sound.h"
#include "app/desktop/key_thread.h"
#include "app/desktop/x11_keys.h"
#include "app/ui/main_window.h"
#include "app/watch/rate_pacer.h"
#include "app/watch/trade_host.h"
#include "app/watch/trade_services.h"
#include "app/watch/watch_runner.h"

namespace {

// Qt aborts when it cannot reach a display; say so plainly instead.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void SayLine(const std::string& line) { std::cerr << line << std::endl; }

// Qt ends the process through exit() when its display connection breaks; exit() would
// destroy static objects that watch threads still use. End at once instead.
QtMessageHandler defaultMessageHandler = nullptr;
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  defaultMessageHandler(type, context, message);
  if (message.startsWith(QLatin1String("The X11 connection broke"))) {
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::cerr << "vantrel: no display to open the window on (DISPLAY is not set)" << std::endl;
    return 1;
  }
  defaultMessageHandler = qInstallMessageHandler(HandleQtMessage);
  vantrel::EndProcessAtOnceWhenTheDisplayIsLost();
  QApplication application(argc, argv);

  const vantrel::TradeHostChoice host =
      vantrel::ChooseTradeHost(std::getenv("VANTREL_TRADE_HOST"), vantrel::BuiltInTradeHost());
  if (!host.warning.empty()) SayLine(host.warning);

  // Start the sound system now rather than at the first hit.
  vantrel::MediaPlayer::instance();

  vantrel::MainWindow window;
  // Declared after the window, so destroyed before it: the cycles append to its list.
  vantrel::RatePacer pacer(SayLine);
  vantrel::WatchRunner runner(vantrel::MakeTradeEndpoints(host.host, vantrel::BuiltInLeague()),
                              vantrel::BuiltInWatches(), vantrel::MakeTradeServices(window), pacer);
  window.setWatchCounter([&runner] { return runner.WatchCount(); });
  window.setWatchStarter([&runner](int watchNumber) { runner.Start(watchNumber); });
  window.setPauseQuery([&runner] { return runner.PauseLeft(); });
  std::optional<vantrel::KeyThread> keys;
  window.setHotkeyStarter([&window, &keys] { keys.emplace(window); });
  window.show();
  const int status = application.exec();
  keys.reset();  // wakes, stops and joins the key thread at once

  // Requests that hang fail at once on the stop signal, so this takes well under a second.
  runner.Stop();

  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
