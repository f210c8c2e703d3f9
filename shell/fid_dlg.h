// CFidDlg: the modal file-id dialog 151 "文件ID". It shows and sets the file
// id under which one data file takes part in a task: 检测 detects the id in
// the file's pages on a worker, 修改 accepts the id typed or detected.
//
// Threads: the widgets are touched on the GUI thread only. The worker gets
// the path as an argument and puts a detected id into the edit through the
// main window's RunOnGui, only while the dialog still exists: a dialog
// closed during a detection simply gives up its result. One detection runs
// at a time (检测 is refused while any job runs).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;

namespace shell {

class CMainFrame;

class CFidDlg : public QDialog {
  Q_OBJECT

 public:
  // `path`: the data file to examine.
  CFidDlg(CMainFrame& frame, QString path, QWidget* parent = nullptr);

  void OnDetect();  // button 1061 检测
  void OnModify();  // button 1065 修改

  // -1 until 修改 accepted an id; then that id (1 to 65535).
  int32_t fileId() const { return fileId_; }
  const QString& path() const { return path_; }
  QLineEdit* idEdit() const { return idEdit_; }

 private:
  static void DetectThread(CMainFrame& frame, QPointer<CFidDlg> dialog, const std::string& path);

  CMainFrame& frame_;
  QString path_;
  int32_t fileId_ = -1;
  QLineEdit* idEdit_ = nullptr;        // 1059
  QPushButton* detect_ = nullptr;      // 1061
  QPushButton* modify_ = nullptr;      // 1065
};

}  // namespace shell
