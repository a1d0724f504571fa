// The rows a notification names: each appended row has a serial of its own, handed out at
// once on any thread, and showing a row by its serial brings the window to the front with
// that row selected and copied into the edit boxes, whatever was deleted around it.

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/ui/list_view.h"
#include "app/ui/main_window.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

ListRow Row(const char* category, const char* item, const char* note) {
  return {Text{},           fromUtf8(category), fromUtf8(item),
          fromUtf8("5/20"), fromUtf8(note),     fromUtf8("2026年12月12日10时00分01秒")};
}

class RowSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    window_->setFocusTaker([this](QWidget& window) { focusTakenBy_.push_back(&window); });
    list_ = window_->findChild<ListView*>(QStringLiteral("超级列表框1"));
    for (int i = 0; i < 3; ++i) {
      boxes_[i] = window_->findChild<QLineEdit*>(QStringLiteral("编辑框%1").arg(i + 1));
    }
    ASSERT_TRUE(list_ && boxes_[0] && boxes_[1] && boxes_[2]);
  }

  QStringList Boxes() const { return {boxes_[0]->text(), boxes_[1]->text(), boxes_[2]->text()}; }

  std::unique_ptr<MainWindow> window_;
  ListView* list_ = nullptr;
  std::array<QLineEdit*, 3> boxes_{};
  std::vector<QWidget*> focusTakenBy_;
};

TEST_F(RowSerialTest, ARowIsFoundByItsSerialAfterOthersAreDeleted) {
  const MainWindow::RowSerial first = window_->appendHitRow(Row("通货", "崇高石", "\"一\""), {});
  const MainWindow::RowSerial second = window_->appendHitRow(Row("珠宝", "戒指", "\"二\""), {});
  const MainWindow::RowSerial third = window_->appendHitRow(Row("细剑", "冰剑", "\"三\""), {});
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  QCoreApplication::processEvents();  // the queued rows arrive
  ASSERT_EQ(list_->rowCount(), 3);

  list_->deleteRow(0);
  window_->showRow(third);
  EXPECT_EQ(list_->selectedRow(), 1);
  EXPECT_EQ(Boxes(), (QStringList{"细剑", "冰剑", "\"三\""}));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_EQ(focusTakenBy_, std::vector<QWidget*>{window_.get()});

  window_->showRow(second);
  EXPECT_EQ(list_->selectedRow(), 0);
  EXPECT_EQ(Boxes(), (QStringList{"珠宝", "戒指", "\"二\""}));

  // A row deleted since: the window still comes to the front, and nothing else changes.
  window_->showRow(first);
  EXPECT_EQ(list_->selectedRow(), 0);
  EXPECT_EQ(Boxes(), (QStringList{"珠宝", "戒指", "\"二\""}));
  EXPECT_EQ(focusTakenBy_.size(), 3u);

  // Rows after "清空" get new serials; the old ones name nothing.
  list_->deleteAllRows();
  const MainWindow::RowSerial later = window_->appendHitRow(Row("通货", "神圣石", ""), {});
  EXPECT_GT(later, third);
  QCoreApplication::processEvents();
  window_->showRow(second);
  EXPECT_EQ(list_->selectedRow(), -1);
  window_->showRow(later);
  EXPECT_EQ(list_->selectedRow(), 0);
  EXPECT_EQ(Boxes(), (QStringList{"通货", "神圣石", ""}));
}

TEST_F(RowSerialTest, AMinimisedWindowIsRestored) {
  const MainWindow::RowSerial serial = window_->appendHitRow(Row("通货", "崇高石", ""), {});
  QCoreApplication::processEvents();
  window_->showMinimized();
  ASSERT_TRUE(window_->isMinimized());
  window_->showRow(serial);
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(list_->selectedRow(), 0);
}

TEST_F(RowSerialTest, SerialsFromManyThreadsAtOnceAreAllDifferent) {
  constexpr int kThreads = 4;
  constexpr int kRowsEach = 50;
  std::vector<std::vector<MainWindow::RowSerial>> handedOut(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRowsEach; ++i) {
          handedOut[t].push_back(window_->appendHitRow(Row("通货", "崇高石", ""), {}));
        }
      });
    }
  }
  std::set<MainWindow::RowSerial> all;
  for (const auto& serials : handedOut) all.insert(serials.begin(), serials.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kRowsEach});
  QCoreApplication::processEvents();
  ASSERT_EQ(list_->rowCount(), kThreads * kRowsEach);
  // Each serial names the row its call appended: the last of thread 2 is shown.
  window_->showRow(handedOut[2].back());
  const int shown = list_->selectedRow();
  ASSERT_GE(shown, 0);
  list_->deleteRow(shown);
  window_->showRow(handedOut[2].back());
  EXPECT_EQ(list_->selectedRow(), -1) << "two rows had the same serial";
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
