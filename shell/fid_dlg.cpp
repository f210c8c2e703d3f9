/*
 * Builds the fixed-size file-id dialog and wires its two buttons. 检测 hands detection to a worker
 * job started through the main frame, and 修改 checks the typed id and closes the dialog with it.
 * The worker reaches the dialog only through a QPointer, so a result lands in the edit only while
 * the dialog exists. fileId_ stays -1 unless OnModify accepts an id.
 */
#include "shell/fid_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "engine/file_id_detect.h"
#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Page headers hold the file id in 16 bits: a larger id names no page.
constexpr int64_t kLargestFileId = 65535;

}  // namespace

CFidDlg::CFidDlg(CMainFrame& frame, QString path, QWidget* parent)
    : QDialog(parent != nullptr ? parent : &frame), frame_(frame), path_(std::move(path)) {
  setObjectName("151");
  setWindowTitle(Q(resources::kFidCaption));
  setFixedSize(228, 92);

  auto* label = new QLabel(Q(resources::kFidLabel), this);
  label->setGeometry(12, 14, 56, 24);
  idEdit_ = new QLineEdit(this);
  idEdit_->setObjectName("1059");
  idEdit_->setGeometry(72, 14, 144, 24);
  // Digits only, as many as a 32-bit number can hold.
  idEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), idEdit_));
  detect_ = new QPushButton(Q(resources::kFidDetect), this);
  detect_->setObjectName("1061");
  detect_->setGeometry(40, 54, 80, 26);
  // 检测 is the default button, so Enter in the edit starts a detection; 修改 is kept from taking the
  // default role when it gets focus.
  detect_->setDefault(true);
  modify_ = new QPushButton(Q(resources::kFidModify), this);
  modify_->setObjectName("1065");
  modify_->setAutoDefault(false);
  modify_->setGeometry(136, 54, 80, 26);

  connect(detect_, &QPushButton::clicked, this, &CFidDlg::OnDetect);
  connect(modify_, &QPushButton::clicked, this, &CFidDlg::OnModify);
}

void CFidDlg::OnDetect() {
  // A true result means another job is running, and nothing is started.
  if (frame_.RefuseIfBusy()) return;
  CMainFrame& frame = frame_;
  // The job copies the frame reference, a QPointer and the path as a std::string, never the raw
  // dialog pointer, so the worker needs nothing of the dialog itself.
  const QPointer<CFidDlg> self(this);
  const std::string file = path_.toStdString();
  frame_.StartJob("kxd-fileid", [&frame, self, file] { DetectThread(frame, self, file); });
}

void CFidDlg::DetectThread(CMainFrame& frame, QPointer<CFidDlg> dialog, const std::string& path) {
  frame.SendInfo(resources::kFidDetecting);
  const int32_t id = engine::DetectFileId(frame.task(), path);
  if (id <= 0) {
    // -1 has had the detection's own failure line; 0 is no file id either.
    if (id == 0) frame.SendError(resources::kFidDetectFailed);
    return;
  }
  // The QPointer is tested inside the GUI-thread call; a dialog closed during the detection just
  // loses the id.
  frame.RunOnGui([&] {
    if (dialog) dialog->idEdit_->setText(QString::number(id));
  });
  frame.SendInfo(resources::kFidDetectDone);
}

void CFidDlg::OnModify() {
  // No digits read as 0.
  const int64_t id = platform::ParseLeadingInt(idEdit_->text().toStdString());
  // Only 1 to 65535 passes. For example, "70000" parses to 70000, which is above kLargestFileId,
  // and an empty edit parses to 0; both get kFidInvalid and leave the dialog open.
  if (id <= 0 || id > kLargestFileId) {
    frame_.SendError(resources::kFidInvalid);
    return;
  }
  // The range check above makes this narrowing exact.
  fileId_ = static_cast<int32_t>(id);
  accept();
}

}  // namespace shell
