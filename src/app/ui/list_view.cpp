#include "app/ui/list_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>

namespace vantrel {

namespace {

struct Column {
  const char* title;
  int width;
  Qt::Alignment alignment;
};

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

// The columns fit the list's width beside its vertical scroll bar (600 pixels), so the
// time in column 5, the one cell that says when a hit came, shows whole without
// scrolling sideways ("2026年12月31日23时59分59秒" takes 185 pixels in the 9-point
// default font with the Chinese font the project installs).
constexpr std::array<Column, ListView::kColumnCount> kColumns{{
    {"#", 20, kLeft},
    {"1", 85, kCentred},
    {"2", 85, kCentred},
    {"3", 85, kCentred},
    {"4", 135, kCentred},
    {"5", 190, kCentred},
}};

}  // namespace

ListView::ListView(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setSortingEnabled(false);
  setShowGrid(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setTabKeyNavigation(false);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);

  // Black text on white; the selection looks the same with or without the focus.
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  for (auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
  }
  setPalette(colours);

  // No row numbers: a row is one line of the six cells.
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

  // The header's sections press like buttons, but a click neither sorts nor selects.
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setSortIndicatorShown(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setMinimumSectionSize(0);
  disconnect(header, SIGNAL(sectionPressed(int)), this, nullptr);
  disconnect(header, SIGNAL(sectionEntered(int)), this, nullptr);

  for (int i = 0; i < kColumnCount; ++i) {
    auto* item = new QTableWidgetItem(QString::fromUtf8(kColumns[i].title));
    item->setTextAlignment(kColumns[i].alignment);
    setHorizontalHeaderItem(i, item);
    setColumnWidth(i, kColumns[i].width);
  }
}

namespace {
constexpr int kWatchKeyRole = Qt::UserRole;
}  // namespace

int ListView::appendRow(const Cells& cells, const QByteArray& watchKey) {
  updateGeometries();  // the scroll bar's range as of the rows there are now
  const QScrollBar* bar = verticalScrollBar();
  const bool followsTheEnd = bar->value() >= bar->maximum() - bar->singleStep();
  const int row = rowCount();
  insertRow(row);
  for (int i = 0; i < kColumnCount; ++i) {
    auto* item = new QTableWidgetItem(cells[i]);
    item->setTextAlignment(kColumns[i].alignment);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (i == 0 && !watchKey.isEmpty()) item->setData(kWatchKeyRole, watchKey);
    setItem(row, i, item);
  }
  if (followsTheEnd) scrollToBottom();
  return row;
}

QByteArray ListView::watchKeyOf(int row) const {
  const QTableWidgetItem* first = item(row, 0);
  return first ? first->data(kWatchKeyRole).toByteArray() : QByteArray();
}

QString ListView::cellText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);  // null outside the list
  return cell ? cell->text() : QString();
}

int ListView::selectedRow() const {
  int first = -1;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

void ListView::deleteRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  const bool wasSelected = selectedRow() == row;
  removeRow(row);
  if (wasSelected) clearSelection();
}

void ListView::deleteAllRows() { setRowCount(0); }

void ListView::mousePressEvent(QMouseEvent* event) {
  pressedButton_ = event->button();
  // A click on empty space leaves no row selected, with either button.
  if (!indexAt(event->position().toPoint()).isValid()) clearSelection();
  QTableWidget::mousePressEvent(event);
}

void ListView::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  const Qt::MouseButton pressed = pressedButton_;
  pressedButton_ = Qt::NoButton;
  if (event->button() != pressed) return;
  if (pressed == Qt::LeftButton) {
    emit leftClicked();
  } else if (pressed == Qt::RightButton) {
    emit rightClicked(event->globalPosition().toPoint());
  }
}

}  // namespace vantrel
