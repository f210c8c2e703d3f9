// CShutDownDlg: dialog 170 "自动关机", edits the main window's shut-down flag.
// The flag is only kept; the program never shuts the computer down.
#pragma once

#include <QDialog>

class QCheckBox;

namespace shell {

class CMainFrame;

class CShutDownDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CShutDownDlg(CMainFrame& frame);
  // Button 确定: flag := 1 when box 1286 is checked, else 0; closes.
  void OnOK();

 private:
  CMainFrame& frame_;
  QCheckBox* check_ = nullptr;  // 1286
};

}  // namespace shell
