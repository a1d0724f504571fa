/*
 * A Qt table model that keeps the last rows it was given and answers the view from them; setRows
 * is its only mutator. A new row count resets the whole model. Otherwise each changed row emits
 * dataChanged across all its columns, so the view keeps its selection and scrolling through the
 * timed refreshes.
 */
#include "app/ui/watch_rows_model.h"

#include <QBrush>

namespace vantrel {

void WatchRowsModel::setRows(std::vector<WatchRow> rows) {
  // With a different count the old row indices no longer match, so the whole model is reset rather
  // than patched.
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // Only the rows that changed are told, so an unchanged table costs the view nothing.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compares every cell and the tone; an equal row is skipped, so a quiet refresh emits nothing.
    if (rows[i].cells == rows_[i].cells && rows[i].tone == rows_[i].tone) continue;
    rows_[i] = std::move(rows[i]);
    const int row = static_cast<int>(i);
    emit dataChanged(index(row, 0), index(row, kWatchColumnCount - 1));
  }
}

int WatchRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WatchRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kWatchColumnCount;
}

QVariant WatchRowsModel::data(const QModelIndex& index, int role) const {
  // rowCount() with its default invalid parent is the row count, so this bounds the vector index.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kWatchColumnCount) {
    return {};
  }
  const WatchRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
      // The same cell text serves display, screen readers and tooltips.
      return row.cells[static_cast<std::size_t>(index.column())];
    case Qt::ForegroundRole:
      // Only the state column is coloured, by the row's tone.
      if (index.column() == kStateColumn) return QBrush(ToneColour(row.tone));
      return {};
    case Qt::TextAlignmentRole:
      switch (index.column()) {
        case kNumberColumn:
        case kLimitColumn:
        case kLastPriceColumn:
          return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
          return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
      }
    default:
      return {};
  }
}

QVariant WatchRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  return WatchColumnTitle(section);
}

}  // namespace vantrel
