// CTaskInfoDlg: the bar inside the task pane. Edit 1000 shows the task line,
// edit 1001 (in group box 1002 "结果") the result line; both read-only.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;

namespace shell {

class CTaskInfoDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CTaskInfoDlg(QWidget* parent = nullptr);

  void SetTaskText(const QString& text);
  void SetResultText(const QString& text);
  QString taskText() const;
  QString resultText() const;

 private:
  QLineEdit* taskEdit_ = nullptr;    // 1000
  QGroupBox* resultGroup_ = nullptr; // 1002
  QLineEdit* resultEdit_ = nullptr;  // 1001
};

}  // namespace shell
