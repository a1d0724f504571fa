#pragma once

// "价格走势": one watch's price over the last hour, day or week as a step line, its limit
// as a dashed level line and its hits as round marks, with the time axis in local time.
// It opens on the span its data fills: the hour while the watch's history is younger than
// that, else the day, else the week. It reads the history when opened and again every
// second while open. The window belongs to the user-interface thread.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/history/price_check.h"
#include "text/text.h"

class QButtonGroup;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QTimer;
class QValueAxis;

namespace vantrel {

class PriceChartWindow : public QWidget {
  Q_OBJECT

 public:
  // Where the chart reads the watch's history.
  struct Source {
    // The watch's points still seen at `from` or later, in time order.
    std::function<std::vector<PricePoint>(const Text& watchKey, HistoryTime from)> points;
    // When the first of those was first seen; nullopt when there are none.
    std::function<std::optional<HistoryTime>(const Text& watchKey, HistoryTime from)> firstSeen;
  };
  using Clock = std::function<HistoryTime()>;

  struct WatchInfo {
    Text watchKey;                      // the watch's query
    QString name;                       // e.g. "5 通货 崇高", shown in the title
    std::optional<std::int32_t> limit;  // its `below`, when it is in the current list
  };

  enum class Span { Hour, Day, Week };

  static constexpr int kRefreshMs = 1000;
  static constexpr int kSlots = 1500;  // time slots a span is thinned to

  PriceChartWindow(WatchInfo watch, Source source, Clock now, QWidget* parent = nullptr);
  ~PriceChartWindow() override;

  void setSpan(Span span);
  Span span() const { return span_; }
  // Reads what the history gained since the last read and redraws.
  void refresh();

  const Text& watchKey() const { return watch_.watchKey; }
  QLineSeries* priceSeries() const { return price_; }
  QLineSeries* limitSeries() const { return limit_; }
  QScatterSeries* hitSeries() const { return hits_; }
  QDateTimeAxis* timeAxis() const { return timeAxis_; }

 private:
  static HistoryTime spanLength(Span span);
  // The shortest span that shows all of the watch's history of the last week.
  Span spanOfData() const;
  void load(HistoryTime from);
  void redraw();

  WatchInfo watch_;
  Source source_;
  Clock now_;
  Span span_ = Span::Hour;          // set from the data when opened
  std::vector<PricePoint> points_;  // in time order
  HistoryTime loadedFrom_ = 0;      // points_ holds every point still seen since then

  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QLineSeries* price_ = nullptr;
  QLineSeries* limit_ = nullptr;
  QScatterSeries* hits_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QValueAxis* priceAxis_ = nullptr;
  QButtonGroup* spans_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace vantrel
