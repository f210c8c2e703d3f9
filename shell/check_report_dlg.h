// CCheckReportDlg: the modeless page-check dialog 162 "文件检测". The user
// picks a data file; a worker counts its pages by type (the engine's page
// check) and the running counters arrive through the status channel (code 9)
// into a fixed table of fifteen page kinds, with a line of damage,
// empty-page and usage rates.
//
// The record view holds at most one such dialog (command 文件检测).
//
// Threads: the widgets are touched on the GUI thread only. The worker gets
// the path as an argument and reaches the dialog only through the main
// window's RunOnGui, and only while the dialog still exists. checkRunning()
// is true from the start of this dialog's own check until its worker has
// sent its last line: only then does a close set the task's stop flag.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>

#include "engine/status.h"

class QCloseEvent;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace shell {

class CMainFrame;
class CTarveshView;

class CCheckReportDlg : public QDialog {
  Q_OBJECT

 public:
  CCheckReportDlg(CMainFrame& frame, CTarveshView& view);

  // Button 1106 "...": asks for a file, then starts its check.
  void OnBrowse();
  // Starts the check of `path` (what the file dialog chose). False when
  // refused: another job runs (the wait text is sent) or the window closes.
  bool StartCheck(const QString& path);
  // GUI thread: the counters of status code 9.
  void ShowCounts(const engine::PageTypeCounts& counts);
  // The rate line of the counters, or nothing for a file of no pages.
  static std::optional<QString> RateLine(const engine::PageTypeCounts& counts);

  bool checkRunning() const { return checkRunning_; }
  QTableWidget* list() const { return list_; }
  QLineEdit* pathEdit() const { return pathEdit_; }
  QLineEdit* rateEdit() const { return rateEdit_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the dialog as the close box does.
  void reject() override;

 private:
  // The worker of one check; `dialog` is looked at on the GUI thread only.
  static void CountThread(CMainFrame& frame, QPointer<CCheckReportDlg> dialog, const std::string& path);
  void ClearResults();

  CMainFrame& frame_;
  CTarveshView& view_;
  QLineEdit* pathEdit_ = nullptr;     // 1104
  QPushButton* browse_ = nullptr;     // 1106
  QLineEdit* rateEdit_ = nullptr;     // 1108
  QTableWidget* list_ = nullptr;      // 1102
  bool checkRunning_ = false;
};

}  // namespace shell
