// CAddTableDlg (dialog 157 "添加表信息"): a table definition entered by hand.
//
// Object name, object id, owner and kind in edits, and a grid with one row
// per column holding the twelve attributes of a ColumnInfo as text (column 0
// is the row's number). The grid is filled by 初始化 (rows of "等待编辑"),
// by the row commands of its popup menu, by typing into its cells, or from a
// .info file (导入); 导出 saves it as one. 提交 turns the texts into an
// ObjectInfo (engine/table_definition.h) and ends the dialog with OK; the
// caller then takes the object over.
//
// Every command that reads the grid first ends a cell edit in progress,
// keeping what was typed. GUI thread only; the busy flag is the caller's.
#pragma once

#include <QDialog>
#include <string>

#include "engine/catalog.h"
#include "engine/info_file.h"

class QLineEdit;
class QPushButton;

namespace shell {

class CMainFrame;
class CReportCtrl;

class CAddTableDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAddTableDlg(CMainFrame& frame);

  // Buttons.
  void OnInitRows();  // 初始化
  void OnSubmit();    // 提交
  void OnImport();    // 导入: open-file dialog, then ImportFrom
  void OnExport();    // 导出: checks, save-file dialog, then ExportTo
  void ImportFrom(const std::string& path);
  bool ExportTo(const std::string& path);
  // Row commands of popup menu 159, on the grid's selection mark.
  void OnMoveUp();
  void OnMoveDown();
  void OnDeleteRow();
  void OnInsertRow();

  // The texts of the edits and the grid as a .info definition.
  engine::InfoDefinition Definition();
  // After OK: the definition built by 提交, handed over once.
  engine::ObjectInfo TakeObject() { return std::move(object_); }

  CReportCtrl* grid() const { return grid_; }
  QLineEdit* nameEdit() const { return nameEdit_; }
  QLineEdit* idEdit() const { return idEdit_; }
  QLineEdit* columnCountEdit() const { return columnCountEdit_; }
  QLineEdit* ownerEdit() const { return ownerEdit_; }
  QLineEdit* ownerIdEdit() const { return ownerIdEdit_; }
  QLineEdit* kindEdit() const { return kindEdit_; }

 private:
  void OnListRightClick(const QPoint& pos);
  void FillRow(int row, const engine::InfoColumn& fields);
  void Renumber(int from);
  void SwapRows(int a, int b);
  bool HeaderAndRowsPresent();

  CMainFrame& frame_;
  CReportCtrl* grid_ = nullptr;           // 1080
  QLineEdit* nameEdit_ = nullptr;         // 1086 对象名称
  QLineEdit* idEdit_ = nullptr;           // 1088 对象ID
  QLineEdit* columnCountEdit_ = nullptr;  // 1101 列数目
  QLineEdit* ownerEdit_ = nullptr;        // 1204 用户名
  QLineEdit* ownerIdEdit_ = nullptr;      // 1206 用户ID (shown only)
  QLineEdit* kindEdit_ = nullptr;         // 1208 表类型
  engine::ObjectInfo object_;
};

}  // namespace shell
