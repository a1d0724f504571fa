// Start-up: builds the main window, wires the watches, the key thread and the alert to
// it, runs the event loop until the window is closed, then stops and joins the watch
// threads before anything they use goes away.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QThreadPool>

#include "app/desktop/alert_sound.h"
#include "app/desktop/desktop_notifications.h"
#include "app/desktop/end_signals.h"
#include "app/desktop/key_thread.h"
#include "app/desktop/live_settings.h"
#include "app/desktop/session_bus.h"
#include "app/desktop/settings.h"
#include "app/desktop/single_instance.h"
#include "app/desktop/tray_icon.h"
#include "app/desktop/window_focus.h"
#include "app/desktop/x11_keys.h"
#include "app/engine/trade_host.h"
#include "app/engine/watch_engine.h"
#include "app/history/history_export.h"
#include "app/history/history_path.h"
#include "app/history/history_store.h"
#include "app/history/history_writer.h"
#include "app/history/price_recorder.h"
#include "app/main/command_line.h"
#include "app/main/program_listener.h"
#include "app/ui/main_window.h"
#include "app/ui/price_chart_opener.h"
#include "app/ui/watch_file_editor.h"
#include "app/ui/watches_window_opener.h"
#include "app/watches/watch_file.h"
#include "app/watches/watch_file_reloader.h"
#include "app/watches/watch_list.h"
#include "http/transfer_loop.h"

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
// destroy static objects that the watch engine still uses. End at once instead, after
// the last words (the price history's last batch).
QtMessageHandler defaultMessageHandler = nullptr;
void HandleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  defaultMessageHandler(type, context, message);
  if (message.startsWith(QLatin1String("The X11 connection broke"))) {
    vantrel::EndAtOnceAfterLastWords(1);
  }
}

// How long the end of the program waits for the price history's last batch: another
// program holding the file locked must not keep a closed program alive.
constexpr std::chrono::milliseconds kLastBatchWait{500};

}  // namespace

int main(int argc, char* argv[]) {
  // Before any thread starts: the signals that end the program are read by the window's
  // thread and end it as a close does.
  vantrel::EndSignals::Block();
  // The options that need no window come first, and a bad watch file ends the program
  // before any window opens.
  const vantrel::CommandLineParse commandLine =
      vantrel::ParseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  const vantrel::CommandLine& options = commandLine.options;
  if (!commandLine.error.empty()) {
    SayLine("vantrel: " + commandLine.error);
    return 2;
  }
  if (options.help) {
    std::cout << vantrel::CommandLineHelp();
    return 0;
  }
  if (options.version) {
    std::cout << "vantrel " << VANTREL_VERSION << "\n";
    return 0;
  }
  if (options.printWatches) {
    std::cout << vantrel::FormatWatchFile(vantrel::BuiltInWatchFile());
    return 0;
  }
  // One Vantrel per session: a later start has the running one show its window and ends
  // here, before it opens a window or touches the history. An export runs beside it.
  std::optional<vantrel::SingleInstance> firstInstance;
  if (!options.exportHistory) {
    vantrel::InstanceClaim claim =
        vantrel::SingleInstance::ClaimForSession(std::getenv("XDG_RUNTIME_DIR"));
    if (!claim.problem.empty()) SayLine("vantrel: " + claim.problem);
    if (claim.start == vantrel::InstanceStart::Shown) return 0;
    if (claim.start == vantrel::InstanceStart::NotAnswering) return 1;
    firstInstance = std::move(claim.first);
  }
  const vantrel::StartWatches startWatches = vantrel::ReadStartWatches(
      options.watchesFile, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!startWatches.error.empty()) {
    SayLine("vantrel: " + startWatches.error);
    return 2;
  }

  if (options.exportHistory) {
    std::vector<vantrel::ExportWatch> current;
    // Every watch of the file, numbered as the file has them (disabled ones counted).
    for (const vantrel::WatchFileEntry& watch : startWatches.watches.watches) {
      current.push_back({static_cast<int>(current.size()) + 1, watch.queryBody, watch.categoryLabel,
                         watch.valueSuffix});
    }
    return vantrel::ExportHistoryCsv(vantrel::HistoryFilePath(), current, options.exportWatch,
                                     std::cout, std::cerr);
  }

  if (!HasDisplay()) {
    std::cerr << "vantrel: no display to open the window on (DISPLAY is not set)" << std::endl;
    return 1;
  }
  defaultMessageHandler = qInstallMessageHandler(HandleQtMessage);
  // Without a session bus there are neither notifications nor a tray to speak to, and
  // nothing may start a bus of its own (which would hold the window back).
  vantrel::UseSessionBusIfThere();
  // Qt is given no arguments of the user's: every option is ours.
  int qtArgumentCount = 1;
  QApplication application(qtArgumentCount, argv);
  // The toolkit paints large areas on helper threads of its global pool: one is enough
  // for this window, and keeps the process's threads few.
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  const vantrel::TradeHostChoice host =
      vantrel::ChooseTradeHost(std::getenv("VANTREL_TRADE_HOST"), vantrel::BuiltInTradeHost());
  if (!host.warning.empty()) SayLine(host.warning);

  // Start the sound system now rather than at the first hit, but beside the window rather
  // than before it: its first start on a machine scans every plugin it has. A hit that
  // comes sooner waits for it.
  vantrel::MediaPlayer player;
  std::jthread soundStarter([&player] { player.Start(); });

  // The price history: checked prices go to a writer thread that stores them in batches.
  // Points last seen 90 days before the file's latest check are dropped when the writer
  // opens the file.
  const std::filesystem::path historyFile = vantrel::HistoryFilePath();
  vantrel::HistoryWriter history(
      [&historyFile]() -> vantrel::SinkOpening {
        if (historyFile.empty()) return {nullptr, "neither XDG_DATA_HOME nor HOME is set", true};
        vantrel::HistoryStore::Opened opened = vantrel::HistoryStore::OpenForWriting(historyFile);
        return {std::move(opened.store), std::move(opened.problem), opened.lasting};
      },
      SayLine);
  // Losing the display ends the program at once, but what the watches checked until then
  // reaches the history file first.
  vantrel::EndProcessAtOnceWhenTheDisplayIsLost(
      [&history] { history.FlushWithin(kLastBatchWait); });
  vantrel::PriceRecorder recorder(
      [&history](vantrel::PriceCheck check) { history.Submit(std::move(check)); },
      vantrel::PriceRecorder::SystemNow);
  vantrel::MainWindow window;
  // The player's settings, followed while the program runs, and the desktop notifications
  // of hits, whose action shows the hit's row.
  vantrel::LiveSettings settings(vantrel::SettingsFilePath(), SayLine,
                                 [&player](const vantrel::Settings& changed) {
                                   player.SetVolume(changed.toneVolume / 100.0);
                                 });
  player.SetVolume(settings.current().toneVolume / 100.0);
  vantrel::DesktopNotifications notifications(
      [&window](std::uint64_t rowSerial) { window.showRow(rowSerial); });
  window.setFocusTaker(vantrel::TakeKeyboardFocus);
  // The watch engine and the transfer loop it runs its requests on; declared after the
  // window, so stopped before it goes: the engine's hits append to its list.
  vantrel::ProgramListener listener(window, {player, settings, notifications}, recorder, SayLine);
  vantrel::TransferLoop transfers;
  vantrel::EngineHeapPool heaps;
  // A certificate file to trust besides the system's: the option's, else the variable's.
  const char* trustVariable = std::getenv("VANTREL_CA_FILE");
  const std::string trusted =
      options.caFile.value_or(trustVariable != nullptr ? trustVariable : "");
  vantrel::WatchEngine::Options engineOptions;
  engineOptions.trust.extraTrustFile = trusted;
  engineOptions.host = host.host;
  engineOptions.heaps = &heaps;
  vantrel::WatchEngine engine(transfers, listener, std::move(engineOptions));
  engine.SetWatches(vantrel::MakeTradeEndpoints(host.host, startWatches.watches.league),
                    vantrel::RunningWatches(startWatches.watches));
  // Saves of the watch file replace the watches from the next slot on.
  std::optional<vantrel::WatchFileReloader> reloader;
  if (!startWatches.path.empty()) {
    reloader.emplace(
        startWatches.path, startWatches.watches,
        [&engine, &host](const vantrel::WatchFile& file) {
          engine.SetWatches(vantrel::MakeTradeEndpoints(host.host, file.league),
                            vantrel::RunningWatches(file));
        },
        SayLine, startWatches.snapshot);
  }
  std::optional<vantrel::KeyThread> keys;
  window.setHotkeyStarter([&window, &keys] { keys.emplace(window); });
  // Every watch of the file as it is now, numbered as the file has them.
  vantrel::PriceChartOpener charts(&window, historyFile, [&reloader, &startWatches] {
    std::vector<vantrel::ChartWatch> current;
    for (const vantrel::WatchFileEntry& watch :
         (reloader ? reloader->file() : startWatches.watches).watches) {
      current.push_back({static_cast<int>(current.size()) + 1, watch.queryBody, watch.categoryLabel,
                         watch.valueSuffix, watch.priceLimit});
    }
    return current;
  });
  window.setChartOpener([&charts](const vantrel::Text& watchKey) { charts.Open(watchKey); });
  window.setWatchChoices([&charts] { return charts.Choices(); });
  // The watches window ("监视列表", Ctrl+L), which saves the player's changes to the watch
  // file the reloader follows, and the watches' state at a glance, refreshed at each tick.
  vantrel::WatchFileEditor watchEditor(reloader ? &*reloader : nullptr, startWatches.watches);
  vantrel::WatchesWindowOpener watchesWindow(
      window, watchEditor,
      {.states = [&engine] { return engine.States(); },
       .setHeld = [&engine](bool held) { engine.SetHeld(held); },
       .openChart = [&charts](const vantrel::Text& watchKey) { charts.Open(watchKey); },
       .settingsFile = vantrel::SettingsFilePath()});
  window.setTickHandler([&watchesWindow] { watchesWindow.Tick(); });
  vantrel::EndSignals endSignals([&window] {
    window.close();
    QApplication::quit();
  });
  // The tray icon, where the desktop has a tray, and later starts of the program both
  // bring the window to the front.
  std::optional<vantrel::TrayIcon> tray;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray.emplace(vantrel::TrayIcon::Actions{
        .states = [&engine] { return engine.States(); },
        .showWindow = [&window] { window.bringToFront(); },
        .setHeld = [&engine](bool held) { engine.SetHeld(held); },
        .quit =
            [&window] {
              window.close();
              QApplication::quit();
            },
    });
    tray->show();
  }
  if (firstInstance) firstInstance->Serve([&window] { window.bringToFront(); });
  window.show();
  const int status = application.exec();
  keys.reset();  // wakes, stops and joins the key thread at once

  // Requests that hang are cancelled at once, so this takes well under a second.
  engine.Stop();

  // What the watches checked until now reaches the history file, unless another program
  // holds the file locked: the window has closed, the program must not linger, so then
  // the history's thread gives up its wait as it ends.
  history.FlushWithin(kLastBatchWait);

  // Every thread of ours has ended: the window, the application and the statics are
  // destroyed in order, and the clipboard's last text is handed to a clipboard manager.
  return status;
}
