/*
 * Builds the about dialog from the strings and bitmap in resources. It also supplies the shared
 * button row that asks the desktop to open the product's web page. The contact rows come from a
 * fixed table of label and value pairs. The firm label is added to the grid empty and gets its
 * text once the layout is complete.
 */
#include "shell/kxd_dlg.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "resources/icons.h"
#include "resources/strings.h"

namespace shell {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// The URL is built from kDefaultWebSite, and openUrl's result is ignored.
void OpenDownloadPage() { QDesktopServices::openUrl(QUrl(Q(resources::kDefaultWebSite))); }

QHBoxLayout* MakeDownloadPageButtonRow(QDialog* dialog, const QString& caption, const char* id) {
  auto* button = new QPushButton(caption, dialog);
  button->setObjectName(id);
  // As the default button it answers Enter; the connection's context is the dialog, so the
  // connection ends when the dialog is destroyed.
  button->setDefault(true);
  QObject::connect(button, &QPushButton::clicked, dialog, [] { OpenDownloadPage(); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(button);
  return row;
}

CKxdDlg::CKxdDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("133");
  setWindowTitle(Q(resources::kAboutCaption));

  auto* bitmap = new QLabel(this);
  bitmap->setObjectName("178");
  bitmap->setPixmap(resources::AboutBitmap(360, 64));

  auto* lines = new QGridLayout;
  // Each pair becomes one grid row, with the label in column 0 and the value in column 1. The row
  // counter then places the firm line below them: with three pairs it lands in row 3.
  const std::pair<const char*, const char*> rows[] = {
      {resources::kAboutWebLabel, resources::kDefaultWebSite},
      {resources::kAboutPhoneLabel, resources::kDefaultTelephone},
      {resources::kAboutSupportLabel, resources::kDefaultSupportChat},
  };
  int row = 0;
  for (auto [label, value] : rows) {
    lines->addWidget(new QLabel(Q(label), this), row, 0);
    lines->addWidget(new QLabel(Q(value), this), row, 1);
    ++row;
  }
  lines->addWidget(new QLabel(Q(resources::kAboutIdLabel), this), row, 0);
  auto* firm = new QLabel(this);
  firm->setObjectName("1295");
  lines->addWidget(firm, row, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bitmap);
  layout->addLayout(lines);
  layout->addLayout(MakeDownloadPageButtonRow(this, Q(resources::kFirmName), "1057"));

  firm->setText(Q(resources::kFirmName));
}

}  // namespace shell
