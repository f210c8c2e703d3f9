/*
 * Builds dialog 147: two read-only fields, for the program's version and the version found, above
 * the row with the download page button. The constructor stores both numbers and lays out the
 * widgets. OnInitDialog then fills the fields through FormatVersion and keeps the window above the
 * others.
 */
#include "shell/update_dlg.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/number_format.h"
#include "resources/strings.h"
#include "shell/kxd_dlg.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

CUpdateDlg::CUpdateDlg(int32_t currentVersion, int32_t latestVersion, QWidget* parent)
    : QDialog(parent), currentVersion_(currentVersion), latestVersion_(latestVersion) {
  setObjectName("147");
  setWindowTitle(Q(resources::kUpdateCaption));

  current_ = new QLineEdit(this);
  current_->setObjectName("1051");
  current_->setReadOnly(true);
  latest_ = new QLineEdit(this);
  latest_->setObjectName("1052");
  latest_->setReadOnly(true);
  auto* fields = new QFormLayout;
  fields->addRow(Q(resources::kUpdateCurrentLabel), current_);
  fields->addRow(Q(resources::kUpdateLatestLabel), latest_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(MakeDownloadPageButtonRow(this, Q(resources::kUpdateDownloadPage), "1056"));

  // The fields exist only after the layout, so they are filled last.
  OnInitDialog();
}

void CUpdateDlg::OnInitDialog() {
  // The number's decimal text gets its point after the first digit: "1096" becomes "1" + "." +
  // "096".
  current_->setText(QString::fromStdString(FormatVersion(platform::FormatInt(currentVersion_))));
  latest_->setText(QString::fromStdString(FormatVersion(platform::FormatInt(latestVersion_))));
  // Above other windows, without moving or resizing.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

std::string CUpdateDlg::FormatVersion(std::string_view decimalText) {
  // The split is by character, so a single character "7" gives "7.".
  if (decimalText.empty()) return ".";
  return std::string(decimalText.substr(0, 1)) + "." + std::string(decimalText.substr(1));
}

}  // namespace shell
