// The main window driven with real mouse and key events on the offscreen platform.

#include "app/ui/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/list_view.h"
#include "app/ui/qt_text.h"
#include "text/codepage.h"
#include "window_events.h"

namespace vantrel {
namespace {

// Turns a UTF-8 literal into a QString, so the Chinese object names and cell texts below compare
// against what the widgets hold.
QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds one six-cell row for appendRow, converting each literal to Text; cell 0 sits under the
// "#" column and is left empty by the tests here.
ListRow makeRow(const char* c0, const char* c1, const char* c2, const char* c3, const char* c4,
                const char* c5) {
  return {fromUtf8(c0), fromUtf8(c1), fromUtf8(c2), fromUtf8(c3), fromUtf8(c4), fromUtf8(c5)};
}

class MainWindowTest : public ::testing::Test {
 protected:
  // Each test gets a fresh window. The hot-key starter is replaced by a counter, so the timer test
  // can see how often showing the window asks for it. Controls are found by object name, so a
  // renamed control fails here rather than inside a test.
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->setHotkeyStarter([this] { ++hotkeyStarts_; });
    list_ = window_->findChild<ListView*>(q("超级列表框1"));
    for (int i = 0; i < 3; ++i) {
      boxes_[i] = window_->findChild<QLineEdit*>(q("编辑框") + QString::number(i + 1));
    }
    menu_ = window_->findChild<QMenu*>(q("菜单"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null control
    // pointer.
    ASSERT_TRUE(list_ && boxes_[0] && boxes_[1] && boxes_[2] && menu_);
  }

  // Waits until the offscreen platform reports the window exposed, so geometry, visibility and
  // click positions read afterwards belong to a laid-out window.
  void showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Appends through the thread-safe port and lets the queued rows arrive.
  void append(const std::vector<ListRow>& rows) {
    for (const ListRow& row : rows) window_->appendRow(row);
    // Without this the appended rows would still be queued and rowCount would read 0.
    QCoreApplication::processEvents();
  }

  // Columns 1, 2 and 4 differ in every row, so a box check shows which row was copied; row 2's
  // empty column 4 checks that an empty cell empties box 3.
  void appendThreeRows() {
    append({
        makeRow("", "崇高石", "头盔 A", "30 %", "\"~price 1 chaos\"", "2026-12-12 10:00:01"),
        makeRow("", "神圣石", "戒指 B", "40 %", "\"~b/o 2 divine\"", "2026-12-12 10:00:02"),
        makeRow("", "混沌石", "项链 C", "50 %", "", "2026-12-12 10:00:03"),
    });
  }

  // Gives a cell's centre in viewport coordinates, the space that click() sends its events in; it
  // is meaningful only for rows that exist.
  QPoint cellCentre(int row, int column) const {
    return list_->visualRect(list_->model()->index(row, column)).center();
  }

  // Events go to the viewport rather than the ListView, because an item view takes its mouse input
  // on its viewport.
  void click(Qt::MouseButton button, QPoint inViewport) {
    input::mouseClick(list_->viewport(), button, inViewport);
  }

  QStringList boxTexts() const { return {boxes_[0]->text(), boxes_[1]->text(), boxes_[2]->text()}; }

  std::unique_ptr<MainWindow> window_;
  ListView* list_ = nullptr;
  // boxes_[i] is 编辑框i+1, while editBoxText counts boxes from 1, so boxes_[0] is what
  // editBoxText(1) reads.
  std::array<QLineEdit*, 3> boxes_{};
  QMenu* menu_ = nullptr;
  // Counts calls to the hot-key starter installed in SetUp.
  int hotkeyStarts_ = 0;
};

TEST_F(MainWindowTest, WindowHasItsCaptionFixedSizeAndNoMaximizeButton) {
  EXPECT_EQ(window_->windowTitle(), q("Vantrel"));
  // Equal minimum and maximum sizes fix the client area at 616 x 616.
  EXPECT_EQ(window_->minimumSize(), QSize(616, 616));
  EXPECT_EQ(window_->maximumSize(), QSize(616, 616));
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowStaysOnTopHint));

  showWindow();
  // Centred: the outer 622 x 645 box sits in the middle of the screen's free area.
  const QRect area = window_->screen()->availableGeometry();
  // kOuterSize is the size with the frame, which is what is centred. One pixel of slack covers
  // rounding when the free area and the box differ by an odd number of pixels.
  const QRect outer(window_->pos(), MainWindow::kOuterSize);
  EXPECT_LE(std::abs(outer.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(outer.center().y() - area.center().y()), 1);
}

TEST_F(MainWindowTest, ControlsSitAtTheirPlacesWithTheirTexts) {
  struct Control {
    const char* name;
    QRect geometry;
    const char* text;
  };
  // Geometries are client coordinates. The table is ordered not by position but in the order the
  // window must hold the controls, which is checked below.
  const Control controls[] = {
      {"标签1", {344, 552, 64, 40}, "Tessary"}, {"编辑框2", {8, 507, 112, 40}, ""},
      {"编辑框3", {8, 555, 336, 37}, ""},       {"编辑框1", {8, 467, 112, 37}, ""},
      {"按钮1", {128, 468, 264, 76}, "清空"},   {"超级列表框1", {0, 8, 616, 451}, nullptr},
  };
  showWindow();
  QList<QWidget*> order;
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    auto* widget = window_->findChild<QWidget*>(q(c.name));
    ASSERT_NE(widget, nullptr);
    order.append(widget);
    EXPECT_EQ(widget->geometry(), c.geometry);
    EXPECT_TRUE(widget->isVisible());
    // The list's nullptr text is never passed to q(), since the list matches none of these three
    // casts.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), q(c.text));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      EXPECT_EQ(edit->text(), q(c.text));
      EXPECT_FALSE(edit->isReadOnly());
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), q(c.text));
    }
  }
  // The window holds the controls in the table's order.
  QList<QWidget*> held;
  // children() keeps child widgets in the order they became children, so filtering it down to the
  // table's controls checks that order.
  for (QObject* child : window_->children()) {
    if (auto* widget = qobject_cast<QWidget*>(child); widget && order.contains(widget)) {
      held.append(widget);
    }
  }
  EXPECT_EQ(held, order);

  EXPECT_EQ(menu_->title(), q("菜单"));
  // ASSERT before indexing, so a shorter menu fails here instead of reading past the end.
  ASSERT_EQ(menu_->actions().size(), 3);
  EXPECT_EQ(menu_->actions()[0]->text(), q("删除"));
  EXPECT_EQ(menu_->actions()[1]->text(), q("价格走势"));
  EXPECT_EQ(menu_->actions()[2]->text(), q("监视列表"));
  EXPECT_FALSE(menu_->isVisible());

  // The watches' state at a glance sits in the free space right of "清空", inside the
  // window and clear of every other control, and takes no place in the tab order.
  auto* glance = window_->findChild<QWidget*>(q("监视状态"));
  ASSERT_NE(glance, nullptr);
  EXPECT_TRUE(glance->isVisible());
  EXPECT_TRUE(QRect(QPoint(0, 0), MainWindow::kClientSize).contains(glance->geometry()));
  // 392 is the right edge of 按钮1: 128 + 264.
  EXPECT_GE(glance->geometry().left(), 392);
  for (QWidget* control : order) {
    EXPECT_FALSE(glance->geometry().intersects(control->geometry()))
        << control->objectName().toStdString();
  }
  EXPECT_EQ(glance->focusPolicy(), Qt::NoFocus);
}

TEST_F(MainWindowTest, ListHasSixColumnsAndOnlySelectsWholeSingleRows) {
  struct Column {
    const char* title;
    int width;
    Qt::Alignment horizontal;
  };
  // Narrower than 100, 100, 100, 150, 200, so that column 5 shows whole (list_view_test).
  const Column columns[] = {{"#", 20, Qt::AlignLeft},     {"1", 85, Qt::AlignHCenter},
                            {"2", 85, Qt::AlignHCenter},  {"3", 85, Qt::AlignHCenter},
                            {"4", 135, Qt::AlignHCenter}, {"5", 190, Qt::AlignHCenter}};
  showWindow();
  appendThreeRows();
  ASSERT_EQ(list_->columnCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list_->horizontalHeaderItem(i)->text(), q(columns[i].title));
    EXPECT_EQ(list_->columnWidth(i), columns[i].width);
    // textAlignment returns an int. Masking with AlignHorizontal_Mask leaves the vertical part
    // unchecked.
    const auto cellAlignment = Qt::Alignment(list_->item(0, i)->textAlignment());
    EXPECT_EQ(cellAlignment & Qt::AlignHorizontal_Mask, columns[i].horizontal);
    EXPECT_FALSE(list_->item(0, i)->flags().testFlag(Qt::ItemIsEditable));
  }
  EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list_->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list_->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(list_->showGrid());
  EXPECT_FALSE(list_->isSortingEnabled());
  EXPECT_TRUE(list_->horizontalHeader()->isVisible());
  EXPECT_FALSE(list_->horizontalHeader()->sectionsMovable());

  // Clicking any cell selects its whole row; a double click edits nothing.
  click(Qt::LeftButton, cellCentre(1, 5));
  EXPECT_EQ(list_->selectedRow(), 1);
  // Six selected indexes are the six cells of the one row.
  EXPECT_EQ(list_->selectionModel()->selectedIndexes().size(), 6);
  input::mouseDoubleClick(list_->viewport(), Qt::LeftButton, cellCentre(1, 2));
  EXPECT_TRUE(list_->viewport()->findChildren<QLineEdit*>().isEmpty());  // no in-place editor
  EXPECT_EQ(list_->cellText(1, 2), q("戒指 B"));

  // A header click neither sorts, selects nor copies.
  boxes_[0]->setText(q("kept"));
  QHeaderView* header = list_->horizontalHeader();
  // The x lands 10 pixels inside column 2's header section, which starts 105 pixels in (20 + 85)
  // when the header is not scrolled.
  input::mouseClick(header->viewport(), Qt::LeftButton,
                    QPoint(header->sectionViewportPosition(2) + 10, header->height() / 2));
  EXPECT_EQ(list_->selectedRow(), 1);
  EXPECT_EQ(boxes_[0]->text(), q("kept"));
  // Rows 0 and 2 keep their places, so no sort took place.
  EXPECT_EQ(list_->cellText(0, 2), q("头盔 A"));
  EXPECT_EQ(list_->cellText(2, 2), q("项链 C"));
}

TEST_F(MainWindowTest, LeftClickCopiesCellsOneTwoAndFourOfTheSelectedRow) {
  showWindow();
  appendThreeRows();
  // Clicking column 3 of row 0 still fills the boxes from columns 1, 2 and 4, whichever cell was
  // hit.
  click(Qt::LeftButton, cellCentre(0, 3));
  EXPECT_EQ(boxTexts(), QStringList({q("崇高石"), q("头盔 A"), q("\"~price 1 chaos\"")}));

  // Column 0 selects the row too, and row 2's empty column 4 empties box 3.
  click(Qt::LeftButton, cellCentre(2, 0));
  EXPECT_EQ(boxTexts(), QStringList({q("混沌石"), q("项链 C"), q("")}));

  // The hot-key thread reads the same texts, as code page 936 Text.
  Text seen;
  // editBoxText runs off the interface thread here. Joining before the check lets seen be read
  // without a race.
  std::thread reader([&] { seen = window_->editBoxText(1); });
  reader.join();
  EXPECT_EQ(seen, fromUtf8("混沌石"));
}

TEST_F(MainWindowTest, ClickOnEmptySpaceBelowTheRowsSelectsNothingAndEmptiesTheBoxes) {
  showWindow();
  appendThreeRows();
  click(Qt::LeftButton, cellCentre(1, 2));
  ASSERT_EQ(list_->selectedRow(), 1);

  // Five pixels above the bottom of the 451-pixel list lies below three rows. The ASSERT confirms
  // that no row is there, so the click really lands on empty space.
  const QPoint belowRows(cellCentre(2, 2).x(), list_->viewport()->height() - 5);
  ASSERT_FALSE(list_->indexAt(belowRows).isValid());
  click(Qt::LeftButton, belowRows);
  EXPECT_EQ(list_->selectedRow(), -1);
  EXPECT_EQ(boxTexts(), QStringList({"", "", ""}));
  // The hot-key side sees the emptied box 1 as an empty Text as well.
  EXPECT_EQ(window_->editBoxText(1), Text());
}

TEST_F(MainWindowTest, ArrowKeysMoveTheSelectionWithoutCopying) {
  showWindow();
  appendThreeRows();
  click(Qt::LeftButton, cellCentre(0, 1));
  ASSERT_EQ(boxes_[0]->text(), q("崇高石"));

  // Two Down presses from row 0 reach row 2, while the boxes keep the texts copied by the click on
  // row 0.
  input::keyClick(list_, Qt::Key_Down);
  input::keyClick(list_, Qt::Key_Down);
  EXPECT_EQ(list_->selectedRow(), 2);
  EXPECT_EQ(boxTexts(), QStringList({q("崇高石"), q("头盔 A"), q("\"~price 1 chaos\"")}));
  input::keyClick(list_, Qt::Key_Up);
  EXPECT_EQ(list_->selectedRow(), 1);
  EXPECT_EQ(boxes_[0]->text(), q("崇高石"));
}

TEST_F(MainWindowTest, RightClickPopsUpDeleteThatDeletesTheSelectedRow) {
  showWindow();
  appendThreeRows();
  click(Qt::LeftButton, cellCentre(0, 2));  // fill the boxes from row 0
  const QPoint at = cellCentre(1, 1);
  // A right click also selects the row under it, but unlike the left click it does not refill the
  // boxes.
  click(Qt::RightButton, at);
  EXPECT_EQ(list_->selectedRow(), 1);
  ASSERT_TRUE(menu_->isVisible());
  // The menu opens 3 pixels right of and below the clicked point, mapped to global coordinates: a
  // click at viewport point p puts the menu at mapToGlobal(p) + (3, 3).
  EXPECT_EQ(menu_->pos(), list_->viewport()->mapToGlobal(at) + QPoint(3, 3));
  EXPECT_EQ(menu_->parentWidget(), window_.get());

  QAction* remove = menu_->actions().at(0);
  // Clicking the action's centre inside the menu goes the way a user's click does, and it closes
  // the menu.
  input::mouseClick(menu_, Qt::LeftButton, menu_->actionGeometry(remove).center());
  EXPECT_FALSE(menu_->isVisible());
  // Row 1 is gone, and the former row 2 moves up to index 1.
  ASSERT_EQ(list_->rowCount(), 2);
  EXPECT_EQ(list_->cellText(0, 1), q("崇高石"));
  EXPECT_EQ(list_->cellText(1, 1), q("混沌石"));
  EXPECT_EQ(boxes_[0]->text(), q("崇高石"));  // the boxes keep their text

  // Nothing is selected after the deletion, so a second "删除" deletes nothing.
  EXPECT_EQ(list_->selectedRow(), -1);
  // trigger() fires the action directly, with no menu open.
  remove->trigger();
  EXPECT_EQ(list_->rowCount(), 2);
}

TEST_F(MainWindowTest, DeleteWithNoRowSelectedDeletesNothing) {
  showWindow();
  appendThreeRows();
  // A right click below the rows clears the selection, as the left click does.
  click(Qt::RightButton, QPoint(cellCentre(0, 1).x(), list_->viewport()->height() - 5));
  EXPECT_EQ(list_->selectedRow(), -1);
  // The menu is hidden by hand, so the deletion is tried with no pop-up left open.
  menu_->hide();
  menu_->actions().at(0)->trigger();
  EXPECT_EQ(list_->rowCount(), 3);

  // Index edges of the list operations: nothing happens, nothing is read.
  list_->deleteRow(-1);
  list_->deleteRow(3);
  EXPECT_EQ(list_->rowCount(), 3);
  EXPECT_EQ(list_->cellText(-1, 1), QString());
  EXPECT_EQ(list_->cellText(3, 1), QString());
  // Column 6 is one past the last of the six columns.
  EXPECT_EQ(list_->cellText(0, 6), QString());
}

TEST_F(MainWindowTest, ClearEmptiesTheListAndKeepsTheBoxes) {
  showWindow();
  appendThreeRows();
  click(Qt::LeftButton, cellCentre(1, 1));
  auto* button = window_->findChild<QPushButton*>(q("按钮1"));
  input::mouseClick(button, Qt::LeftButton, button->rect().center());
  EXPECT_EQ(list_->rowCount(), 0);
  // The boxes keep row 1's texts from the click before the list was emptied.
  EXPECT_EQ(boxTexts(), QStringList({q("神圣石"), q("戒指 B"), q("\"~b/o 2 divine\"")}));
  // The list still takes rows after being emptied.
  append({makeRow("", "x", "y", "z", "w", "v")});
  EXPECT_EQ(list_->rowCount(), 1);
}

TEST_F(MainWindowTest, LongCellIsCutAndTheWindowKeepsAnswering) {
  showWindow();
  // A note of 1 MB: 524288 two-byte characters, then one more.
  std::string note;
  // Each 注 is three UTF-8 bytes but one QString character, so the note holds 524288 characters
  // plus "!", and the cut counts characters.
  for (int i = 0; i < (1 << 19); ++i) note += "注";
  note += "!";
  append({makeRow("", "a", "b", "c", note.c_str(), "d")});
  QCoreApplication::processEvents();

  // The cell keeps its first 999 characters and says that it was cut.
  const QString expected = QString::fromStdString(note).left(999) + q("…");
  EXPECT_EQ(list_->cellText(0, 4), expected);
  click(Qt::LeftButton, cellCentre(0, 1));
  EXPECT_EQ(boxes_[2]->text(), expected);
  // editBoxText(3) reads boxes_[2], and it matches the cut cell text.
  EXPECT_EQ(window_->editBoxText(3), fromQString(expected));

  // The window still takes typing while the row is on screen, and the hot-key thread
  // reads what was typed.
  boxes_[0]->clear();
  // The box needs focus before keyClicks so the typed keys reach it.
  boxes_[0]->setFocus();
  input::keyClicks(boxes_[0], q("typed"));
  Text seen;
  std::thread reader([&] { seen = window_->editBoxText(1); });
  reader.join();
  EXPECT_EQ(seen, fromUtf8("typed"));
}

TEST_F(MainWindowTest, EditBoxTextFollowsTypingAndIgnoresOtherBoxNumbers) {
  showWindow();
  boxes_[1]->setFocus();
  input::keyClicks(boxes_[1], q("abc"));
  // insert() adds 石 after "abc" with no key event, and editBoxText still sees it.
  boxes_[1]->insert(q("石"));
  struct Case {
    int box;
    Text expected;
  };
  // Only box 2 (boxes_[1]) holds text. Boxes 1 and 3 exist but are empty, and 0, 4 and -1 lie
  // outside 1 to 3; all of these read as an empty Text.
  const Case cases[] = {{0, {}}, {1, {}}, {2, fromUtf8("abc石")}, {3, {}}, {4, {}}, {-1, {}}};
  for (const Case& c : cases) {
    Text seen;
    // Each case reads from a thread of its own, as the hot-key thread would.
    std::thread reader([&] { seen = window_->editBoxText(c.box); });
    reader.join();
    EXPECT_EQ(seen, c.expected) << "box " << c.box;
  }
}

TEST_F(MainWindowTest, ClipboardTextIsSetOnTheInterfaceThread) {
  showWindow();
  // The writer runs and is joined before the clipboard is read. processEvents then lets the work
  // sent to the interface thread run.
  std::thread writer([&] { window_->setClipboardText(fromUtf8("崇高石 30%")); });
  writer.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), q("崇高石 30%"));
}

TEST_F(MainWindowTest, RowsAppendedFromEightThreadsStayWholeWhileRowsAreDeleted) {
  constexpr int kThreads = 8;
  constexpr int kRowsEach = 250;
  showWindow();
  std::atomic<int> running{kThreads};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int k = 0; k < kRowsEach; ++k) {
        // Each row gets an id unique across all threads, t * 250 + k (thread 3's row 10 is 行760).
        // All six cells carry it, so a row mixed from two appends would show.
        const Text id = fromUtf8("行" + std::to_string(t * kRowsEach + k));
        window_->appendRow({id, id, id, id, id, id});
        // Yielding now and then mixes the threads' appends more finely.
        if (k % 16 == 0) std::this_thread::yield();
      }
      --running;
    });
  }

  std::set<QString> seen;
  int deleted = 0;
  // Rows arrive only during processEvents, so checking right after it sees every new row before
  // any deletion. ASSERT inside this void lambda returns from the lambda only.
  auto checkRowsWhole = [&] {
    for (int r = 0; r < list_->rowCount(); ++r) {
      const QString id = list_->cellText(r, 0);
      ASSERT_FALSE(id.isEmpty()) << "row " << r;
      for (int c = 1; c < 6; ++c) ASSERT_EQ(list_->cellText(r, c), id) << "row " << r;
      seen.insert(id);
    }
  };
  // The loop goes on while any writer runs and for at least three rounds, so rows queued late are
  // still taken in and checked.
  for (int round = 0; running > 0 || round < 3; ++round) {
    QCoreApplication::processEvents();
    checkRowsWhole();
    const int before = list_->rowCount();
    // Every 50th round clears the list. Other rounds delete one row at (round * 7) mod count; for
    // example, round 3 with 10 rows selects row 1, which spreads deletions over all positions.
    if (round % 50 == 49) {
      window_->OnClearClicked();
    } else if (before > 0) {
      list_->selectRow((round * 7) % before);
      window_->OnDeleteChosen();
    }
    // rowCount is read after the delete and before the next processEvents, so the drop counts only
    // rows removed this round.
    deleted += before - list_->rowCount();
    // Once every writer has finished, an extra processEvents drains the rows still queued.
    if (running == 0) QCoreApplication::processEvents();
  }
  for (auto& writer : writers) writer.join();
  QCoreApplication::processEvents();
  checkRowsWhole();
  // Every appended row is either still listed or counted as deleted, so none was lost or added
  // twice.
  EXPECT_EQ(deleted + list_->rowCount(), kThreads * kRowsEach);
  // 2000 distinct ids were seen whole, so each row passed a check before it could be deleted.
  EXPECT_EQ(static_cast<int>(seen.size()), kThreads * kRowsEach);
}

// The window's timer starts when the window is first shown and ticks once a second; the
// watches run on the engine's own clock, the tick only refreshes what the window shows.
TEST_F(MainWindowTest, TimerTicksOnceASecondFromTheFirstShow) {
  auto* timer = window_->findChild<QTimer*>(q("时钟1"));
  ASSERT_NE(timer, nullptr);
  // Before the first show the timer is idle and the starter has not been called.
  EXPECT_FALSE(timer->isActive());
  EXPECT_EQ(hotkeyStarts_, 0);

  QElapsedTimer clock;
  std::vector<qint64> ticks;
  // The handler records the time since the clock started for each tick.
  window_->setTickHandler([&] { ticks.push_back(clock.elapsed()); });
  clock.start();
  showWindow();
  EXPECT_EQ(hotkeyStarts_, 1);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);

  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 1; }, 3000));
  // The first tick comes no sooner than about a second after the show (1 ms of slack), not at
  // once.
  EXPECT_GE(ticks[0], 999);

  // Showing the window again starts nothing new.
  window_->hide();
  window_->show();
  EXPECT_EQ(hotkeyStarts_, 1);
  // The timer goes on ticking after a hide and a new show.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.size() >= 2; }, 3000));
}

TEST(MainWindowFontTest, SimplifiedChineseFontIsAvailable) {
  // Checks that the font database lists at least one family for Simplified Chinese writing.
  EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  // This is set before QApplication is made, as the platform is chosen when the application
  // starts. QApplication also takes its own arguments out of argc and argv before gtest parses
  // them.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
