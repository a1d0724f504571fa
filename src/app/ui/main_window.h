#pragma once

// The program's main window: the list of hits, the three edit boxes that F1, F2 and F3
// copy from, the button "清空", the once-a-second timer and the pop-up menu
// with "删除", "价格走势" (Ctrl+H opens the price history of any watch) and "监视列表" (Ctrl+L,
// or a click on the watches' state at a glance right of "清空", opens the watches window). The
// window and its controls belong to the user-interface thread; the WindowPort members and
// appendHitRow may be called from any thread while the window exists.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "app/ui/window_port.h"
#include "text/text.h"

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QShowEvent;
class QTimer;

namespace vantrel {

class ListView;
class StateGlance;
class UiThreadQueue;

class MainWindow : public QWidget, public WindowPort {
  Q_OBJECT

 public:
  static constexpr int kTimerPeriodMs = 1000;
  // The window's outer size. The controls are laid out in a client area of 616 × 616,
  // which a frame of 3-pixel borders and a 23-pixel title bar brings to 622 × 645.
  static constexpr QSize kOuterSize{622, 645};
  static constexpr QSize kClientSize{616, 616};
  // The watches' state at a glance: the free space right of "清空" and above the label.
  static constexpr QRect kGlanceGeometry{400, 468, 208, 76};

  // Runs at every tick of the window's timer, on the user-interface thread, and must
  // return at once: it refreshes what the window shows of the watches. (The watches
  // themselves are started by the watch engine on its own clock.)
  using TickHandler = std::function<void()>;
  // Starts the hot-key thread; called once, on the user-interface thread.
  using HotkeyStarter = std::function<void()>;
  // Opens the price history of the watch searching with `watchKey`.
  using ChartOpener = std::function<void(const Text& watchKey)>;
  // A watch of the current list as the history menu offers it.
  struct WatchChoice {
    Text watchKey;
    QString name;  // "1 崇高石"
  };
  using WatchChoices = std::function<std::vector<WatchChoice>()>;
  // Opens (or raises) the watches window.
  using WatchesOpener = std::function<void()>;
  // Gives the window the keyboard focus after Qt has been asked to activate it, where the
  // platform needs more than Qt's request.
  using FocusTaker = std::function<void(QWidget& window)>;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Set these before the window is first shown; an unset starter starts nothing.
  void setTickHandler(TickHandler handler) { tickHandler_ = std::move(handler); }
  void setHotkeyStarter(HotkeyStarter starter) { hotkeyStarter_ = std::move(starter); }
  void setChartOpener(ChartOpener opener) { chartOpener_ = std::move(opener); }
  void setWatchChoices(WatchChoices choices) { watchChoices_ = std::move(choices); }
  void setWatchesOpener(WatchesOpener opener) { watchesOpener_ = std::move(opener); }

  // The watches' state at a glance, for whoever reads the watch engine to fill it.
  StateGlance* stateGlance() const { return glance_; }
  void setFocusTaker(FocusTaker taker) { focusTaker_ = std::move(taker); }

  // WindowPort: callable from any thread.
  void appendRow(const ListRow& row) override;
  void appendWatchRow(const ListRow& row, const Text& watchKey) override;
  Text editBoxText(int box) const override;
  void setClipboardText(const Text& text) override;

  // Names a row of the list for as long as it is there, whatever is deleted around it.
  using RowSerial = std::uint64_t;

  // As appendWatchRow, and hands out the row's serial at once (the row itself follows
  // through the queue). Callable from any thread; serials start at 1 and never repeat.
  RowSerial appendHitRow(const ListRow& row, const Text& watchKey);

  // Shows the window in front of the others and gives it the keyboard focus: un-minimised,
  // raised and activated. On the user-interface thread.
  void bringToFront();

  // Brings the window to the front with the row of `serial` selected, in view and copied
  // into the edit boxes as a click on it does. A row since deleted (or cleared) changes
  // neither the selection nor the boxes. On the user-interface thread.
  void showRow(RowSerial serial);

  // Where the pop-up menu opens for a right click with the cursor at `cursor`.
  static QPoint menuPosition(QPoint cursor) { return cursor + QPoint(3, 3); }

  // The event handlers; each runs on the user-interface thread.
  void OnWindowCreated();
  void OnListClicked();
  void OnListRightClicked(QPoint cursor);
  void OnDeleteChosen();
  // "价格走势": the history of the selected row's watch; with no such row, the menu of
  // every watch.
  void OnPriceHistoryChosen();
  // Ctrl+H: the menu of every watch, at the list's top left corner.
  void OnHistoryKey();
  // "监视列表", Ctrl+L and a click on the state at a glance: the watches window.
  void OnWatchesChosen();
  void OnClearClicked();
  void OnTimerTick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void centreOnScreen();
  void popUpWatchMenu(QPoint at);
  void rememberEditBoxText(int box, const QString& text);

  UiThreadQueue* calls_ = nullptr;  // rows and clipboard texts from other threads
  ListView* list_ = nullptr;
  std::array<QLineEdit*, 3> editBoxes_{};  // 编辑框1, 编辑框2, 编辑框3
  QLabel* label_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QTimer* timer_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* deleteAction_ = nullptr;
  QAction* historyAction_ = nullptr;
  QMenu* watchMenu_ = nullptr;  // "价格走势" of each watch, filled when shown
  QAction* watchesAction_ = nullptr;
  StateGlance* glance_ = nullptr;

  TickHandler tickHandler_;
  HotkeyStarter hotkeyStarter_;
  ChartOpener chartOpener_;
  WatchChoices watchChoices_;
  WatchesOpener watchesOpener_;
  FocusTaker focusTaker_;
  QPoint lastMenuPosition_;
  bool created_ = false;
  std::atomic<RowSerial> lastRowSerial_{0};

  // The edit boxes' texts as the hot-key thread reads them, kept current by the
  // user-interface thread on every change.
  mutable std::mutex editBoxMutex_;
  std::array<Text, 3> editBoxTexts_;
};

}  // namespace vantrel
