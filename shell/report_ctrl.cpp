/*
 * Wraps QTableWidget so that each grid change first closes an open cell editor. The edit override
 * remembers the cell of the editor it opened in a persistent index, which follows that cell
 * through row and column inserts. EndEdit finds that editor, commits its text to the item and
 * closes it. Cells exist as items from InsertRow, so SetCell and Cell work on items, and SetCell
 * creates one where a later column left none.
 */
#include "shell/report_ctrl.h"

#include <QHeaderView>

namespace shell {

CReportCtrl::CReportCtrl(QWidget* parent) : QTableWidget(parent) {
  setSortingEnabled(false);
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  verticalHeader()->hide();
  // Rows are the font's line height plus 6 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionsClickable(false);
  // Starts read-only; callers must turn editing on with SetCellEditing(true).
  SetCellEditing(false);
}

void CReportCtrl::SetCellEditing(bool on) {
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

void CReportCtrl::InsertColumn(int index, const QString& header, int width) {
  EndEdit();
  insertColumn(index);
  auto* item = new QTableWidgetItem(header);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setHorizontalHeaderItem(index, item);
  setColumnWidth(index, width);
}

void CReportCtrl::InsertRow(int row, const QString& text) {
  EndEdit();
  insertRow(row);
  auto* first = new QTableWidgetItem(text);
  // Clearing the editable flag keeps column 0 read-only even while the edit triggers are on.
  first->setFlags(first->flags() & ~Qt::ItemIsEditable);
  setItem(row, 0, first);
  // Empty items are made up front so later edits and Cell have an item to work on.
  for (int c = 1; c < columnCount(); ++c) setItem(row, c, new QTableWidgetItem());
}

void CReportCtrl::SetCell(int row, int column, const QString& text) {
  EndEdit();
  // An existing item is retitled. A missing one is created only inside the grid, so an
  // out-of-range call does nothing.
  if (QTableWidgetItem* it = item(row, column))
    it->setText(text);
  else if (row >= 0 && row < rowCount() && column >= 0 && column < columnCount())
    setItem(row, column, new QTableWidgetItem(text));
}

QString CReportCtrl::Cell(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  return it == nullptr ? QString() : it->text();
}

void CReportCtrl::DeleteRow(int row) {
  EndEdit();
  removeRow(row);
}

void CReportCtrl::DeleteAllRows() {
  EndEdit();
  setRowCount(0);
}

int CReportCtrl::SelectionMark() const {
  const int row = currentRow();
  return row >= 0 && row < rowCount() ? row : -1;
}

bool CReportCtrl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool editing = QTableWidget::edit(index, trigger, event);
  // Only an editor that actually opened is remembered; a refused edit keeps the earlier index.
  if (editing) editing_ = index;
  return editing;
}

void CReportCtrl::EndEdit() {
  if (!editing_.isValid()) return;
  // The editor may be gone already (Enter, or a click elsewhere ended it).
  QWidget* editor = indexWidget(editing_);
  // Cleared before the editor is checked, so a second EndEdit after this one does nothing.
  editing_ = QPersistentModelIndex();
  if (editor == nullptr) return;
  // The commit must come before closeEditor, which discards the editor and with it any uncommitted
  // text.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

}  // namespace shell
