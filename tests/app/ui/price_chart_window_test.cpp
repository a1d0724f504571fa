// The price chart: opened from the list's pop-up menu or the watch menu for the right
// watch, and drawing its points, limit and hits (read back from the chart's series).

#include "app/ui/price_chart_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScatterSeries>
#include <QShortcut>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/ui/list_view.h"
#include "app/ui/main_window.h"
#include "app/ui/price_chart_data.h"
#include "app/ui/price_chart_opener.h"
#include "support/child_process.h"
#include "text/codepage.h"
#include "window_events.h"

namespace vantrel {
namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr HistoryTime kNow = 1797069600000LL;  // 2026-12-12 10:00:00 UTC
// Times are milliseconds since the epoch, the unit the axes are compared in through
// toMSecsSinceEpoch.
constexpr HistoryTime kMinute = 60 * 1000;

// The history of two watches, kept in memory.
struct FakeHistory {
  // Each PricePoint is {since, until, price}. The helmet held 120 from 50 to 30 minutes before
  // kNow, then 95 from 20 minutes before up to kNow.
  std::map<std::string, std::vector<PricePoint>> points{
      {"q-helmet",
       {{kNow - 50 * kMinute, kNow - 30 * kMinute, 120}, {kNow - 20 * kMinute, kNow, 95}}},
      {"q-ring", {{kNow - 10 * kMinute, kNow - 5 * kMinute, 30}}},
  };
  // Returns the two lookups the chart reads history through: all points still seen at or after
  // from, and the since of the first such point, or nullopt when there is none.
  PriceChartWindow::Source source() {
    return {[this](const Text& key, HistoryTime from) {
              std::vector<PricePoint> found;
              // operator[] adds an empty list for an unknown key, so an unknown watch reads as no
              // history.
              for (const PricePoint& p : points[key.bytes()]) {
                // A point counts if it lasted into the range, even when it began before from.
                if (p.until >= from) found.push_back(p);
              }
              return found;
            },
            [this](const Text& key, HistoryTime from) -> std::optional<HistoryTime> {
              for (const PricePoint& p : points[key.bytes()]) {
                if (p.until >= from) return p.since;
              }
              return std::nullopt;
            }};
  }
};

// Builds expected series points from (time, price) pairs, turning both into the doubles QPointF
// stores.
QList<QPointF> Line(std::initializer_list<std::pair<HistoryTime, int>> vertices) {
  QList<QPointF> line;
  for (const auto& [x, y] : vertices) line.push_back(QPointF(double(x), double(y)));
  return line;
}

class PriceChartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list menu and the watch menu call this opener with a watch key. It builds the chart into
    // chart_ with the name and limit looked up here, the fake history, and now_ as its clock.
    window_.setChartOpener([this](const Text& key) {
      const std::map<std::string, std::pair<const char*, int>> watches{
          {"q-ring", {"1 戒指", 40}}, {"q-helmet", {"2 头盔", 100}}};
      // at() throws for any key but these two, so an unexpected key fails the test.
      const auto& [name, limit] = watches.at(key.bytes());
      chart_ = std::make_unique<PriceChartWindow>(PriceChartWindow::WatchInfo{key, q(name), limit},
                                                  history_.source(), [this] { return now_; });
    });
    window_.setWatchChoices([] {
      return std::vector<MainWindow::WatchChoice>{{fromUtf8("q-ring"), q("1 戒指")},
                                                  {fromUtf8("q-helmet"), q("2 头盔")}};
    });
    list_ = window_.findChild<ListView*>(q("超级列表框1"));
    menu_ = window_.findChild<QMenu*>(q("菜单"));
    ASSERT_TRUE(list_ && menu_);
  }

  QPoint rowCentre(int row) const {
    return list_->visualRect(list_->model()->index(row, 2)).center();
  }

  FakeHistory history_;
  // now_ is read through the clock lambda each time the chart builds or refreshes, so changing it
  // moves the chart's end.
  HistoryTime now_ = kNow;
  MainWindow window_;
  ListView* list_ = nullptr;
  QMenu* menu_ = nullptr;
  // Declared last, so it is destroyed first, before the window and the history its lambdas point
  // at.
  std::unique_ptr<PriceChartWindow> chart_;
};

TEST_F(PriceChartWindowTest, OpensFromThePopUpMenuForTheClickedRowsWatch) {
  window_.show();
  window_.appendWatchRow({Text{}, fromUtf8("戒指")}, fromUtf8("q-ring"));
  window_.appendWatchRow({Text{}, fromUtf8("头盔")}, fromUtf8("q-helmet"));
  QCoreApplication::processEvents();
  EXPECT_EQ(list_->cellText(1, 1), q("头盔"));
  // watchKeyOf ties the list row to the key passed to appendWatchRow.
  EXPECT_EQ(list_->watchKeyOf(1), QByteArray("q-helmet"));

  input::mouseClick(list_->viewport(), Qt::RightButton, rowCentre(1));
  ASSERT_TRUE(menu_->isVisible());
  // Index 1 of the pop-up menu is 价格走势; the text is asserted before clicking.
  QAction* history = menu_->actions().at(1);
  ASSERT_EQ(history->text(), q("价格走势"));
  input::mouseClick(menu_, Qt::LeftButton, menu_->actionGeometry(history).center());

  ASSERT_TRUE(chart_);
  EXPECT_EQ(chart_->watchKey(), fromUtf8("q-helmet"));
  EXPECT_EQ(chart_->windowTitle(), q("价格走势 — 2 头盔"));
  // The hour that the history fills: both levels, the second one a hit below the limit of
  // 100.
  EXPECT_EQ(chart_->span(), PriceChartWindow::Span::Hour);
  // Each level becomes two points, at its since and its until, so the line runs flat at 120 from
  // -50 to -30 minutes and then steps to 95 at -20.
  EXPECT_EQ(chart_->priceSeries()->points(), Line({{kNow - 50 * kMinute, 120},
                                                   {kNow - 30 * kMinute, 120},
                                                   {kNow - 20 * kMinute, 95},
                                                   {kNow, 95}}));
  // The limit of 100 from the opener's table spans the whole hour on the axis.
  EXPECT_EQ(chart_->limitSeries()->points(), Line({{kNow - 60 * kMinute, 100}, {kNow, 100}}));
  // Only the 95 level lies below the limit of 100, and its hit is marked at its since.
  EXPECT_EQ(chart_->hitSeries()->points(), Line({{kNow - 20 * kMinute, 95}}));
  EXPECT_EQ(chart_->timeAxis()->max().toMSecsSinceEpoch(), kNow);
  EXPECT_EQ(chart_->timeAxis()->min().toMSecsSinceEpoch(), kNow - 60 * kMinute);
}

TEST_F(PriceChartWindowTest, TheWatchMenuOpensAnyWatchWhenTheListIsEmpty) {
  window_.show();
  // Both ways of reaching the watch menu run on the same window. chart_ is reset first, so
  // ASSERT_TRUE(chart_) proves this pass opened a chart.
  for (bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Ctrl+H" : "pop-up menu on empty space");
    chart_.reset();
    auto* watchMenu = window_.findChild<QMenu*>(q("价格走势菜单"));
    ASSERT_TRUE(watchMenu);
    if (byKey) {
      // findChild without a name takes the first QShortcut the window has.
      QShortcut* key = window_.findChild<QShortcut*>();
      ASSERT_TRUE(key);
      EXPECT_EQ(key->key(), QKeySequence(Qt::CTRL | Qt::Key_H));
      // Emitting activated() fires the shortcut's signal directly, with no key event.
      emit key->activated();
    } else {
      // The list has no rows, so (300, 300) is empty space.
      input::mouseClick(list_->viewport(), Qt::RightButton, QPoint(300, 300));
      ASSERT_TRUE(menu_->isVisible());
      menu_->actions().at(1)->trigger();
      menu_->hide();
    }
    ASSERT_TRUE(watchMenu->isVisible());
    ASSERT_EQ(watchMenu->actions().size(), 2);
    EXPECT_EQ(watchMenu->actions()[0]->text(), q("1 戒指"));
    watchMenu->actions()[0]->trigger();
    watchMenu->hide();
    ASSERT_TRUE(chart_);
    EXPECT_EQ(chart_->watchKey(), fromUtf8("q-ring"));
    EXPECT_EQ(chart_->priceSeries()->points(),
              Line({{kNow - 10 * kMinute, 30}, {kNow - 5 * kMinute, 30}}));
    // The ring's one level at 30 is below its limit of 40, so it is a hit.
    EXPECT_EQ(chart_->hitSeries()->points(), Line({{kNow - 10 * kMinute, 30}}));
  }
}

TEST_F(PriceChartWindowTest, FollowsTheSpanSwitchAndNewChecksWhileOpen) {
  window_.setChartOpener({});
  PriceChartWindow chart({fromUtf8("q-helmet"), q("2 头盔"), 100}, history_.source(),
                         [this] { return now_; });
  auto* hour = chart.findChild<QPushButton*>(q("1小时"));
  ASSERT_TRUE(hour);
  // Choosing the hour by its button starts the axis one hour before kNow.
  hour->click();
  EXPECT_EQ(chart.span(), PriceChartWindow::Span::Hour);
  EXPECT_EQ(chart.timeAxis()->min().toMSecsSinceEpoch(), kNow - 60 * kMinute);

  // A minute later the helmet's price has been seen again, then fell further.
  now_ = kNow + kMinute;
  auto& helmet = history_.points["q-helmet"];
  // The last helmet level now ends 30 seconds after kNow, and a new level at 90 begins 40 seconds
  // after it.
  helmet.back().until = kNow + 30000;
  helmet.push_back({kNow + 40000, kNow + kMinute, 90});
  chart.refresh();
  EXPECT_EQ(chart.priceSeries()->points(), Line({{kNow - 50 * kMinute, 120},
                                                 {kNow - 30 * kMinute, 120},
                                                 {kNow - 20 * kMinute, 95},
                                                 {kNow + 30000, 95},
                                                 {kNow + 40000, 90},
                                                 {kNow + kMinute, 90}}));
  // The new 90 level is below 100, so it is a second hit.
  EXPECT_EQ(chart.hitSeries()->points(), Line({{kNow - 20 * kMinute, 95}, {kNow + 40000, 90}}));
  EXPECT_EQ(chart.timeAxis()->max().toMSecsSinceEpoch(), kNow + kMinute);

  // Half an hour later the first level has left the hour shown.
  now_ = kNow + 35 * kMinute;
  chart.refresh();
  // The hour shown is now kNow - 25 min to kNow + 35 min. The 120 level ended at -30 minutes and
  // drops out, so the line starts at the 95 level's since, -20 minutes.
  EXPECT_EQ(chart.priceSeries()->points().front(), QPointF(double(kNow - 20 * kMinute), 95));
}

TEST_F(PriceChartWindowTest, OpensOnTheSpanItsDataFills) {
  constexpr HistoryTime kHour = 60 * kMinute;
  constexpr HistoryTime kDay = 24 * kHour;
  struct Case {
    const char* name;
    std::vector<PricePoint> points;
    PriceChartWindow::Span span;
  };
  // The cases tie the opening span to how far back the earliest level still seen within the last
  // week began: under an hour opens Hour, five hours Day, three days or more Week. A level that
  // ended 29 days ago does not count.
  const std::vector<Case> cases{
      {"no history yet", {}, PriceChartWindow::Span::Hour},
      {"younger than an hour", {{kNow - 59 * kMinute, kNow, 5}}, PriceChartWindow::Span::Hour},
      {"five hours",
       {{kNow - 5 * kHour, kNow - kHour, 5}, {kNow, kNow, 6}},
       PriceChartWindow::Span::Day},
      {"three days",
       {{kNow - 3 * kDay, kNow - 3 * kDay, 5}, {kNow, kNow, 6}},
       PriceChartWindow::Span::Week},
      {"a month, still seen a week ago",
       {{kNow - 30 * kDay, kNow - 6 * kDay, 5}},
       PriceChartWindow::Span::Week},
      {"a month ago, then only the last hour",
       {{kNow - 30 * kDay, kNow - 29 * kDay, 5}, {kNow - 30 * kMinute, kNow, 6}},
       PriceChartWindow::Span::Hour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the ring's history and builds a new chart, since the span is chosen when
    // the chart opens.
    history_.points["q-ring"] = c.points;
    PriceChartWindow chart({fromUtf8("q-ring"), q("1 戒指"), 40}, history_.source(),
                           [this] { return now_; });
    EXPECT_EQ(chart.span(), c.span);
    EXPECT_EQ(chart.timeAxis()->min().toMSecsSinceEpoch(),
              kNow - (c.span == PriceChartWindow::Span::Hour  ? kHour
                      : c.span == PriceChartWindow::Span::Day ? kDay
                                                              : 7 * kDay));
    // The button that matches the chosen span must be shown checked.
    const auto* button =
        chart.findChild<QPushButton*>(q(c.span == PriceChartWindow::Span::Hour  ? "1小时"
                                        : c.span == PriceChartWindow::Span::Day ? "1天"
                                                                                : "1周"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isChecked());
  }
}

TEST_F(PriceChartWindowTest, TheOpenerNamesEachWatchByItsNumberCategoryAndSuffix) {
  window_.setChartOpener({});
  testing::TempFolder folder;  // no history there yet: the charts open empty
  // Fields here are number, key, category, suffix and limit. The helmet has no suffix, so its name
  // is "7 头盔" with no space at the end.
  std::vector<ChartWatch> watches{{5, fromUtf8("q-ring"), fromUtf8("通货"), fromUtf8("崇高"), 40},
                                  {7, fromUtf8("q-helmet"), fromUtf8("头盔"), {}, 100}};
  // The watch function captures watches by reference, so the pop_back below is seen by later
  // lookups.
  PriceChartOpener opener(&window_, std::filesystem::path(folder.path()) / "history.sqlite3",
                          [&watches] { return watches; });
  const std::vector<MainWindow::WatchChoice> choices = opener.Choices();
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].watchKey, fromUtf8("q-ring"));
  EXPECT_EQ(choices[0].name, q("5 通货 崇高"));
  EXPECT_EQ(choices[1].name, q("7 头盔"));

  PriceChartWindow* ring = opener.Open(fromUtf8("q-ring"));
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->windowTitle(), q("价格走势 — 5 通货 崇高"));
  EXPECT_EQ(ring->limitSeries()->points().front().y(), 40);
  EXPECT_TRUE(ring->priceSeries()->points().isEmpty());
  EXPECT_EQ(opener.Open(fromUtf8("q-ring")), ring);  // raised, not opened twice

  // A watch the file no longer has: no number to name it by, no limit to draw.
  watches.pop_back();
  // The helmet is looked up again through the lambda, which now returns only the ring.
  PriceChartWindow* helmet = opener.Open(fromUtf8("q-helmet"));
  ASSERT_TRUE(helmet);
  EXPECT_EQ(helmet->windowTitle(), q("价格走势 — (不在当前列表)"));
  EXPECT_TRUE(helmet->limitSeries()->points().isEmpty());
}

TEST(ChartLinesTest, ThinsLongSpansWithoutLosingTheExtremes) {
  // A week of one-second prices: mostly 100 and 101, one spike down to 3 and one up to 900.
  std::vector<PricePoint> points;
  // A week is 604800000 ms, so the loop makes 604800 points.
  const HistoryTime week = 7LL * 24 * 3600 * 1000;
  for (HistoryTime t = 0; t < week; t += 1000) {
    double price = 100 + static_cast<double>((t / 1000) % 2);
    if (t == 123456000) price = 3;
    if (t == 400000000) price = 900;
    points.push_back({t, t, price});
  }
  // With 50 as the limit argument, only the spike to 3 falls below it, so it is the only hit.
  const ChartLines lines = BuildChartLines(points, 0, week, 50, 1500);
  // The 604800 input points must be thinned to no more than 4 * 1500 + 4.
  EXPECT_LE(lines.price.size(), 4 * 1500 + 4);
  double low = 1e9, high = 0;
  for (const QPointF& p : lines.price) {
    low = std::min(low, p.y());
    high = std::max(high, p.y());
  }
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 900);
  // Thinning must keep the points in time order.
  for (qsizetype i = 1; i < lines.price.size(); ++i)
    ASSERT_LE(lines.price[i - 1].x(), lines.price[i].x());
  EXPECT_EQ(lines.hits, Line({{123456000, 3}}));
}

TEST(ChartLinesTest, ClipsToTheSpanAndDrawsALevelPerPoint) {
  const std::vector<PricePoint> points{
      {0, 500, 7}, {1000, 5000, 8}, {6000, 6000, 9}, {9000, 9500, 4}};
  const ChartLines lines = BuildChartLines(points, 2000, 8000, 5, 1500);
  // In the range 2000 to 8000, the level that ended at 500 and the one starting at 9000 fall
  // outside. The 8 level is cut to begin at 2000, and the 9 level, whose since equals its until,
  // gives a single point.
  EXPECT_EQ(lines.price, Line({{2000, 8}, {5000, 8}, {6000, 9}}));
  // No level inside the range is below the limit 5; the 4 at 9000 lies outside.
  EXPECT_TRUE(lines.hits.isEmpty());
}

TEST(ChartLinesTest, KeepsPricesWithFractions) {
  const std::vector<PricePoint> points{{1000, 2000, 100.5}, {3000, 3000, 99.75}};
  const ChartLines lines = BuildChartLines(points, 0, 4000, 100, 1500);
  // Fractions survive. 99.75 is below 100 and so is a hit, while 100.5 is not.
  EXPECT_EQ(lines.price, (QList<QPointF>{{1000, 100.5}, {2000, 100.5}, {3000, 99.75}}));
  EXPECT_EQ(lines.hits, (QList<QPointF>{{3000, 99.75}}));
}

}  // namespace
}  // namespace vantrel

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
