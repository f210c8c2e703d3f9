#include "shell/task_info_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include "resources/strings.h"

namespace shell {

namespace {

// setText leaves the cursor at the end, and a line longer than its edit then
// shows its end: the cursor goes back to the start, so the first words show.
void ShowFromStart(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  edit->home(false);
}

}  // namespace

CTaskInfoDlg::CTaskInfoDlg(QWidget* parent) : QWidget(parent) {
  setObjectName("130");

  auto* taskGroup = new QGroupBox(QString::fromUtf8(resources::kTaskGroup), this);
  taskEdit_ = new QLineEdit(taskGroup);
  taskEdit_->setObjectName("1000");
  taskEdit_->setReadOnly(true);
  auto* taskLayout = new QHBoxLayout(taskGroup);
  taskLayout->setContentsMargins(6, 2, 6, 4);
  taskLayout->addWidget(taskEdit_);

  resultGroup_ = new QGroupBox(QString::fromUtf8(resources::kResultGroup), this);
  resultGroup_->setObjectName("1002");
  resultEdit_ = new QLineEdit(resultGroup_);
  resultEdit_->setObjectName("1001");
  resultEdit_->setReadOnly(true);
  auto* resultLayout = new QHBoxLayout(resultGroup_);
  resultLayout->setContentsMargins(6, 2, 6, 4);
  resultLayout->addWidget(resultEdit_);

  // The result group takes every pixel of width the task group leaves.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 10, 2);
  layout->addWidget(taskGroup, 2);
  layout->addWidget(resultGroup_, 3);
}

void CTaskInfoDlg::SetTaskText(const QString& text) { ShowFromStart(taskEdit_, text); }
void CTaskInfoDlg::SetResultText(const QString& text) { ShowFromStart(resultEdit_, text); }
QString CTaskInfoDlg::taskText() const { return taskEdit_->text(); }
QString CTaskInfoDlg::resultText() const { return resultEdit_->text(); }

}  // namespace shell
