/*
 * Turns a watch's price points into chart vertices. Each point that overlaps the span becomes a
 * level clamped to [from, to]. A point under the limit that was first checked inside the span
 * becomes a hit. Past the thinning threshold, vertices pass through SlotThinner and hits keep the
 * lowest per slot. The final flush writes out the last slot.
 */
#include "app/ui/price_chart_data.h"

#include <algorithm>

namespace vantrel {
namespace {

// Keeps, of each run of vertices falling in one slot, the first, the lowest, the highest
// and the last, in time order.
class SlotThinner {
 public:
  SlotThinner(HistoryTime from, HistoryTime to, int slotCount, QList<QPointF>& out)
      : from_(from),
        width_(std::max<double>(1.0, double(to - from) / std::max(slotCount, 1))),
        out_(out) {}

  void add(QPointF vertex) {
    // The slot is the x offset divided by the width: with from 0, to 1000 and 10 slots the width
    // is 100, so x 250 lands in slot 2. A vertex in a new slot writes out the previous slot first.
    const long long slot = static_cast<long long>((vertex.x() - double(from_)) / width_);
    if (count_ > 0 && slot != slot_) flush();
    if (count_ == 0) {
      slot_ = slot;
      first_ = low_ = high_ = last_ = vertex;
    } else {
      if (vertex.y() < low_.y()) low_ = vertex;
      if (vertex.y() > high_.y()) high_ = vertex;
      last_ = vertex;
    }
    ++count_;
  }

  void flush() {
    if (count_ == 0) return;
    QPointF kept[4] = {first_, low_, high_, last_};
    // Only low and high are put in time order; first and last stay at the ends. For example, a low
    // at x 30 and a high at x 10 are written high then low. A vertex equal to the one last written
    // is dropped.
    std::sort(kept + 1, kept + 3, [](QPointF a, QPointF b) { return a.x() < b.x(); });
    for (const QPointF& p : kept) {
      if (out_.isEmpty() || out_.back() != p) out_.push_back(p);
    }
    count_ = 0;
  }

 private:
  HistoryTime from_;
  double width_;
  QList<QPointF>& out_;
  long long slot_ = 0;
  int count_ = 0;
  QPointF first_, low_, high_, last_;
};

}  // namespace

ChartLines BuildChartLines(const std::vector<PricePoint>& points, HistoryTime from, HistoryTime to,
                           std::optional<std::int32_t> limit, int slotCount) {
  ChartLines lines;
  // Each point gives up to two vertices, so with 100 slots thinning starts above 200 points.
  const bool thin = points.size() * 2 > static_cast<std::size_t>(slotCount) * 4;

  SlotThinner thinner(from, to, slotCount, lines.price);
  auto add = [&](HistoryTime x, double y) {
    const QPointF vertex{static_cast<double>(x), y};
    if (thin) {
      thinner.add(vertex);
    } else {
      lines.price.push_back(vertex);
    }
  };
  // Each point is a level from its first check to its last; the next point's first
  // check draws the step.
  long long hitSlot = -1;
  const double slotWidth = std::max<double>(1.0, double(to - from) / std::max(slotCount, 1));
  // The loop stops at the first point checked after `to`, so no later point is read.
  for (auto p = points.begin(); p != points.end() && p->since <= to; ++p) {
    if (p->until < from) continue;
    const HistoryTime start = std::max(p->since, from);
    add(start, p->price);
    if (p->until > start) add(std::min(p->until, to), p->price);
    if (limit && p->price < *limit && p->since >= from) {
      const long long slot = static_cast<long long>(double(p->since - from) / slotWidth);
      if (!thin || slot != hitSlot || lines.hits.isEmpty()) {
        lines.hits.push_back(QPointF(double(p->since), p->price));
        hitSlot = slot;
      } else if (p->price < lines.hits.back().y()) {
        lines.hits.back() = QPointF(double(p->since), p->price);
      }
    }
  }
  thinner.flush();
  return lines;
}

}  // namespace vantrel
