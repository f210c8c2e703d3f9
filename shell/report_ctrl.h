// CReportCtrl: the list kit of the table-definition dialogs, a report list
// whose cells can be edited in place.
//
// Every change the dialogs make goes through these calls, and each first
// ends a cell edit in progress keeping what was typed, so a command never
// works on a grid whose last edit is still in an open editor. Sorting by a
// header click stays off; column 0 (the row's number) is never editable.
#pragma once

#include <QPersistentModelIndex>
#include <QPersistentModelIndex>
#include <QTableWidget>

namespace shell {

class CReportCtrl : public QTableWidget {
  Q_OBJECT

 public:
  explicit CReportCtrl(QWidget* parent);
  using QTableWidget::edit;

  // Switches in-place editing of columns 1 and up on or off.
  void SetCellEditing(bool on);
  void InsertColumn(int index, const QString& header, int width);
  // Inserts a row at `row` with `text` in column 0 and empty other cells.
  void InsertRow(int row, const QString& text);
  void SetCell(int row, int column, const QString& text);
  QString Cell(int row, int column) const;
  void DeleteRow(int row);
  void DeleteAllRows();
  int RowCount() const { return rowCount(); }
  // The row the row commands work on (the current row), -1 when none.
  int SelectionMark() const;
  // Ends a cell edit in progress, keeping what was typed.
  void EndEdit();

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  QPersistentModelIndex editing_;  // the cell of the last editor opened
};

}  // namespace shell
