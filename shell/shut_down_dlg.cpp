/*
 * Edits the frame's shut-down flag with one check box. The box starts checked for any nonzero
 * flag. OnOK writes back exactly 1 or 0, and 取消 closes without writing.
 */
#include "shell/shut_down_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "resources/strings.h"
#include "shell/main_frame.h"

namespace shell {

CShutDownDlg::CShutDownDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("170");
  setWindowTitle(QString::fromUtf8(resources::kShutDownCaption));

  check_ = new QCheckBox(QString::fromUtf8(resources::kShutDownCheck), this);
  check_->setObjectName("1286");
  // A nonzero flag such as 2 shows as checked, and 确定 then stores it as 1.
  check_->setChecked(frame_.shutDownFlag() != 0);

  auto* ok = new QPushButton(QString::fromUtf8(resources::kOk), this);
  ok->setObjectName("1290");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromUtf8(resources::kCancel), this);
  cancel->setObjectName("1294");
  cancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(check_);
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &CShutDownDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CShutDownDlg::OnOK() {
  frame_.setShutDownFlag(check_->isChecked() ? 1 : 0);
  accept();
}

}  // namespace shell
