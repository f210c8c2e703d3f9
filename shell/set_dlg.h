// CSetDlg: settings dialog 135 "设置". Shows the task settings of the main
// window and stores them on 确定; 取消 and Escape store nothing.
#pragma once

#include <QDialog>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace shell {

class CMainFrame;

class CSetDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSetDlg(CMainFrame& frame);

  // Button "...": lets the user choose the data path folder.
  void OnBrowsePath();
  // What the folder browser gave: a folder, which becomes the data path, or
  // nothing when cancelled, which leaves the path as it was. One trailing '/'
  // is dropped, except from "/".
  void ApplyChosenFolder(const std::optional<QString>& folder);
  // Button 确定: stores every field and closes; an empty data path is
  // refused with a message box (and an error line), the dialog staying open.
  void OnOK();

 private:
  CMainFrame& frame_;
  QLineEdit* pagesEdit_ = nullptr;          // 1282
  QLineEdit* pathEdit_ = nullptr;           // 1285
  QPushButton* browseButton_ = nullptr;     // 1283
  QCheckBox* objectConstraints_ = nullptr;  // 1079
  QCheckBox* referenceMatching_ = nullptr;  // 1097
  QCheckBox* fuzzyMatching_ = nullptr;      // 1098
  QCheckBox* parseDeleted_ = nullptr;       // 1100
};

}  // namespace shell
