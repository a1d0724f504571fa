/*
 * A window charting one watch's price history over the last hour, day or week. The constructor
 * builds the series and axes, picks the shortest span that holds the watch's data, loads points
 * and draws. After that, each timer refresh fetches only points from the latest one onward, and
 * each redraw rebuilds the lines for the span ending now. Points are loaded again only when a
 * wider span needs earlier history than is held.
 */
#include "app/ui/price_chart_window.h"

#include <algorithm>
#include <limits>

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/ui/price_chart_data.h"

namespace vantrel {

namespace {

constexpr HistoryTime kHourMs = 3600LL * 1000;

}  // namespace

PriceChartWindow::PriceChartWindow(WatchInfo watch, Source source, Clock now, QWidget* parent)
    : QWidget(parent), watch_(std::move(watch)), source_(std::move(source)), now_(std::move(now)) {
  setWindowFlag(Qt::Window);
  // Deleted on close, which turns the opener's pointer to it null.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("价格走势"));
  setWindowTitle(QStringLiteral("价格走势 — ") + watch_.name);
  resize(760, 460);

  // Each series keeps a look of its own, in the plot and in the legend: the price a
  // solid blue line, the limit a dashed red line, the hits orange dots ringed in dark red.
  price_ = new QLineSeries();
  price_->setName(QStringLiteral("价格"));
  QPen pricePen(QColor(32, 96, 192));
  pricePen.setWidth(2);
  price_->setPen(pricePen);
  limit_ = new QLineSeries();
  limit_->setName(QStringLiteral("限价"));
  QPen limitPen(QColor(200, 40, 40));
  limitPen.setStyle(Qt::DashLine);
  limitPen.setWidth(2);
  limit_->setPen(limitPen);
  hits_ = new QScatterSeries();
  hits_->setName(QStringLiteral("命中"));
  hits_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  hits_->setMarkerSize(10);
  hits_->setColor(QColor(245, 150, 30));
  hits_->setBorderColor(QColor(150, 30, 20));

  chart_ = new QChart();
  chart_->addSeries(price_);
  chart_->addSeries(limit_);
  chart_->addSeries(hits_);
  chart_->legend()->setAlignment(Qt::AlignBottom);
  // A line shows as a stroke of its own pen in the legend, a dot as the dot.
  chart_->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  timeAxis_ = new QDateTimeAxis();
  timeAxis_->setTickCount(7);
  priceAxis_ = new QValueAxis();
  priceAxis_->setLabelFormat(QStringLiteral("%.10g"));  // 117.5, 120
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(priceAxis_, Qt::AlignLeft);
  for (QAbstractSeries* series :
       {static_cast<QAbstractSeries*>(price_), static_cast<QAbstractSeries*>(limit_),
        static_cast<QAbstractSeries*>(hits_)}) {
    series->attachAxis(timeAxis_);
    series->attachAxis(priceAxis_);
  }
  view_ = new QChartView(chart_, this);  // the view owns the chart, the chart its series
  view_->setRenderHint(QPainter::Antialiasing);

  // The span switch: one of three buttons is down.
  auto* switchRow = new QHBoxLayout();
  spans_ = new QButtonGroup(this);
  const std::pair<Span, const char*> choices[] = {
      {Span::Hour, "1小时"}, {Span::Day, "1天"}, {Span::Week, "1周"}};
  for (const auto& [span, label] : choices) {
    auto* button = new QPushButton(QString::fromUtf8(label), this);
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setObjectName(QString::fromUtf8(label));
    // The button's id is the span's value, so idClicked and button() map straight between the two.
    spans_->addButton(button, static_cast<int>(span));
    switchRow->addWidget(button);
  }
  switchRow->addStretch(1);
  connect(spans_, &QButtonGroup::idClicked, this,
          [this](int id) { setSpan(static_cast<Span>(id)); });

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(switchRow);
  layout->addWidget(view_, 1);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &PriceChartWindow::refresh);
  timer_->start(kRefreshMs);

  // The span is chosen before loading, since the load starts at now minus its length.
  span_ = spanOfData();
  spans_->button(static_cast<int>(span_))->setChecked(true);
  load(now_() - spanLength(span_));
  redraw();
}

PriceChartWindow::~PriceChartWindow() = default;

HistoryTime PriceChartWindow::spanLength(Span span) {
  switch (span) {
    case Span::Hour:
      return kHourMs;
    case Span::Day:
      return 24 * kHourMs;
    case Span::Week:
      return 7 * 24 * kHourMs;
  }
  // Reached only for a value outside the three spans.
  return kHourMs;
}

PriceChartWindow::Span PriceChartWindow::spanOfData() const {
  const HistoryTime now = now_();
  const std::optional<HistoryTime> first =
      source_.firstSeen ? source_.firstSeen(watch_.watchKey, now - spanLength(Span::Week))
                        : std::nullopt;
  for (Span span : {Span::Hour, Span::Day}) {
    // For example, data first seen 3 hours ago is not within the hour but is within the day, so
    // Day is chosen. No sighting in the past week, or no firstSeen source, gives Hour.
    if (!first || *first >= now - spanLength(span)) return span;
  }
  return Span::Week;
}

void PriceChartWindow::setSpan(Span span) {
  span_ = span;
  spans_->button(static_cast<int>(span))->setChecked(true);
  const HistoryTime from = now_() - spanLength(span);
  // A narrower span reuses the loaded points, which reach further back than it needs.
  if (from < loadedFrom_) load(from);
  redraw();
}

void PriceChartWindow::load(HistoryTime from) {
  points_ = source_.points(watch_.watchKey, from);
  loadedFrom_ = from;
}

void PriceChartWindow::refresh() {
  // With nothing held, this reloads from where the last load began.
  if (points_.empty()) {
    load(loadedFrom_);
  } else {
    // The latest point may have been seen again since, and new points may follow it.
    const HistoryTime latest = points_.back().since;
    std::vector<PricePoint> fresh = source_.points(watch_.watchKey, latest);
    if (!fresh.empty()) {
      // Points must stay sorted by since for lower_bound. With held since values 10, 20 and 30 and
      // fresh ones from 30, the held point at 30 is dropped and replaced, taking any later last
      // check.
      const HistoryTime replaceFrom = std::min(latest, fresh.front().since);
      points_.erase(
          std::lower_bound(points_.begin(), points_.end(), replaceFrom,
                           [](const PricePoint& p, HistoryTime t) { return p.since < t; }),
          points_.end());
      points_.insert(points_.end(), fresh.begin(), fresh.end());
    }
  }
  redraw();
}

void PriceChartWindow::redraw() {
  const HistoryTime to = now_();
  const HistoryTime from = to - spanLength(span_);
  const ChartLines lines = BuildChartLines(points_, from, to, watch_.limit, kSlots);
  price_->replace(lines.price);
  hits_->replace(lines.hits);
  // With no limit, the limit line is never filled and stays empty.
  if (watch_.limit) {
    limit_->replace(QList<QPointF>{QPointF(double(from), double(*watch_.limit)),
                                   QPointF(double(to), double(*watch_.limit))});
  }

  // A week crosses days, so its labels show the date too.
  timeAxis_->setFormat(span_ == Span::Week ? QStringLiteral("MM-dd HH:mm")
                                           : QStringLiteral("HH:mm"));
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));

  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
  for (const QPointF& p : lines.price) {
    low = std::min(low, p.y());
    high = std::max(high, p.y());
  }
  if (watch_.limit) {
    low = std::min(low, double(*watch_.limit));
    high = std::max(high, double(*watch_.limit));
  }
  // With no price vertices and no limit, low stays above high, and the axis falls back to 0 to 1.
  if (low > high) {
    low = 0;
    high = 1;
  }
  // The margin is 8% of the spread, at least 1: low 100 and high 150 give 96 to 154 before nice
  // numbers round the range. The bottom never goes below 0.
  const double margin = std::max(1.0, (high - low) * 0.08);
  priceAxis_->setRange(std::max(0.0, low - margin), high + margin);
  priceAxis_->applyNiceNumbers();
}

}  // namespace vantrel
