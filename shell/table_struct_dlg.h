// CTableStructDlg (dialog 158 "表结构"): the column table of one object of the
// tree, and its export as a .info file (导出信息 in the list's popup menu).
//
// The dialog works on its own copy of the object, taken when 数据结构 gives
// it one: removing the object from the tree (which frees it) or a new task
// (which frees every object) leaves what the window shows and exports as it
// was. One object for the view's life; closing the window only hides it.
// GUI thread only.
#pragma once

#include <QDialog>
#include <string>

#include "engine/catalog.h"

namespace shell {

class CMainFrame;
class CReportCtrl;

class CTableStructDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CTableStructDlg(CMainFrame& frame);

  // Takes a copy of `object`, fills the list and shows the window.
  void ShowObject(const engine::ObjectInfo& object);
  // 导出信息: save-file dialog, then ExportTo.
  void OnExportInfo();
  // Writes the header from the object and the columns from the list.
  bool ExportTo(const std::string& path);

  const engine::ObjectInfo& object() const { return object_; }
  CReportCtrl* list() const { return list_; }

 private:
  void OnListRightClick(const QPoint& pos);

  CMainFrame& frame_;
  CReportCtrl* list_ = nullptr;  // 1039
  engine::ObjectInfo object_;
};

}  // namespace shell
