/*
 * Builds the watches table's rows from the watch file and the engine's states. The states are
 * grouped by their query bytes. Then each enabled watch, in file order, takes the first unused
 * state of its query. Disabled watches take none, so they never shift the matching. A row with no
 * state gets starting or disabled words and dashes for its times and price.
 */
#include "app/ui/watch_rows.h"

#include <deque>
#include <map>
#include <string>

#include "app/ui/qt_text.h"

namespace vantrel {

QString WatchColumnTitle(int column) {
  static const std::array<const char*, kWatchColumnCount> kTitles{
      "序号", "类别", "后缀", "限价", "货币", "启用", "状态", "上次检查", "上次价格", "下次检查"};
  // Out-of-range columns, such as a header section past the end, get an empty title.
  if (column < 0 || column >= kWatchColumnCount) return {};
  return QString::fromUtf8(kTitles[static_cast<std::size_t>(column)]);
}

std::vector<WatchRow> MakeWatchRows(const WatchFile& file, const EngineStates& states,
                                    WallTime now) {
  // The states of each query, in the engine's order.
  std::map<std::string, std::deque<const WatchState*>> byQuery;
  for (const WatchState& state : states.watches) {
    // Keyed by the raw query bytes. Each query has a deque, so equal queries are used front to
    // back in the engine's order.
    byQuery[state.queryBody.bytes()].push_back(&state);
  }

  std::vector<WatchRow> rows;
  rows.reserve(file.watches.size());
  for (std::size_t i = 0; i < file.watches.size(); ++i) {
    const WatchFileEntry& watch = file.watches[i];
    WatchRow row;
    // Numbered from 1 in file order, disabled watches counted.
    row.cells[kNumberColumn] = QString::number(i + 1);
    row.cells[kCategoryColumn] = toQString(watch.categoryLabel);
    row.cells[kSuffixColumn] = toQString(watch.valueSuffix);
    row.cells[kLimitColumn] = QString::number(watch.priceLimit);
    row.cells[kCurrencyColumn] =
        watch.currency.empty() ? QStringLiteral("任意") : toQString(watch.currency);
    row.cells[kEnabledColumn] = watch.enabled ? QStringLiteral("是") : QStringLiteral("否");

    const WatchState* state = nullptr;
    if (watch.enabled) {
      auto found = byQuery.find(watch.queryBody.bytes());
      // Example: two enabled watches with the same query take that query's first and second
      // states; a third finds the deque empty and shows as starting.
      if (found != byQuery.end() && !found->second.empty()) {
        state = found->second.front();
        found->second.pop_front();
      }
    }
    if (state != nullptr) {
      row.cells[kStateColumn] = ConditionWords(state->condition, state->status);
      row.tone = ToneOf(state->condition);
      row.cells[kLastCheckColumn] = ClockText(state->lastCheck);
      row.cells[kLastPriceColumn] = PriceText(state->lastPrice);
      row.cells[kNextCheckColumn] = NextCheckText(state->nextCheck, now);
    } else {
      row.cells[kStateColumn] = watch.enabled ? StartingWords() : DisabledWords();
      for (int column : {kLastCheckColumn, kLastPriceColumn, kNextCheckColumn}) {
        row.cells[static_cast<std::size_t>(column)] = QStringLiteral("—");
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vantrel
