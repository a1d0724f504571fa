#pragma once

// The lines a price chart draws, from a watch's points: the price as a step line, and
// the hits (prices below the watch's limit) as marks. Long spans are thinned to a fixed
// number of time slots, each keeping its first, lowest, highest and last price, so a week
// of one-second prices draws as fast as an hour and no spike is lost.

#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QPointF>

#include "app/history/price_check.h"

namespace vantrel {

struct ChartLines {
  QList<QPointF> price;  // x: milliseconds since the epoch, y: price
  QList<QPointF> hits;
};

// The lines for the span [from, to]; `slotCount` bounds the price line to about four points
// per slot and the hits to one per slot (the lowest).
ChartLines BuildChartLines(const std::vector<PricePoint>& points, HistoryTime from, HistoryTime to,
                           std::optional<std::int32_t> limit, int slotCount);

}  // namespace vantrel
