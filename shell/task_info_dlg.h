// CTaskInfoDlg: the bar inside the task pane. Edit 1000 shows the task line,
// edit 1001 (in group box 1002 "结果") the result line; both read-only.
//
// The bar is a plain widget, not a dialog: a dialog closes itself on Esc
// (and on Enter where it has a default button), which would take the bar out
// of its pane for good. It is shown and hidden only with the pane.
#pragma once

#include <QWidget>

class QGroupBox;
class QLineEdit;

namespace shell {

class CTaskInfoDlg : public QWidget {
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
