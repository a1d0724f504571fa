/*
 * Builds the watches window: a file line, the table over WatchRowsModel, the action buttons, the
 * settings box and a message line. While the window is shown, a timer pulls engine states through
 * services_.states, and refreshRows rebuilds the rows from the editor's current file. shownFile_
 * and shownSnapshot_ hold what the player sees. Each change is built from them and saved against
 * that snapshot. save loops over the editor's outcomes and asks again when the file changed on
 * disk; every action reports through the message line.
 */
#include "app/ui/watches_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/settings_box.h"
#include "app/ui/spoken_label.h"
#include "app/ui/watch_dialog.h"
#include "app/ui/watch_file_editor.h"
#include "app/ui/watch_rows_model.h"

namespace vantrel {
namespace {

// Each question about a file changed on disk is asked again when the file changes once
// more while the player answers; after this many the change is given up.
constexpr int kMostQuestions = 5;

// Starting width of each column, in column order; the last column stretches anyway.
constexpr int kColumnWidths[kWatchColumnCount] = {40, 90, 90, 70, 60, 40, 120, 76, 76, 76};

QPushButton* makeButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(name), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setAccessibleName(QString::fromUtf8(name));
  // Not auto-default, so taking focus never makes it a default button.
  button->setAutoDefault(false);
  return button;
}

// What a yes-or-no question of the window says and names, for the player and for screen
// readers. "No" is the default: a stray Enter changes nothing.
struct Question {
  QString name;        // the dialog's object name
  QString spokenName;  // its accessible name
  QString title;
  QString text;
  QString yes;
  QString yesSpoken;
  QString no;
};

// Asks `question` in a dialog modal to `asker`'s window only (the main window stays
// usable); true when the player chose yes.
bool Ask(const Question& question, QWidget* asker) {
  QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton,
                  asker);
  box.setObjectName(question.name);
  box.setWindowModality(Qt::WindowModal);
  box.setAccessibleName(question.spokenName);
  QPushButton* yes = box.addButton(question.yes, QMessageBox::AcceptRole);
  yes->setAccessibleName(question.yesSpoken);
  QPushButton* no = box.addButton(question.no, QMessageBox::RejectRole);
  no->setAccessibleName(question.no);
  box.setDefaultButton(no);
  // exec runs a local event loop, so timer refreshes and other events go on while the question is
  // open.
  box.exec();
  // Closing the box any other way leaves the clicked button other than yes, which counts as no.
  return box.clickedButton() == yes;
}

}  // namespace

WatchesWindow::WatchesWindow(WatchFileEditor& editor, Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), editor_(editor), services_(std::move(services)) {
  setObjectName(QStringLiteral("监视列表"));
  setWindowTitle(QStringLiteral("监视列表"));
  setAccessibleName(QStringLiteral("监视列表"));
  // Open or not, it never keeps the program running once the main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);

  fileLine_ = new QLabel(this);
  fileLine_->setObjectName(QStringLiteral("监视文件"));
  fileLine_->setAccessibleName(QStringLiteral("监视文件"));
  fileLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  model_ = new WatchRowsModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("监视表"));
  table_->setAccessibleName(QStringLiteral("监视表"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int column = 0; column < kWatchColumnCount; ++column) {
    table_->setColumnWidth(column, kColumnWidths[column]);
  }

  add_ = makeButton(this, "添加…");
  edit_ = makeButton(this, "编辑…");
  enable_ = makeButton(this, "启用");
  disable_ = makeButton(this, "停用");
  remove_ = makeButton(this, "删除");
  up_ = makeButton(this, "上移");
  down_ = makeButton(this, "下移");
  chart_ = makeButton(this, "价格走势");
  hold_ = makeButton(this, "暂停全部监视");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add_, edit_, enable_, disable_, remove_, up_, down_, chart_}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  buttons->addWidget(hold_);

  settings_ = new SettingsBox(services_.settingsFile, this);

  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("消息"));
  message_->setAccessibleName(QStringLiteral("消息"));
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileLine_);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  layout->addWidget(settings_);
  layout->addWidget(message_);
  resize(860, 480);

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("刷新时钟"));
  timer_->setInterval(kRefreshMs);

  connect(add_, &QPushButton::clicked, this, &WatchesWindow::addWatch);
  connect(edit_, &QPushButton::clicked, this, &WatchesWindow::editWatch);
  connect(enable_, &QPushButton::clicked, this, [this] { setWatchEnabled(true); });
  connect(disable_, &QPushButton::clicked, this, [this] { setWatchEnabled(false); });
  connect(remove_, &QPushButton::clicked, this, &WatchesWindow::removeWatch);
  connect(up_, &QPushButton::clicked, this, [this] { moveWatch(true); });
  connect(down_, &QPushButton::clicked, this, [this] { moveWatch(false); });
  connect(chart_, &QPushButton::clicked, this, &WatchesWindow::openChart);
  connect(hold_, &QPushButton::clicked, this, &WatchesWindow::toggleHeld);
  connect(table_, &QTableView::doubleClicked, this, &WatchesWindow::editWatch);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &WatchesWindow::updateButtons);
  // A reset clears the selection, so the buttons are worked out again then as well.
  connect(model_, &QAbstractItemModel::modelReset, this, &WatchesWindow::updateButtons);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Without a states service the timer does nothing.
    if (services_.states) showStates(services_.states());
  });
  connect(settings_, &SettingsBox::said, this, &WatchesWindow::say);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);

  // Fills the table before it is first shown.
  refreshRows();
}

WatchesWindow::~WatchesWindow() = default;

void WatchesWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Takes fresh states at once rather than waiting for the first timer tick.
  if (services_.states) states_ = services_.states();
  refreshRows();
  timer_->start();
}

void WatchesWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // No refreshes while hidden; showEvent starts them again.
  timer_->stop();
}

void WatchesWindow::showStates(const EngineStates& states) {
  states_ = states;
  // Once the engine reports the held state the player asked for, the button follows the engine
  // again.
  if (heldAsked_ && *heldAsked_ == states.held) heldAsked_.reset();
  refreshRows();
}

void WatchesWindow::refreshRows() {
  // The file and its snapshot are taken together, so a later save names exactly the bytes behind
  // the rows shown.
  shownFile_ = editor_.file();
  shownSnapshot_ = editor_.snapshot();
  model_->setRows(MakeWatchRows(shownFile_, states_, std::chrono::system_clock::now()));

  QString file = editor_.path();
  if (file.isEmpty()) {
    file = QStringLiteral("内置监视（没有可保存监视文件的地方）");
  } else if (!editor_.problem().isEmpty()) {
    file += QStringLiteral("（文件现在不能用，显示的是上次可用的内容）");
  } else if (!shownSnapshot_.present) {
    file += QStringLiteral("（还没有这个文件，显示的是内置监视；第一次保存时创建）");
  }
  const QString line = QStringLiteral("监视文件：") + file;
  // Set only when the line differs, since this runs on every refresh.
  if (fileLine_->text() != line) {
    fileLine_->setText(line);
    fileLine_->setAccessibleName(line);
  }
  updateButtons();
}

int WatchesWindow::selectedRow() const {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void WatchesWindow::selectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) {
    table_->clearSelection();
    return;
  }
  table_->selectRow(row);
}

void WatchesWindow::updateButtons() {
  const int row = selectedRow();
  const bool selected = row >= 0 && static_cast<std::size_t>(row) < shownFile_.watches.size();
  const bool enabled = selected && shownFile_.watches[static_cast<std::size_t>(row)].enabled;
  // An empty path means nowhere to save, so every editing button stays off. The chart needs only a
  // selection and the chart service.
  const bool canSave = !editor_.path().isEmpty();
  add_->setEnabled(canSave);
  edit_->setEnabled(selected && canSave);
  enable_->setEnabled(selected && canSave && !enabled);
  disable_->setEnabled(selected && canSave && enabled);
  remove_->setEnabled(selected && canSave);
  up_->setEnabled(selected && canSave && row > 0);
  down_->setEnabled(selected && canSave && row + 1 < model_->rowCount());
  chart_->setEnabled(selected && static_cast<bool>(services_.openChart));
  // heldAsked_ holds the player's last request until showStates sees the engine agree, so the text
  // does not flip back while the engine catches up.
  const bool held = heldAsked_.value_or(states_.held);
  const QString holdText = held ? QStringLiteral("继续监视") : QStringLiteral("暂停全部监视");
  if (hold_->text() != holdText) {
    hold_->setText(holdText);
    hold_->setAccessibleName(holdText);
  }
}

void WatchesWindow::say(const QString& words, bool failure) {
  message_->setStyleSheet(failure ? QStringLiteral("color: #c62828;") : QString());
  SetSpokenText(message_, QStringLiteral("消息"), words);
}

// Returns nullopt when no row is selected or the selection lies past the file shown; otherwise the
// change holds the row index and the watch as shown there.
std::optional<WatchChange> WatchesWindow::changeOfSelected(WatchChange::Kind kind) const {
  const int row = selectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= shownFile_.watches.size()) return std::nullopt;
  WatchChange change;
  change.kind = kind;
  change.index = row;
  change.shown = shownFile_.watches[static_cast<std::size_t>(row)];
  return change;
}

bool WatchesWindow::askToChangeTheNewFile(const WatchChange& change, QWidget* asker) {
  return Ask(
      {.name = QStringLiteral("文件已在别处改动"),
       .spokenName = QStringLiteral("监视文件已在别处改动"),
       .title = QStringLiteral("监视文件已在别处改动"),
       .text = QStringLiteral("监视文件在 Vantrel 之外被改过（或删除了）。监视列表现在显示的是"
                              "它现在的内容。\n\n要把这项改动（%1）做在这份内容上并保存吗？")
                   .arg(DescribeChange(change)),
       .yes = QStringLiteral("保存"),
       .yesSpoken = QStringLiteral("保存"),
       .no = QStringLiteral("放弃改动")},
      asker);
}

// Returns an empty string when the change was saved, dropped by the player or changed nothing;
// otherwise it returns the message shown. With kMostQuestions at 5 there are at most six Save
// calls. A sixth kChangedOnDisk still asks, but after a yes the loop ends and the give-up message
// follows.
QString WatchesWindow::save(const WatchChange& change, WatchFileSnapshot seen, QWidget* asker) {
  for (int question = 0; question <= kMostQuestions; ++question) {
    const WatchFileEditor::Result result = editor_.Save(change, seen);
    switch (result.outcome) {
      case WatchFileEditor::Outcome::kSaved:
        refreshRows();
        selectRow(result.index);
        say(QStringLiteral("已保存：") + DescribeChange(change), false);
        return {};
      case WatchFileEditor::Outcome::kNothingToDo:
        return {};
      case WatchFileEditor::Outcome::kChangedOnDisk:
        refreshRows();  // the file as it now is, before the question about it
        if (!askToChangeTheNewFile(change, asker)) {
          say(QStringLiteral("没有保存（%1）：监视文件保持在别处改过的样子。")
                  .arg(DescribeChange(change)),
              false);
          return {};
        }
        // shownSnapshot_ comes from the latest refresh, which the timer may have renewed while the
        // question was open.
        seen = shownSnapshot_;
        break;
      case WatchFileEditor::Outcome::kRefused:
      case WatchFileEditor::Outcome::kFailed:
        say(result.message, true);
        // The message is also returned, so a dialog's saver gets it.
        return result.message;
    }
  }
  const QString words = QStringLiteral("没有保存：监视文件一直在被别处改动。");
  say(words, true);
  return words;
}

void WatchesWindow::addWatch() {
  // Nothing to add when there is nowhere to save.
  if (!add_->isEnabled()) return;
  auto* dialog = new WatchDialog(QStringLiteral("添加监视"), this);
  // The snapshot is captured when the dialog opens. A file changed while the dialog is open is
  // therefore found by the editor and asked about, not written over.
  dialog->setSaver([this, dialog, seen = shownSnapshot_](const WatchFileEntry& watch) {
    WatchChange change;
    change.kind = WatchChange::Kind::kAdd;
    change.entry = watch;
    // The dialog is the asker, so any question is modal to it.
    return save(change, seen, dialog);
  });
  dialog->open();
}

void WatchesWindow::editWatch() {
  std::optional<WatchChange> change = changeOfSelected(WatchChange::Kind::kReplace);
  if (!change || !edit_->isEnabled()) return;
  auto* dialog = new WatchDialog(QStringLiteral("修改监视 %1").arg(change->index + 1), this);
  dialog->setWatch(change->shown);
  dialog->setSaver(
      [this, dialog, change = *change, seen = shownSnapshot_](const WatchFileEntry& watch) mutable {
        change.entry = watch;
        return save(change, seen, dialog);
      });
  dialog->open();
}

void WatchesWindow::setWatchEnabled(bool enabled) {
  const auto change =
      changeOfSelected(enabled ? WatchChange::Kind::kEnable : WatchChange::Kind::kDisable);
  if (change) save(*change, shownSnapshot_, this);
}

void WatchesWindow::removeWatch() {
  const auto change = changeOfSelected(WatchChange::Kind::kRemove);
  if (!change) return;
  // Taken before the question, so a file that changes while the player confirms is treated as
  // changed on disk.
  const WatchFileSnapshot seen = shownSnapshot_;
  const bool yes = Ask({.name = QStringLiteral("删除监视"),
                        .spokenName = QStringLiteral("删除监视"),
                        .title = QStringLiteral("删除监视"),
                        .text = DescribeChange(*change) + QStringLiteral("？"),
                        .yes = QStringLiteral("删除"),
                        .yesSpoken = QStringLiteral("确认删除"),
                        .no = QStringLiteral("取消")},
                       this);
  if (yes) save(*change, seen, this);
}

void WatchesWindow::moveWatch(bool up) {
  const auto change =
      changeOfSelected(up ? WatchChange::Kind::kMoveUp : WatchChange::Kind::kMoveDown);
  if (change) save(*change, shownSnapshot_, this);
}

void WatchesWindow::openChart() {
  const int row = selectedRow();
  if (row < 0 || static_cast<std::size_t>(row) >= shownFile_.watches.size()) return;
  if (services_.openChart) {
    // The chart is opened for the selected watch's query.
    services_.openChart(shownFile_.watches[static_cast<std::size_t>(row)].queryBody);
  }
}

void WatchesWindow::toggleHeld() {
  // Flips what the button now shows, which is the pending request if there is one.
  const bool held = !heldAsked_.value_or(states_.held);
  heldAsked_ = held;
  if (services_.setHeld) services_.setHeld(held);
  say(held ? QStringLiteral("全部监视已暂停。") : QStringLiteral("监视已继续。"), false);
  updateButtons();
}

}  // namespace vantrel
