// The list of hits in the main window at its default size on the offscreen platform:
// the newest hit stays in view while the user watches the end of the list, and the time
// column shows its whole text.

#include "app/ui/list_view.h"

#include <gtest/gtest.h>

#include <QtWidgets/qtestsupport_widgets.h>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <memory>

#include "app/ui/main_window.h"
#include "text/codepage.h"

namespace vantrel {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// The longest time a row can show: every part of the date and time with two digits.
const char* const kLongestTime = "2026年12月31日23时59分59秒";

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<MainWindow>();
    list_ = window_->findChild<ListView*>(q("超级列表框1"));
    ASSERT_TRUE(list_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void append(int rows) {
    for (int i = 0; i < rows; ++i) {
      const int number = next_++;
      list_->appendRow(
          {QString(), q("崇高石"), QString::number(number), q("30 %"), q("备注"), q(kLongestTime)});
    }
    QCoreApplication::processEvents();
  }

  // Whether the whole of the row's line is inside the visible rows area.
  bool fullyVisible(int row) const {
    const QRect line = list_->visualRect(list_->model()->index(row, 1));
    return line.isValid() && list_->viewport()->rect().contains(line);
  }

  std::unique_ptr<MainWindow> window_;
  ListView* list_ = nullptr;
  int next_ = 0;
};

TEST_F(ListViewTest, TheNewestRowComesIntoViewWhileTheViewShowsTheEnd) {
  for (int batch : {1, 5, 30, 1, 40}) {
    SCOPED_TRACE(batch);
    append(batch);
    EXPECT_TRUE(fullyVisible(list_->rowCount() - 1));
  }
  EXPECT_GT(list_->verticalScrollBar()->value(), 0) << "enough rows to scroll";
}

TEST_F(ListViewTest, AViewScrolledUpStaysWhereTheUserLeftIt) {
  append(60);
  QScrollBar* bar = list_->verticalScrollBar();
  for (int position : {0, 10, bar->maximum() - 3}) {
    SCOPED_TRACE(position);
    bar->setValue(position);
    const int firstShown = list_->rowAt(0);
    append(3);
    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(list_->rowAt(0), firstShown);
    EXPECT_FALSE(fullyVisible(list_->rowCount() - 1));
  }
  // Back at the end, the list follows new rows again.
  bar->setValue(bar->maximum());
  append(2);
  EXPECT_TRUE(fullyVisible(list_->rowCount() - 1));
}

TEST_F(ListViewTest, ADeletedOrClearedListStillFollowsNewRows) {
  append(40);
  list_->deleteRow(39);
  append(1);
  EXPECT_TRUE(fullyVisible(list_->rowCount() - 1));
  list_->deleteAllRows();
  append(50);
  EXPECT_TRUE(fullyVisible(49));
}

TEST_F(ListViewTest, TheTimeColumnShowsItsWholeTextInTheWindowsSize) {
  append(60);  // enough rows for the vertical scroll bar to take its room
  const int margin = list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
  const int textWidth = QFontMetrics(list_->font()).horizontalAdvance(q(kLongestTime));
  EXPECT_GE(list_->columnWidth(5), textWidth + 2 * margin)
      << "font " << list_->font().family().toStdString() << " " << list_->font().pointSizeF();
  // The whole column fits in the visible rows area without scrolling sideways.
  EXPECT_EQ(list_->horizontalScrollBar()->value(), 0);
  EXPECT_LE(list_->columnViewportPosition(5) + list_->columnWidth(5), list_->viewport()->width());
  // The other columns keep their order and are not squeezed below their texts.
  for (int column = 1; column < 5; ++column) EXPECT_GE(list_->columnWidth(column), 80) << column;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
