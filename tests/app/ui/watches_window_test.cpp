// The watches window on the offscreen platform, with a real watch file, its reloader and
// its editor, and the engine's side played by the test: the rows and their refresh, each
// change made through the window and its dialog, bad input refused or mended beside its
// field, a hand edit never written over, a failed write said, the pause, the chart, the
// alert settings, the state at a glance in the main window, and a name on every widget.

#include "app/ui/watches_window.h"

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <sys/resource.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTableView>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "app/desktop/settings.h"
#include "app/ui/main_window.h"
#include "app/ui/state_glance.h"
#include "app/ui/watch_dialog.h"
#include "app/ui/watch_file_editor.h"
#include "app/ui/watch_rows.h"
#include "app/ui/watches_window_opener.h"
#include "app/watches/watch_file_reloader.h"
#include "support/child_process.h"
#include "support/text_printer.h"
#include "text/codepage.h"
#include "window_events.h"

namespace vantrel {
namespace {

using testing::ReadFile;
using testing::TempFolder;

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace
}  // namespace vantrel

// Failures show a QString as its text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace vantrel {
namespace {

std::string Query(const std::string& type) {
  return R"({"query":{"type":")" + type + R"("},"sort":{"price":"asc"}})";
}

std::string FileText(const std::vector<std::string>& types, const std::string& more = "") {
  std::string text = "{\n  \"league\": \"S11赛季\",\n  \"watches\": [\n";
  for (std::size_t i = 0; i < types.size(); ++i) {
    text += std::string(i ? ",\n" : "") +
            R"(    {"category": "通货", "suffix": "块", "below": 100)" + (i == 0 ? more : "") +
            ", \"query\": " + Query(types[i]) + "}";
  }
  return text + "\n  ]\n}\n";
}

// Answers the next question box with the button of that text once it shows; returns its
// question through `asked`.
void AnswerNextQuestion(const QString& answer, QString* asked = nullptr) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, asked] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() != answer) continue;
      if (asked != nullptr) *asked = box->text();
      poll->stop();
      poll->deleteLater();
      button->click();
      return;
    }
  });
  poll->start(10);
}

class WatchesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(FileText({"崇高石", "神圣石", "混沌石"})); }

  void Start(const std::string& text) {
    path_ = folder_.path() + "/watches.json";
    HandSave(text);
    const WatchFileReading reading = ReadWatchFile(path_);
    ASSERT_TRUE(reading.file) << reading.error;
    reloader_.emplace(
        path_, *reading.file, [this](const WatchFile&) { ++applied_; }, [](const std::string&) {},
        reading.snapshot);
    editor_.emplace(&*reloader_, *reading.file);
    window_ = std::make_unique<WatchesWindow>(
        *editor_,
        WatchesWindow::Services{.states =
                                    [this] {
                                      ++asked_;
                                      return states_;
                                    },
                                .setHeld = [this](bool held) { held_.push_back(held); },
                                .openChart = [this](const Text& key) { charts_.push_back(key); },
                                .settingsFile = folder_.path() + "/settings.ini"},
        nullptr);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    table_ = window_->findChild<QTableView*>(q("监视表"));
    ASSERT_NE(table_, nullptr);
  }

  // A hand edit, saved as editors save.
  void HandSave(const std::string& text) {
    std::ofstream(path_ + ".new") << text;
    ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
  }

  QPushButton* Button(const char* name) const {
    auto* button = window_->findChild<QPushButton*>(q(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  }
  void Click(const char* name) {
    QPushButton* button = Button(name);
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  QString Cell(int row, int column) const {
    return table_->model()->index(row, column).data().toString();
  }
  QString Message() const { return window_->findChild<QLabel*>(q("消息"))->text(); }
  std::vector<std::string> FileTypes() const {
    std::vector<std::string> types;
    const WatchFileReading reading = ReadWatchFile(path_);
    if (!reading.file) return {reading.error};
    for (const WatchFileEntry& watch : reading.file->watches) {
      const std::string query = toUtf8(watch.queryBody);
      const std::size_t at = query.find("\"type\":\"") + 8;
      types.push_back(query.substr(at, query.find('"', at) - at) + (watch.enabled ? "" : " (off)"));
    }
    return types;
  }

  // Waits until the window has asked the engine and read its answer once more.
  void WaitForRefresh() {
    const int asked = asked_;
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked_ >= asked + 2; }, 5000));
    QTest::qWait(0);  // the read's rows shown
  }

  // Opens the dialog of a button ("添加…", "编辑…") and returns it.
  WatchDialog* OpenDialog(const char* button) {
    Click(button);
    auto* dialog = window_->findChild<WatchDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    return dialog;
  }
  static void Fill(WatchDialog* dialog, const char* field, const std::string& text) {
    if (auto* line = dialog->findChild<QLineEdit*>(q(field))) {
      line->setText(q(text));
    } else {
      dialog->findChild<QPlainTextEdit*>(q(field))->setPlainText(q(text));
    }
  }
  static QString Field(WatchDialog* dialog, const char* field) {
    if (auto* line = dialog->findChild<QLineEdit*>(q(field))) return line->text();
    return dialog->findChild<QPlainTextEdit*>(q(field))->toPlainText();
  }
  static QString Note(WatchDialog* dialog, const char* field) {
    return dialog->findChild<QLabel*>(q(field) + q("说明"))->text();
  }

  TempFolder folder_;
  std::string path_;
  std::optional<WatchFileReloader> reloader_;
  std::optional<WatchFileEditor> editor_;
  std::unique_ptr<WatchesWindow> window_;
  QTableView* table_ = nullptr;
  EngineStates states_;
  int asked_ = 0;
  int applied_ = 0;
  std::vector<bool> held_;
  std::vector<Text> charts_;
};

TEST_F(WatchesWindowTest, ShowsEveryWatchAndRefreshesOnlyWhileShown) {
  EXPECT_EQ(window_->windowTitle(), q("监视列表"));
  ASSERT_EQ(table_->model()->rowCount(), 3);
  EXPECT_EQ(Cell(1, kCategoryColumn), q("通货"));
  EXPECT_EQ(Cell(1, kStateColumn), q("启动中"));

  // The engine's states come in at the next refresh.
  WatchState failing;
  failing.queryBody = fromUtf8(Query("神圣石"));
  failing.condition = WatchCondition::CertificateRefused;
  states_.watches = {failing};
  ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(1, kStateColumn) == q("证书不受信任"); }, 5000));

  // A hand edit shows too.
  HandSave(FileText({"崇高石", "神圣石", "混沌石", "新石"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == 4; }, 5000));

  // Hidden, it asks the engine nothing.
  auto* timer = window_->findChild<QTimer*>(q("刷新时钟"));
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  window_->hide();
  EXPECT_FALSE(timer->isActive());
  window_->show();
  EXPECT_TRUE(timer->isActive());
}

TEST_F(WatchesWindowTest, AddsAWatchFromAPastedQuery) {
  WatchDialog* dialog = OpenDialog("添加…");
  ASSERT_NE(dialog, nullptr);
  Fill(dialog, "类别", "通货");
  Fill(dialog, "后缀", "崇高");
  Fill(dialog, "限价", " 140 ");
  Fill(dialog, "货币", "chaos");
  Fill(dialog, "查询",
       "{\n  \"query\": {\"type\": \"新石\",\n    \"min\": 1.50},\n  \"sort\": {}\n}");
  dialog->findChild<QPushButton*>(q("保存"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->findChild<WatchDialog*>() == nullptr; }, 5000));

  // Written compact, byte for byte as pasted, and shown at once, selected.
  EXPECT_NE(ReadFile(path_).find(R"("below": 140, "currency": "chaos",)"
                                 "\n     \"query\": {\"query\":{\"type\":\"新石\",\"min\":1.50},"
                                 "\"sort\":{}}}"),
            std::string::npos)
      << ReadFile(path_);
  ASSERT_EQ(table_->model()->rowCount(), 4);
  EXPECT_EQ(Cell(3, kSuffixColumn), q("崇高"));
  EXPECT_EQ(Cell(3, kCurrencyColumn), q("chaos"));
  EXPECT_EQ(window_->selectedRow(), 3);
  EXPECT_EQ(Message(), q("已保存：添加监视“通货 崇高”"));
  EXPECT_EQ(applied_, 1);
}

TEST_F(WatchesWindowTest, BadInputIsSaidBesideItsFieldAndNothingIsSaved) {
  const std::string before = ReadFile(path_);
  const std::string tenThousand(10000, '9');
  const std::string tenThousandX(10000, 'x');
  struct Case {
    const char* field;
    std::string typed;
    const char* note;        // beside the field
    std::string shown = "";  // what the field shows after, when mended
  };
  const Case cases[] = {
      {"限价", "abc", "不是整数"},
      {"限价", "1.5", "不是整数"},
      {"限价", "0", "须是 1 到 2147483647 之间的整数"},
      {"限价", "2147483648", "太大了，最大 2147483647"},
      {"限价", "", "不能为空"},
      {"限价", tenThousand, "太大了，最大 2147483647"},
      {"查询", "not json", "不是有效的 JSON（第 1 行第 2 列）"},
      {"查询", "{\"query\": {\"type\": \"x\",}\n}", "不是有效的 JSON（第 1 行第 24 列）"},
      {"查询", "[{\"query\": {}}]", "须是一个 JSON 对象，以 { 开头"},
      {"查询", "{\"a\": \"" + tenThousandX + "\"}", "太长了，最多 8000 个字符"},
      {"查询", "{\"type\": \"崇高😀\"}", "含有无法发送的字符（可写成 \\u 转义）"},
      {"货币", tenThousandX, "太长了，最多 64 个字符"},
      {"货币", "a\tb", "含有控制字符"},
      {"类别", "通\x01货\n", "已修正：去掉了控制字符。请看一下再保存", "通货"},
      {"后缀", "崇高😀", "已修正：无法显示的字符换成了 ?。请看一下再保存", "崇高?"},
      {"类别", std::string(10000, 'c'), "已修正：截短到 1000 个字符。请看一下再保存",
       std::string(999, 'c') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed.substr(0, 30));
    WatchDialog* dialog = OpenDialog("添加…");
    ASSERT_NE(dialog, nullptr);
    Fill(dialog, "类别", "通货");
    Fill(dialog, "后缀", "崇高");
    Fill(dialog, "限价", "140");
    Fill(dialog, "查询", Query("新石"));
    Fill(dialog, c.field, c.typed);
    dialog->findChild<QPushButton*>(q("保存"))->click();
    EXPECT_EQ(Note(dialog, c.field), q(c.note));
    if (!c.shown.empty()) {
      EXPECT_EQ(Field(dialog, c.field), q(c.shown));
    }
    EXPECT_EQ(dialog->findChild<QLabel*>(q("保存结果"))->text(), q("未保存：请看各栏旁的说明。"));
    // A screen reader reads the word with the field, and on its own.
    EXPECT_EQ(dialog->findChild<QWidget*>(q(c.field))->accessibleDescription(), q(c.note));
    EXPECT_EQ(dialog->findChild<QLabel*>(q(c.field) + q("说明"))->accessibleName(),
              q(c.field) + q("说明：") + q(c.note));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(ReadFile(path_), before);

    // A mended label is saved as shown with the next "保存".
    if (!c.shown.empty()) {
      dialog->findChild<QPushButton*>(q("保存"))->click();
      EXPECT_EQ(FileTypes().back(), "新石");
      HandSave(before);
      ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == 3; }, 5000));
    } else {
      dialog->reject();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->findChild<WatchDialog*>() == nullptr; }, 5000));
  }
}

TEST_F(WatchesWindowTest, EditsEnablesDisablesRemovesAndReorders) {
  // Edit watch 2: its query and limit change, it stays where it is.
  window_->selectRow(1);
  WatchDialog* dialog = OpenDialog("编辑…");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), q("修改监视 2"));
  EXPECT_EQ(Field(dialog, "查询"), q(Query("神圣石")));
  EXPECT_EQ(Field(dialog, "限价"), q("100"));
  Fill(dialog, "限价", "90");
  Fill(dialog, "查询", Query("神圣石2"));
  dialog->findChild<QPushButton*>(q("保存"))->click();
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"崇高石", "神圣石2", "混沌石"}));
  EXPECT_EQ(Cell(1, kLimitColumn), q("90"));

  // Disable it, then enable it again.
  Click("停用");
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"崇高石", "神圣石2 (off)", "混沌石"}));
  EXPECT_EQ(Cell(1, kStateColumn), q("已停用"));
  EXPECT_FALSE(Button("停用")->isEnabled());
  Click("启用");
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"崇高石", "神圣石2", "混沌石"}));

  // Move it down, then the first one down; the selection follows the watch moved.
  Click("下移");
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"崇高石", "混沌石", "神圣石2"}));
  EXPECT_EQ(window_->selectedRow(), 2);
  EXPECT_FALSE(Button("下移")->isEnabled());
  window_->selectRow(0);
  EXPECT_FALSE(Button("上移")->isEnabled());
  Click("下移");
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"混沌石", "崇高石", "神圣石2"}));

  // Removing asks first; "取消" keeps it.
  QString asked;
  AnswerNextQuestion(q("取消"), &asked);
  Click("删除");
  EXPECT_EQ(asked, q("删除监视“通货 块”？"));
  EXPECT_EQ(FileTypes().size(), 3u);
  AnswerNextQuestion(q("删除"));
  Click("删除");
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"混沌石", "神圣石2"}));
  EXPECT_EQ(table_->model()->rowCount(), 2);

  // The last enabled watch cannot be disabled: said, and the file stays.
  window_->selectRow(0);
  Click("停用");
  window_->selectRow(1);
  Click("停用");
  EXPECT_EQ(Message(), q("至少要有一个启用的监视"));
  EXPECT_EQ(FileTypes(), (std::vector<std::string>{"混沌石 (off)", "神圣石2"}));
}

// A hand edit saved while the dialog is open: the window shows it and asks; "放弃改动"
// keeps the file as edited by hand, "保存" makes the change to it.
TEST_F(WatchesWindowTest, HandEditWhileTheDialogIsOpenIsNeverOverwritten) {
  const std::string before = ReadFile(path_);
  const std::string hand = FileText({"手改石", "崇高石", "神圣石", "混沌石"});
  for (const char* answer : {"放弃改动", "保存"}) {
    SCOPED_TRACE(answer);
    HandSave(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table_->model()->rowCount() == 3; }, 5000));
    window_->selectRow(2);  // 混沌石 before the hand edit
    WatchDialog* dialog = OpenDialog("编辑…");
    ASSERT_NE(dialog, nullptr);
    Fill(dialog, "限价", "77");
    HandSave(hand);
    int rowsWhenAsked = 0;
    auto* poll = new QTimer(qApp);  // what the window shows while the question is open
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
      if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr) return;
      rowsWhenAsked = table_->model()->rowCount();
      poll->deleteLater();
    });
    poll->start(5);
    QString asked;
    AnswerNextQuestion(q(answer), &asked);
    dialog->findChild<QPushButton*>(q("保存"))->click();
    EXPECT_TRUE(asked.contains(q("修改监视“通货 块”"))) << asked.toStdString();
    EXPECT_EQ(rowsWhenAsked, 4);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->findChild<WatchDialog*>() == nullptr; }, 5000));
    const WatchFileReading reading = ReadWatchFile(path_);
    ASSERT_TRUE(reading.file);
    EXPECT_EQ(FileTypes(), (std::vector<std::string>{"手改石", "崇高石", "神圣石", "混沌石"}));
    if (std::string(answer) == "放弃改动") {
      EXPECT_EQ(ReadFile(path_), hand);
      EXPECT_TRUE(Message().startsWith(q("没有保存"))) << Message().toStdString();
    } else {
      EXPECT_EQ(reading.file->watches[3].priceLimit, 77);
      EXPECT_EQ(Message(), q("已保存：修改监视“通货 块”"));
    }
  }
}

TEST_F(WatchesWindowTest, FailedWriteIsSaidAndTheOldFileStays) {
  const std::string before = ReadFile(path_);
  WatchDialog* dialog = OpenDialog("添加…");
  ASSERT_NE(dialog, nullptr);
  Fill(dialog, "类别", "通货");
  Fill(dialog, "限价", "140");
  Fill(dialog, "查询", Query(std::string(6000, 'x')));

  // A disk that takes no more than 4 KiB of a file (see watch_file_editor_test.cpp).
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit before_limit = limit;
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  dialog->findChild<QPushButton*>(q("保存"))->click();
  ::setrlimit(RLIMIT_FSIZE, &before_limit);
  std::signal(SIGXFSZ, oldSignal);

  const QString said = q("未能保存，监视文件保持原样：" + path_ + ": not saved: File too large");
  EXPECT_EQ(Message(), said);
  EXPECT_EQ(dialog->findChild<QLabel*>(q("保存结果"))->text(), said);
  EXPECT_TRUE(dialog->isVisible());  // what was typed is still there
  EXPECT_EQ(ReadFile(path_), before);
  EXPECT_EQ(table_->model()->rowCount(), 3);
}

TEST_F(WatchesWindowTest, PausesAndResumesAllWatching) {
  EXPECT_EQ(Button("暂停全部监视")->accessibleName(), q("暂停全部监视"));
  Click("暂停全部监视");
  EXPECT_EQ(held_, std::vector<bool>{true});
  // The engine has not said yet: the button says what the player asked for.
  WaitForRefresh();
  ASSERT_NE(window_->findChild<QPushButton*>(q("暂停全部监视")), nullptr);
  EXPECT_EQ(window_->findChild<QPushButton*>(q("暂停全部监视"))->text(), q("继续监视"));
  states_.held = true;
  WaitForRefresh();
  window_->findChild<QPushButton*>(q("暂停全部监视"))->click();
  EXPECT_EQ(held_, (std::vector<bool>{true, false}));
  EXPECT_EQ(window_->findChild<QPushButton*>(q("暂停全部监视"))->text(), q("暂停全部监视"));
}

TEST_F(WatchesWindowTest, OpensTheChartOfTheSelectedWatch) {
  EXPECT_FALSE(Button("价格走势")->isEnabled());
  window_->selectRow(2);
  Click("价格走势");
  EXPECT_EQ(charts_, std::vector<Text>{fromUtf8(Query("混沌石"))});
}

TEST_F(WatchesWindowTest, AlertSettingsAreKeptAtOnce) {
  const std::filesystem::path file = folder_.path() + "/settings.ini";
  auto* notifications = window_->findChild<QCheckBox*>(q("桌面通知"));
  auto* tone = window_->findChild<QCheckBox*>(q("提示音"));
  auto* volume = window_->findChild<QSlider*>(q("音量"));
  ASSERT_TRUE(notifications && tone && volume);
  EXPECT_TRUE(notifications->isChecked());
  EXPECT_EQ(volume->value(), 100);

  notifications->click();
  EXPECT_EQ(ReadSettings(file).settings, (Settings{false, true, 100}));
  EXPECT_EQ(Message(), q("提醒设置已保存。"));
  volume->setValue(40);
  EXPECT_EQ(ReadSettings(file).settings, (Settings{false, true, 40}));
  EXPECT_EQ(window_->findChild<QLabel*>(q("音量数值"))->text(), q("40%"));
  tone->click();
  EXPECT_EQ(ReadSettings(file).settings, (Settings{false, false, 40}));
  EXPECT_FALSE(volume->isEnabled());

  // A window opened later shows them as kept.
  WatchesWindow other(*editor_, {.settingsFile = file}, nullptr);
  EXPECT_FALSE(other.findChild<QCheckBox*>(q("提示音"))->isChecked());
  EXPECT_EQ(other.findChild<QSlider*>(q("音量"))->value(), 40);

  // Settings that cannot be kept are said.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  notifications->click();
  EXPECT_TRUE(Message().startsWith(q("设置没有保存："))) << Message().toStdString();
}

// Every widget a screen reader meets says what it is.
void ExpectAccessibleNames(QWidget* window) {
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->objectName().startsWith(q("qt_"))) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr) continue;
    // The pieces of Qt's own compound widgets (scroll bars, headers, viewports) are named by
    // the widget that holds them.
    const QString className = q(widget->metaObject()->className());
    if (className == q("QScrollBar") || className == q("QHeaderView") ||
        className == q("QWidget") || className == q("QTableCornerButton") ||
        className == q("QLineEditIconButton")) {
      continue;
    }
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << className.toStdString() << " " << widget->objectName().toStdString() << " in "
        << window->windowTitle().toStdString();
  }
}

TEST_F(WatchesWindowTest, EveryWidgetHasAnAccessibleName) {
  ExpectAccessibleNames(window_.get());
  window_->selectRow(0);
  WatchDialog* dialog = OpenDialog("编辑…");
  ASSERT_NE(dialog, nullptr);
  ExpectAccessibleNames(dialog);
  dialog->reject();
  MainWindow main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ExpectAccessibleNames(&main);
}

// The main window's way in: "监视列表" in its pop-up menu, Ctrl+L and a click on the state
// at a glance open one watches window; each tick fills the state at a glance.
TEST_F(WatchesWindowTest, MainWindowOpensTheWindowAndShowsTheStateAtAGlance) {
  window_.reset();
  MainWindow main;
  int asked = 0;
  WatchesWindowOpener opener(main, *editor_,
                             {.states =
                                  [&] {
                                    ++asked;
                                    return states_;
                                  },
                              .settingsFile = folder_.path() + "/settings.ini"});
  main.setTickHandler([&] { opener.Tick(); });
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  auto* glance = main.findChild<StateGlance*>(q("监视状态"));
  ASSERT_NE(glance, nullptr);
  EXPECT_EQ(glance->geometry(), MainWindow::kGlanceGeometry);
  EXPECT_EQ(glance->text(), q("正在启动"));

  WatchState state;
  state.queryBody = fromUtf8(Query("崇高石"));
  state.condition = WatchCondition::Unreachable;
  states_.watches = {state, state};
  ASSERT_TRUE(QTest::qWaitFor([&] { return glance->tone() == StateTone::kFailing; }, 5000));
  EXPECT_EQ(glance->text(), q("2 个监视运行中\n无法连接"));
  EXPECT_EQ(glance->accessibleName(), q("监视状态：2 个监视运行中，无法连接"));
  EXPECT_GE(asked, 1);  // read at the tick

  auto* menu = main.findChild<QMenu*>(q("菜单"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[2]->text(), q("监视列表"));
  EXPECT_EQ(opener.window(), nullptr);  // made when first asked for
  menu->actions()[2]->trigger();
  WatchesWindow* watches = opener.window();
  ASSERT_NE(watches, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(watches));
  EXPECT_TRUE(watches->isWindow());

  watches->close();
  input::mouseClick(glance, Qt::LeftButton, glance->rect().center());
  EXPECT_TRUE(watches->isVisible());
  watches->close();
  QShortcut* key = nullptr;
  for (QShortcut* shortcut : main.findChildren<QShortcut*>()) {
    if (shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_L)) key = shortcut;
  }
  ASSERT_NE(key, nullptr);
  emit key->activated();
  EXPECT_TRUE(watches->isVisible());
  EXPECT_EQ(opener.window(), watches);
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
