// CFindObjectDlg (dialog 161 "表单查找"): finds an object of the object tree by
// its name and scrolls the tree to it, without selecting it.
//
// Modeless; the record view holds at most one (command 查询表单) and forgets
// it when it is closed (the window deletes itself). GUI thread only; it
// searches the items present when 查找 is pressed.
#pragma once

#include <QDialog>

class QLineEdit;
class QTreeWidgetItem;

namespace shell {

class CMainFrame;

class CFindObjectDlg : public QDialog {
  Q_OBJECT

 public:
  CFindObjectDlg(CMainFrame& frame, QWidget* parent);

  // 查找.
  void OnFind();
  // The first direct child of `category` whose name is `lowerQuery`.
  static QTreeWidgetItem* FindInCategory(QTreeWidgetItem* category, const QString& lowerQuery);

  QLineEdit* nameEdit() const { return nameEdit_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  CMainFrame& frame_;
  QLineEdit* nameEdit_ = nullptr;  // 1095
};

}  // namespace shell
