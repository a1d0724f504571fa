#pragma once

// The watches window's table as a Qt item model over the rows of watch_rows.h: the text
// of every cell, the state's colour, and the column titles. Setting new rows of the same
// count only changes the cells (the selection and the scroll position stay); another count
// resets the table. Owned by the watches window (its child); user-interface thread only.

#include <vector>

#include <QAbstractTableModel>

#include "app/ui/watch_rows.h"

namespace vantrel {

class WatchRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit WatchRowsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  void setRows(std::vector<WatchRow> rows);
  const std::vector<WatchRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<WatchRow> rows_;
};

}  // namespace vantrel
