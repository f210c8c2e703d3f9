// CUpdateDlg: dialog 147 "版本升级", shown when the update check finds a
// newer version: the program's version, the version found, and a button that
// opens the product's web page (the dialog stays open).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <string_view>

class QLineEdit;

namespace shell {

class CUpdateDlg : public QDialog {
  Q_OBJECT

 public:
  CUpdateDlg(int32_t currentVersion, int32_t latestVersion, QWidget* parent = nullptr);

  // The display form of a version's decimal text: "." after the first
  // character (1096 gives 1.096, 10960 gives 1.0960, "" gives ".").
  static std::string FormatVersion(std::string_view decimalText);

  int32_t currentVersion() const { return currentVersion_; }
  int32_t latestVersion() const { return latestVersion_; }

 private:
  void OnInitDialog();

  int32_t currentVersion_;
  int32_t latestVersion_;
  QLineEdit* current_ = nullptr;  // 1051
  QLineEdit* latest_ = nullptr;   // 1052
};

}  // namespace shell
