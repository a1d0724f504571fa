#pragma once

// 超级列表框1: a report-style list of six columns under a header, one line per row, whole
// rows selected, at most one at a time. The list view belongs to the user-interface
// thread; every member is called there (other threads queue their rows through
// MainWindow::appendRow).

#include <array>

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QTableWidget>

class QMouseEvent;

namespace vantrel {

class ListView : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 6;
  using Cells = std::array<QString, kColumnCount>;

  explicit ListView(QWidget* parent = nullptr);

  // Appends a row at the end and fills its six cells in the same step; returns its index.
  // `watchKey` is kept with the row as data, not shown: the query of the watch that
  // found it, empty when none. When the view showed the bottom of the list (or was
  // within a row of it), it scrolls so that the new row is in view; when the user had
  // scrolled up, it stays where it is.
  int appendRow(const Cells& cells, const QByteArray& watchKey = {});

  // The query of the watch that found the row; empty for none or a row that does not exist.
  QByteArray watchKeyOf(int row) const;

  // The whole text of a cell; empty when the row or the column does not exist.
  QString cellText(int row, int column) const;

  // The first selected row, or -1 when no row is selected.
  int selectedRow() const;

  // Deletes the row; an index that names no row changes nothing. Deleting the selected
  // row leaves no row selected (the view would otherwise select the next row, and a
  // second "删除" would delete a row the user never chose).
  void deleteRow(int row);

  void deleteAllRows();

 signals:
  // A left click in the rows area (on a row or on empty space), after the selection has
  // been updated. Keyboard selection does not raise it.
  void leftClicked();
  // A right click in the rows area, with the cursor's position on the screen.
  void rightClicked(QPoint globalPosition);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Qt::MouseButton pressedButton_ = Qt::NoButton;
};

}  // namespace vantrel
