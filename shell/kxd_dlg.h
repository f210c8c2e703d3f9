// CKxdDlg: about dialog 133 "关于我们": the firm the product is made for, and
// a button that opens the product's web page.
#pragma once

#include <QDialog>

class QHBoxLayout;

namespace shell {

// Asks the desktop to open the product's web page; failures are not reported.
void OpenDownloadPage();
// A row with one default button, object name `id`, at its right end that
// opens the product's web page; the dialog stays open.
QHBoxLayout* MakeDownloadPageButtonRow(QDialog* dialog, const QString& caption, const char* id);

class CKxdDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CKxdDlg(QWidget* parent = nullptr);
};

}  // namespace shell
