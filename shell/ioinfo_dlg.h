// CIoinfoDlg: the export-log analysis dialog 152 "导表分析". It reads an
// export error log (.dbg), shows its distinct error lines grouped by table as
// a tree, and exports the tree as a text file. The analysis (server/) runs on
// the GUI thread; the dialog only places its result.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace shell {

class CMainFrame;

class CIoinfoDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CIoinfoDlg(CMainFrame& frame);

  void OnBrowseDbg();
  void OnBrowseResult();
  void OnAnalyse();
  void OnExportResult();

  QTreeWidget* resultTree() const { return tree_; }
  QLineEdit* dbgPathEdit() const { return dbgPath_; }
  QLineEdit* resultPathEdit() const { return resultPath_; }

 private:
  QTreeWidgetItem* ResetTree();

  CMainFrame& frame_;
  QTreeWidget* tree_ = nullptr;      // 1071
  QLineEdit* dbgPath_ = nullptr;     // 1053
  QLineEdit* resultPath_ = nullptr;  // 1055
};

}  // namespace shell
