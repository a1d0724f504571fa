#include "app/ui/main_window.h"

#include <climits>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

#include "app/ui/list_view.h"
#include "app/ui/qt_text.h"
#include "app/ui/state_glance.h"
#include "app/ui/ui_thread_queue.h"
#include "text/cell_text.h"

namespace vantrel {

namespace {

// An edit box: single line, editable, scrolls sideways. Text set by the program is never
// cut short (a cell of any length is copied whole), so the box has no length limit.
QLineEdit* makeEditBox(QWidget* parent, const QString& name, const QRect& geometry) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setGeometry(geometry);
  box->setMaxLength(INT_MAX);
  return box;
}

// Where a row's serial is kept: as data of its first cell, beside the watch's key that the
// list keeps there under Qt::UserRole.
constexpr int kRowSerialRole = Qt::UserRole + 1;

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Vantrel"));
  setFixedSize(kClientSize);

  // The controls, in the order in which the window holds them (also the tab order).
  label_ = new QLabel(QStringLiteral("Tessary"), this);
  label_->setObjectName(QStringLiteral("标签1"));
  label_->setGeometry(344, 552, 64, 40);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setWordWrap(true);

  editBoxes_[1] = makeEditBox(this, QStringLiteral("编辑框2"), QRect(8, 507, 112, 40));
  editBoxes_[2] = makeEditBox(this, QStringLiteral("编辑框3"), QRect(8, 555, 336, 37));
  editBoxes_[0] = makeEditBox(this, QStringLiteral("编辑框1"), QRect(8, 467, 112, 37));

  clearButton_ = new QPushButton(QStringLiteral("清空"), this);
  clearButton_->setObjectName(QStringLiteral("按钮1"));
  clearButton_->setGeometry(128, 468, 264, 76);
  clearButton_->setAutoDefault(false);

  calls_ = new UiThreadQueue(this);
  list_ = new ListView(this);
  list_->setObjectName(QStringLiteral("超级列表框1"));
  list_->setGeometry(0, 8, 616, 451);

  // 时钟1: stopped until the window has been created.
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("时钟1"));
  timer_->setTimerType(Qt::PreciseTimer);

  // The hidden menu "菜单"; only its item "删除" is ever shown, as a pop-up.
  menu_ = new QMenu(QStringLiteral("菜单"), this);
  menu_->setObjectName(QStringLiteral("菜单"));
  deleteAction_ = menu_->addAction(QStringLiteral("删除"));
  deleteAction_->setObjectName(QStringLiteral("删除"));
  historyAction_ = menu_->addAction(QStringLiteral("价格走势"));
  historyAction_->setObjectName(QStringLiteral("价格走势"));
  watchMenu_ = new QMenu(QStringLiteral("价格走势"), this);
  watchMenu_->setObjectName(QStringLiteral("价格走势菜单"));
  auto* historyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
  watchesAction_ = menu_->addAction(QStringLiteral("监视列表"));
  watchesAction_->setObjectName(QStringLiteral("监视列表"));
  auto* watchesKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);

  // After every control above, so the tab order and the controls' order stay theirs.
  glance_ = new StateGlance(this);
  glance_->setGeometry(kGlanceGeometry);

  // What a screen reader calls each control.
  list_->setAccessibleName(QStringLiteral("超级列表框1"));
  for (QLineEdit* box : editBoxes_) box->setAccessibleName(box->objectName());
  clearButton_->setAccessibleName(QStringLiteral("清空"));

  for (int box = 0; box < 3; ++box) {
    connect(editBoxes_[box], &QLineEdit::textChanged, this,
            [this, box](const QString& text) { rememberEditBoxText(box, text); });
  }
  connect(list_, &ListView::leftClicked, this, &MainWindow::OnListClicked);
  connect(list_, &ListView::rightClicked, this, &MainWindow::OnListRightClicked);
  connect(deleteAction_, &QAction::triggered, this, &MainWindow::OnDeleteChosen);
  connect(historyAction_, &QAction::triggered, this, &MainWindow::OnPriceHistoryChosen);
  connect(historyKey, &QShortcut::activated, this, &MainWindow::OnHistoryKey);
  connect(watchesAction_, &QAction::triggered, this, &MainWindow::OnWatchesChosen);
  connect(watchesKey, &QShortcut::activated, this, &MainWindow::OnWatchesChosen);
  connect(glance_, &QPushButton::clicked, this, &MainWindow::OnWatchesChosen);
  connect(clearButton_, &QPushButton::clicked, this, &MainWindow::OnClearClicked);
  connect(timer_, &QTimer::timeout, this, &MainWindow::OnTimerTick);

  centreOnScreen();
}

MainWindow::~MainWindow() = default;

void MainWindow::centreOnScreen() {
  const QScreen* display = screen();
  if (display == nullptr) return;
  // The frame is not known before the window manager has framed the window; centre the
  // outer size the layout was made for.
  const QRect area = display->availableGeometry();
  move(area.topLeft() +
       QPoint((area.width() - kOuterSize.width()) / 2, (area.height() - kOuterSize.height()) / 2));
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!created_) {
    created_ = true;
    OnWindowCreated();
  }
}

void MainWindow::OnWindowCreated() {
  timer_->start(kTimerPeriodMs);
  if (hotkeyStarter_) hotkeyStarter_();
}

void MainWindow::OnListClicked() {
  constexpr std::array<int, 3> kColumnOfBox{1, 2, 4};
  for (int box = 0; box < 3; ++box) {
    editBoxes_[box]->setText(list_->cellText(list_->selectedRow(), kColumnOfBox[box]));
    editBoxes_[box]->setCursorPosition(0);  // show the start of a long text
  }
}

void MainWindow::OnListRightClicked(QPoint cursor) {
  lastMenuPosition_ = menuPosition(cursor);
  menu_->popup(lastMenuPosition_);
}

void MainWindow::OnDeleteChosen() { list_->deleteRow(list_->selectedRow()); }

void MainWindow::OnPriceHistoryChosen() {
  const QByteArray key = list_->watchKeyOf(list_->selectedRow());
  if (key.isEmpty()) {
    popUpWatchMenu(lastMenuPosition_);
  } else if (chartOpener_) {
    chartOpener_(Text::fromBytes(std::string_view(key.constData(), key.size())));
  }
}

void MainWindow::OnHistoryKey() { popUpWatchMenu(list_->mapToGlobal(QPoint(8, 8))); }

void MainWindow::OnWatchesChosen() {
  if (watchesOpener_) watchesOpener_();
}

void MainWindow::popUpWatchMenu(QPoint at) {
  watchMenu_->clear();
  if (watchChoices_) {
    for (const WatchChoice& choice : watchChoices_()) {
      QAction* action = watchMenu_->addAction(choice.name);
      connect(action, &QAction::triggered, this, [this, key = choice.watchKey] {
        if (chartOpener_) chartOpener_(key);
      });
    }
  }
  if (watchMenu_->isEmpty()) return;
  watchMenu_->popup(at);
}

void MainWindow::OnClearClicked() { list_->deleteAllRows(); }

void MainWindow::OnTimerTick() {
  if (tickHandler_) tickHandler_();
}

void MainWindow::appendRow(const ListRow& row) { appendWatchRow(row, Text{}); }

void MainWindow::appendWatchRow(const ListRow& row, const Text& watchKey) {
  appendHitRow(row, watchKey);
}

MainWindow::RowSerial MainWindow::appendHitRow(const ListRow& row, const Text& watchKey) {
  const RowSerial serial = lastRowSerial_.fetch_add(1, std::memory_order_relaxed) + 1;
  ListView::Cells cells;
  // A cell holds a bounded text, whatever the row's source sent.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = toQString(CapCellText(row[i]));
  QByteArray key(watchKey.bytes().data(), static_cast<qsizetype>(watchKey.bytes().size()));
  // One queued call carries the whole row, so rows never mix and no deletion can come
  // between the insertion and the cells.
  calls_->post([list = list_, cells = std::move(cells), key = std::move(key), serial] {
    const int index = list->appendRow(cells, key);
    list->item(index, 0)->setData(kRowSerialRole, QVariant::fromValue(serial));
  });
  return serial;
}

void MainWindow::bringToFront() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  if (focusTaker_) focusTaker_(*this);
}

void MainWindow::showRow(RowSerial serial) {
  bringToFront();
  for (int row = 0; row < list_->rowCount(); ++row) {
    const QTableWidgetItem* first = list_->item(row, 0);
    if (first == nullptr || first->data(kRowSerialRole).value<RowSerial>() != serial) continue;
    list_->selectRow(row);
    list_->scrollToItem(first);
    OnListClicked();
    return;
  }
}

Text MainWindow::editBoxText(int box) const {
  if (box < 1 || box > 3) return {};
  std::lock_guard lock(editBoxMutex_);
  return editBoxTexts_[box - 1];
}

void MainWindow::setClipboardText(const Text& text) {
  calls_->post([plain = toQString(text)] { QGuiApplication::clipboard()->setText(plain); });
}

void MainWindow::rememberEditBoxText(int box, const QString& text) {
  Text converted = fromQString(text);
  std::lock_guard lock(editBoxMutex_);
  editBoxTexts_[box] = std::move(converted);
}

}  // namespace vantrel
