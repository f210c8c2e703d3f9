/*
 * Builds the settings dialog from a copy of the frame's CurrentSettings. It shows the batch page
 * count, the data path and four 0/1 flags. The path can change only through the folder browser,
 * because its edit is read-only. OnOK takes a fresh CurrentSettings, overwrites the shown fields,
 * stores the result with StoreSettings and closes.
 */
#include "shell/set_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/main_frame.h"

namespace shell {
namespace {

// Resource strings are UTF-8 and are converted here.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QCheckBox* MakeCheck(const char* text, const char* id, QWidget* parent) {
  auto* box = new QCheckBox(Q(text), parent);
  box->setObjectName(id);
  return box;
}

}  // namespace

CSetDlg::CSetDlg(CMainFrame& frame) : QDialog(&frame), frame_(frame) {
  setObjectName("135");
  setWindowTitle(Q(resources::kSetDlgCaption));

  pagesEdit_ = new QLineEdit(this);
  pagesEdit_->setObjectName("1282");
  // Digits only, so no sign or blank can be typed; an emptied field is still possible.
  pagesEdit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), pagesEdit_));
  pathEdit_ = new QLineEdit(this);
  pathEdit_->setObjectName("1285");
  pathEdit_->setReadOnly(true);
  browseButton_ = new QPushButton("...", this);
  browseButton_->setObjectName("1283");
  // Not auto-default, so Enter in an edit presses 确定 rather than opening the browser.
  browseButton_->setAutoDefault(false);
  browseButton_->setFixedWidth(32);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(Q(resources::kSetPagesLabel), this), 0, 0);
  fields->addWidget(pagesEdit_, 0, 1, 1, 2);
  fields->addWidget(new QLabel(Q(resources::kSetPathLabel), this), 1, 0);
  fields->addWidget(pathEdit_, 1, 1);
  fields->addWidget(browseButton_, 1, 2);

  auto* advanced = new QGroupBox(Q(resources::kSetAdvancedGroup), this);
  objectConstraints_ = MakeCheck(resources::kSetObjectConstraints, "1079", advanced);
  referenceMatching_ = MakeCheck(resources::kSetReferenceMatching, "1097", advanced);
  fuzzyMatching_ = MakeCheck(resources::kSetFuzzyMatching, "1098", advanced);
  auto* advancedLayout = new QHBoxLayout(advanced);
  advancedLayout->addWidget(objectConstraints_);
  advancedLayout->addWidget(referenceMatching_);
  advancedLayout->addWidget(fuzzyMatching_);

  auto* deleted = new QGroupBox(Q(resources::kSetDeletedGroup), this);
  parseDeleted_ = MakeCheck(resources::kSetParseDeleted, "1100", deleted);
  auto* deletedLayout = new QHBoxLayout(deleted);
  deletedLayout->addWidget(parseDeleted_);

  auto* ok = new QPushButton(Q(resources::kOk), this);
  ok->setObjectName("1257");
  ok->setDefault(true);
  auto* cancel = new QPushButton(Q(resources::kCancel), this);
  cancel->setObjectName("1258");
  cancel->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(advanced);
  layout->addWidget(deleted);
  layout->addLayout(buttons);

  connect(browseButton_, &QPushButton::clicked, this, &CSetDlg::OnBrowsePath);
  connect(ok, &QPushButton::clicked, this, &CSetDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The current values; a flag shows checked only when it is exactly 1.
  const engine::TaskSettings s = frame_.CurrentSettings();
  pagesEdit_->setText(QString::number(s.dataPagesPerBatch));
  pathEdit_->setText(QString::fromStdString(s.dataPath));
  // Any value other than 1 shows unchecked, and OnOK writes it back as 0.
  objectConstraints_->setChecked(s.objectConstraints == 1);
  referenceMatching_->setChecked(s.referenceMatching == 1);
  fuzzyMatching_->setChecked(s.fuzzyMatching == 1);
  parseDeleted_->setChecked(s.parseDeletedObjects == 1);
}

void CSetDlg::OnBrowsePath() {
  const QString folder = QFileDialog::getExistingDirectory(this, Q(resources::kSelectPathTitle), pathEdit_->text(),
                                                           QFileDialog::ShowDirsOnly);
  // getExistingDirectory returns an empty string on cancel, which becomes nullopt here.
  ApplyChosenFolder(folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
}

void CSetDlg::ApplyChosenFolder(const std::optional<QString>& folder) {
  // A cancelled browser leaves the data path as it was.
  if (!folder) return;
  QString path = *folder;
  // The root keeps its slash: an empty path would name no folder at all.
  if (path.size() > 1 && path.endsWith('/')) path.chop(1);
  pathEdit_->setText(path);
}

void CSetDlg::OnOK() {
  // Side files are written into the data path: an empty one names no folder.
  // The dialog stays open, and says why where the user looks.
  if (pathEdit_->text().trimmed().isEmpty()) {
    frame_.SendError(resources::kEmptyDataPath);
    QMessageBox::warning(this, Q(resources::kSetDlgCaption), Q(resources::kEmptyDataPath), QMessageBox::Ok);
    return;
  }
  // Reloaded at OK time rather than kept from construction, so fields of TaskSettings the dialog
  // does not show keep their current values.
  engine::TaskSettings s = frame_.CurrentSettings();
  const int64_t pages = platform::ParseLeadingInt(pagesEdit_->text().toStdString());
  s.dataPagesPerBatch = static_cast<int32_t>(
      std::clamp<int64_t>(pages, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  s.dataPath = pathEdit_->text().toStdString();
  s.objectConstraints = objectConstraints_->isChecked() ? 1 : 0;
  s.referenceMatching = referenceMatching_->isChecked() ? 1 : 0;
  s.fuzzyMatching = fuzzyMatching_->isChecked() ? 1 : 0;
  s.parseDeletedObjects = parseDeleted_->isChecked() ? 1 : 0;
  frame_.StoreSettings(s);
  accept();
}

}  // namespace shell
